/*
 * Builds JSON reports on devices and posts them to the back end's diagnostics address. Models
 * handed over wait in m_pending until the timer fires and OnTimeout turns them into one report,
 * while a controller's UploadDiagnostics signal leads straight to a report on its own device. Log
 * records take a third path through PostLogDiagnostics. All three end in Post, which adds the
 * authentication and connects the reply to the slot that parses it. The registry, the account
 * model and the waiting models belong to others and are held in QPointers, so each is tested
 * before use.
 */
#include "network/DiagnosticsUploader.h"

#include "core/FactoryInterface.h"
#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "core/TimerInterface.h"
#include "model/DeviceControllerInterface.h"
#include "model/DeviceModelInterface.h"
#include "model/DeviceScannerModelInterface.h"
#include "model/TarvoData.h"
#include "network/AccountModelInterface.h"
#include "network/BackOfficeInterface.h"
#include "network/LoggableUrl.h"
#include "network/NetworkErrorName.h"

#include <QJsonDocument>

namespace {
QString DeviceText(const DeviceModelInterface* device)
{
    return device ? device->GetSerialNumberText() : QString();
}
}

DiagnosticsUploader::DiagnosticsUploader(AbstractNetworkManagerInterface* networkManager,
    BackOfficeInterface* backOffice, FactoryInterface* factory)
    : m_networkManager(networkManager)
    , m_backOffice(backOffice)
    , m_timer(factory->CreateTimer(this))
{
    connect(m_timer, &TimerInterface::TimeOut, this, &DiagnosticsUploader::OnTimeout);
}

DiagnosticsUploader::~DiagnosticsUploader()
{
    // Stopped first, so that no timeout is started for an uploader being destroyed.
    m_timer->Stop();
    m_timer->DeleteSafely();
}

void DiagnosticsUploader::SetDevices(DeviceScannerModelInterface* devices) { m_devices = devices; }

void DiagnosticsUploader::OnDeviceConnected(DeviceModelInterface* Device)
{
    // Each call starts the delay afresh, even one with a null device: with devices handed over at
    // 0 s and 3 s, the timer fires at 8 s and one report covers both.
    m_timer->StartMs(BatchDelayMs);
    if (!Device) {
        return;
    }
    // Models deleted while waiting have become null entries; they are dropped before the search
    // for duplicates.
    m_pending.removeAll(nullptr);
    if (!m_pending.contains(Device)) {
        m_pending.append(Device);
        qCDebug(LogCategoryGeneral) << "inserted" << DeviceText(Device);
    } else {
        qCDebug(LogCategoryGeneral) << "skipped " << DeviceText(Device);
    }
}

// The timer keeps running. If this empties the list, OnTimeout reports the devices of the registry
// instead.
void DiagnosticsUploader::OnDeviceDisconnected(DeviceModelInterface* Device)
{
    m_pending.removeAll(Device);
    m_pending.removeAll(nullptr);
}

void DiagnosticsUploader::OnDeviceConnected(SerialNumber_t ChipId)
{
    DeviceScannerModelInterface* devices = m_devices;
    if (!devices) {
        return;
    }
    // The shared handle keeps the controller alive while it is being connected. A serial number
    // unknown to the registry yields no handle and is ignored.
    if (const auto controller = devices->ShareTransponderController(ChipId)) {
        // A device found again with the same controller must not be connected twice, or each of
        // its signals would post two reports.
        connect(controller.get(), &DeviceControllerInterface::UploadDiagnostics, this,
            &DiagnosticsUploader::UploadDiagnosticForDevice, Qt::UniqueConnection);
    }
}

void DiagnosticsUploader::OnDeviceDisconnected(SerialNumber_t ChipId)
{
    // Runs on the scanner's thread: look up and disconnect only.
    DeviceScannerModelInterface* devices = m_devices;
    if (!devices) {
        return;
    }
    if (const auto controller = devices->ShareTransponderController(ChipId)) {
        disconnect(controller.get(), &DeviceControllerInterface::UploadDiagnostics, this,
            &DiagnosticsUploader::UploadDiagnosticForDevice);
    }
}

void DiagnosticsUploader::OnLogOut()
{
    m_pending.clear();
    // A batch that was waiting belongs to the session that just ended.
    m_timer->Stop();
}

void DiagnosticsUploader::OnChangedAccountModel(AccountModelInterface* NewUserAccount)
{
    m_accountModel = NewUserAccount;
}

QJsonObject DiagnosticsUploader::NewReport() const
{
    QJsonObject report;
    // Without an account model the user id is sent as an empty string, so the key is present in
    // every report.
    report.insert(QStringLiteral("userid"),
        m_accountModel ? m_accountModel->GetAccountId(AccountModelInterface::BACKOFFICE_TOKEN) : QString());
    return report;
}

