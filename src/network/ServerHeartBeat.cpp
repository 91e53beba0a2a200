/*
 * Asks the back end for its time at a fixed interval and derives two things from the answer:
 * whether the server is reachable and what its clock shows. Each timer tick sends one request,
 * whose finished signal leads to OnNetworkResponded. That handler passes a readable time to the
 * settings and to listeners, then updates the connection state object obtained from the settings.
 * The connection signals go out only when that object's setters return true.
 */
#include "network/ServerHeartBeat.h"

#include "core/AppSettingsInterface.h"
#include "core/FactoryInterface.h"
#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "core/TimerInterface.h"
#include "network/BackOfficeInterface.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>

ServerHeartBeat::ServerHeartBeat(AbstractNetworkManagerInterface* networkManager,
    BackOfficeInterface* backOffice, FactoryInterface* factory)
    : m_connectionState(AppSettingsInterface::Instance()->GetServerConnectionState())
    , m_networkManager(networkManager)
    , m_timer(factory->CreateTimer(this))
{
    if (backOffice) {
        connect(this, &ServerHeartBeat::ReceivedServerTime, backOffice, &BackOfficeInterface::SetServerTime);
    }
    connect(m_timer, &TimerInterface::TimeOut, this, &ServerHeartBeat::OnCheckConnection);
    // Repeats until the destructor stops it; the first check comes with the first tick, not from
    // the constructor.
    m_timer->SetSingleShot(false);
    m_timer->StartMs(IntervalMs);
}

ServerHeartBeat::~ServerHeartBeat()
{
    m_timer->Stop();
    m_timer->DeleteSafely();
}

void ServerHeartBeat::ActOnConnectionAvailable()
{
    if (m_connectionState->SetTrue()) {
        qCInfo(LogCategoryServer) << "Connection established";
        Q_EMIT ServerConnectionEstablished();
    }
}

void ServerHeartBeat::ActOnConnectionLost()
{
    if (m_connectionState->SetFalse()) {
        qCInfo(LogCategoryServer) << "Connection lost";
        Q_EMIT ServerConnectionLost();
    }
}

// Reads the address anew at each tick and does not wait for an earlier reply, so checks may
// overlap. Wiring finished is enough, as it also follows an error.
void ServerHeartBeat::OnCheckConnection()
{
    const QNetworkRequest request { QUrl(ReadBaseAddress(SettingKeys::GatewayApi) + QStringLiteral("time")) };
    QPointer<ServerHeartBeat> self(this);
    m_networkManager->SendRequest(request, [self](QNetworkReply* reply) {
        if (self) {
            connect(reply, &QNetworkReply::finished, self, &ServerHeartBeat::OnNetworkResponded);
        }
    });
}

// Returns UTC, or an invalid value for text it cannot read. A missing zone counts as UTC. The zone
// can move the date: 01:30:00+02:00 becomes 23:30:00 UTC of the day before.
QDateTime ServerHeartBeat::ParseServerTime(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('T'));
    if (parts.size() < 2) {
        return {};
    }
    const QDate date = QDate::fromString(parts.at(0), QStringLiteral("yyyy-MM-dd"));
    static const QRegularExpression timePattern(
        QStringLiteral(R"(^(\d{2}):(\d{2}):(\d{2})(?:[.,](\d+))?(Z|[+-]\d{2}:?\d{2})?$)"));
    const QRegularExpressionMatch match = timePattern.match(parts.at(1));
    if (!date.isValid() || !match.hasMatch()) {
        return {};
    }
    // The fraction is a decimal fraction of the second: "5" is 500 ms, "123456" is 123 ms.
    const QString fraction = (match.captured(4) + QStringLiteral("000")).left(3);
    const QTime time(
        match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), fraction.toInt());
    // QTime checks the ranges the pattern leaves open: 25:00:00 and 23:59:60 match the digits but
    // are invalid.
    if (!time.isValid()) {
        return {};
    }
    QDateTime result(date, time, Qt::UTC);
    const QString zone = match.captured(5);
    if (!zone.isEmpty() && zone != QStringLiteral("Z")) {
        // For "-05:30" this gives "-0530": sign -1, 5 hours, 30 minutes, so 19800 seconds are
        // added below.
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        const int sign = digits.startsWith(QLatin1Char('-')) ? -1 : 1;
        const int hours = digits.mid(1, 2).toInt();
        const int minutes = digits.mid(3, 2).toInt();
        if (hours > 23 || minutes > 59) {
            return {};
        }
        // Local time at that offset: subtract the offset to reach UTC.
        result = result.addSecs(-sign * (hours * 3600 + minutes * 60));
    }
    return result;
}

void ServerHeartBeat::OnNetworkResponded()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    switch (reply->error()) {
    // An answer without error proves the connection, even when its time is missing or unreadable.
    case QNetworkReply::NoError: {
        const QString text
            = m_networkManager->ReadJsonObject(reply).value(QStringLiteral("timeUtc")).toString();
        const QDateTime serverTime = ParseServerTime(text);
        if (serverTime.isValid()) {
            // The settings get the date before ReceivedServerTime goes out to its slots.
            if (AppSettingsInterface::Instance()->SetServerDate(serverTime.date())) {
                Q_EMIT ServerDateChanged();
            }
            Q_EMIT ReceivedServerTime(serverTime);
        } else if (!text.isEmpty() && text != m_lastUnreadableTime) {
            // Once per distinct text: a back end that keeps sending it would flood the log.
            qCWarning(LogCategoryServer) << "Ignored an unreadable server time" << text;
            // Only the latest text is kept, and a readable time does not clear it: A, A, B, A logs
            // three lines.
            m_lastUnreadableTime = text;
        }
        ActOnConnectionAvailable();
        break;
    }
    // A refused connection is as much a back end out of reach as a closed or unresolvable one:
    // counted as neither, a back end that is down would leave the window showing it online.
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::UnknownNetworkError:
        ActOnConnectionLost();
        break;
    // Other errors, such as an HTTP 404, leave the last known state as it is.
    default:
        break;
    }
}
