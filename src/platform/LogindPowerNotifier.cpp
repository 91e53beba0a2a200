#include "platform/LogindPowerNotifier.h"

#include <QDBusConnection>

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");
}

LogindPowerNotifier::LogindPowerNotifier(QObject* parent)
    : PowerNotifierInterface(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        // Only logind itself may tell us about sleep: the match names its service, so the bus
        // delivers the signal from the name's owner alone.
        m_connected = bus.connect(kService, kPath, kInterface, kSignal, this, SLOT(OnPrepareForSleep(bool)));
    }
}

LogindPowerNotifier::~LogindPowerNotifier()
{
    if (m_connected) {
        QDBusConnection::systemBus().disconnect(
            kService, kPath, kInterface, kSignal, this, SLOT(OnPrepareForSleep(bool)));
    }
}

void LogindPowerNotifier::OnPrepareForSleep(bool sleeping)
{
    if (sleeping) {
        Q_EMIT GoingToSleep();
    } else {
        Q_EMIT WakingUp();
    }
}