// Milliseconds since the epoch, taken from the server clock when there is one, so that stamps do
// not depend on how the local clock is set.
qint64 DiagnosticsUploader::Timestamp() const
{
    const QDateTime serverTime = m_backOffice ? m_backOffice->GetServerTime() : QDateTime();
    // Before the first heartbeat answer there is no server clock; the local clock is the best
    // stamp then.
    return serverTime.isValid() ? serverTime.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

void DiagnosticsUploader::UploadDiagnosticForDevice()
{
    QJsonObject report = NewReport();
    QJsonArray logs;
    // The device is known only through sender(), so this slot has to be reached by a controller's
    // signal. Called in another way it posts a report with an empty list of logs.
    auto* controller = qobject_cast<DeviceControllerInterface*>(sender());
    DeviceModelInterface* model = controller ? controller->GetModel() : nullptr;
    // The sender's own model is the report; it needs no registry, so a family whose scanner does
    // not hold the registry (the Kesh transponders beside the timer cradle) is reported too.
    if (model) {
        QJsonObject entry;
        model->ToJson(entry);
        entry.insert(QStringLiteral("timestamp"), Timestamp());
        logs.append(entry);
    }
    report.insert(QStringLiteral("logs"), logs);
    PostDiagnosticsReport(report);
}

void DiagnosticsUploader::OnTimeout()
{
    // Stopped here so that one batch gives one report; the next OnDeviceConnected with a model
    // starts it again.
    m_timer->Stop();
    m_pending.removeAll(nullptr);
    qCDebug(LogCategoryServer) << "Start uploading diagnostic device information, number of devices:"
                               << m_pending.size();

    QJsonObject report = NewReport();
    QJsonArray logs;
    // The two branches build lists of different shape. Two waiting devices write into one shared
    // entry that also holds the timestamp, so logs has one element. With nothing waiting, two
    // registered devices get an entry each and the timestamp follows in its own, which makes
    // three.
    if (!m_pending.isEmpty()) {
        QJsonObject entry;
        for (const auto& device : std::as_const(m_pending)) {
            if (device) {
                device->ToJson(entry);
            }
        }
        entry.insert(QStringLiteral("timestamp"), Timestamp());
        logs.append(entry);
    } else {
        if (DeviceScannerModelInterface* devices = m_devices) {
            // Read inside the walk: it holds the map's lock, under which a family deletes a lost
            // device's controller and model on its own thread.
            devices->ForEachDevice(
                [&logs](DeviceMapEntry& device, void*) {
                    DeviceModelInterface* model = device.Controller ? device.Controller->GetModel() : nullptr;
                    if (model) {
                        QJsonObject entry;
                        model->ToJson(entry);
                        logs.append(entry);
                    }
                },
                {}, nullptr);
        }
        // Added even when no registry is set, so the list is never empty in this branch.
        logs.append(QJsonObject { { QStringLiteral("timestamp"), Timestamp() } });
    }
    report.insert(QStringLiteral("logs"), logs);
    PostDiagnosticsReport(report);
}

void DiagnosticsUploader::PostDiagnosticsReport(const QJsonObject& report)
{
    Post(report, false, "PostDiagnosticsReport", "PostDiagnosticsReport",
        &DiagnosticsUploader::ParseReportResponse);
}

void DiagnosticsUploader::PostLogDiagnostics(TarvoSpecification* tarvo)
{
    QJsonArray records;
    if (tarvo) {
        // The records leave the Tarvo model before the request is sent, so a failed post does not
        // bring them back. A null tarvo leaves the list empty, and the report is posted all the
        // same.
        tarvo->TakeDiagnostics(records);
    }
    QJsonObject body = NewReport();
    body.insert(QStringLiteral("logs"), records);
    Post(body, true, "PostLogDiagnostics", "postLogDiagnostics", &DiagnosticsUploader::ParseLogResponse);
}

// Shared end of both kinds of post. The bearer flag chooses between bearer authentication and the
// back-office token, requestType is attached to the reply as a property, logText only heads the
// debug line, and finished is the slot that handles the reply.
void DiagnosticsUploader::Post(const QJsonObject& body, bool bearer, const char* requestType,
    const char* logText, void (DiagnosticsUploader::*finished)())
{
    QNetworkRequest request = m_networkManager->CreateRequest(
        ReadBaseAddress(SettingKeys::GatewayApi) + QStringLiteral("diagnostics/"));
    AccountModelInterface* model = m_accountModel;
    if (bearer) {
        if (model) {
            model->AddBearerAuthentication(request);
        }
    } else if (model) {
        model->AddAuthentication(request, AccountModelInterface::BACKOFFICE_TOKEN);
    } else {
        qCInfo(LogCategoryServer) << "No authentication added";
    }

    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Indented);
    QPointer<DiagnosticsUploader> self(this);
    AbstractNetworkManagerInterface* networkManager = m_networkManager;
    const QString type = QString::fromLatin1(requestType);
    // The callback can outlive the uploader. The network manager is therefore captured separately
    // and still receives errors, while the finished slot is connected only if the uploader exists.
    m_networkManager->PostData(request, json, [self, networkManager, type, finished](QNetworkReply* reply) {
        reply->setProperty("RequestType", type);
        connect(
            reply, &QNetworkReply::errorOccurred, networkManager, &AbstractNetworkManagerInterface::OnError);
        if (self) {
            connect(reply, &QNetworkReply::finished, self, finished);
        }
    });
    qCDebug(LogCategoryServer) << logText << QString::fromUtf8(json);
}

// Must be called while the reply is still valid, since the error, the message and the HTTP status
// are read from it. The status is 0 when no HTTP answer arrived.
void DiagnosticsUploader::LogFailure(QNetworkReply* reply, const char* what) const
{
    qCCritical(LogCategorySalesforceApi)
        << "Received error while " << what << "Error:" << NetworkErrorName(reply->error())
        << "Message:" << LoggableErrorText(reply)
        << "With:" << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() << " Code";
}

void DiagnosticsUploader::ParseReportResponse()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        LogFailure(reply, "uploading diagnostics");
        return;
    }
    qCDebug(LogCategoryServer) << "Uploaded diagnostics";
}

void DiagnosticsUploader::ParseLogResponse()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        LogFailure(reply, "uploading log");
        return;
    }
    // Emitted on success only; after a failed upload the log entry is the only trace, and a
    // listener gets no signal from here.
    Q_EMIT FinishPostingLogDiagnostics();
    qCDebug(LogCategoryServer) << "Uploaded log";
}
