/*
 * Runs a chain of two requests: the constructor asks for the version, OnRetrievedFirmwareVersion
 * evaluates the answer and may start the download, and OnDownloadedNewFirmwareVersion stores the
 * file. LatestFirmwareAvailable comes either from the second step, when the file is already
 * current, or from the third, after saving. A failure at any step ends the chain without that
 * signal.
 */
#include "network/FirmwareDownloadController.h"

#include "core/AppSettingsInterface.h"
#include "core/LogCategories.h"
#include "network/DownloadTarget.h"
#include "network/NetworkManagerInterface.h"

#include <QNetworkReply>
#include <QPointer>

FirmwareDownloadController::FirmwareDownloadController(
    DownloadTarget* target, FactoryInterface* factory, QObject* parent)
    : UpgradeHandler(NetworkManagerInterface::Instance(), factory, parent)
    , m_target(target)
{
    // With the check switched off no request is sent, so LatestFirmwareAvailable never follows.
    if (!AppSettingsInterface::Instance()->ShouldCheckForUpgrade()) {
        return;
    }
    // The callback may run after either object is gone; the guarded pointers are null by then,
    // where a captured this would dangle.
    QPointer<FirmwareDownloadController> self(this);
    QPointer<AbstractNetworkManagerInterface> network(m_network);
    m_network->GetSimpleRequest(m_target->GetVersionUrl(), [self, network](QNetworkReply* reply) {
        if (!self || !reply) {
            return;
        }
        reply->setProperty("RequestType", QStringLiteral("RequestAvailableFirmwareVersion"));
        connect(reply, &QNetworkReply::finished, self.data(),
            &FirmwareDownloadController::OnRetrievedFirmwareVersion);
        if (network) {
            connect(reply, &QNetworkReply::errorOccurred, network.data(),
                &AbstractNetworkManagerInterface::OnError);
        }
    });
}

FirmwareDownloadController::~FirmwareDownloadController() = default;

QString FirmwareDownloadController::GetFileName() const { return m_target->GetFileName(); }

void FirmwareDownloadController::OnRetrievedFirmwareVersion()
{
    // sender() is set only while a signal is being delivered, so calling this slot directly does
    // nothing.
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply->error() != QNetworkReply::NoError) {
        return;
    }
    m_target->ParseServerVersion(m_network->JsonObjectFromByteArray(reply->readAll()));
    if (m_target->GetServerVersion().isEmpty()) {
        // A maintenance page or any other answer that names no version says nothing about the
        // local file: announcing the ledger's version would pass off a missing file as current.
        qCWarning(LogCategoryDeviceUpgrade)
            << "Firmware version check failed, no version in the answer for:" << m_target->GetName();
        return;
    }
    // The answer must be parsed by now, because the comparison reads the target's server members.
    if (!m_target->IsNewVersionAvailable()) {
        emit LatestFirmwareAvailable(m_target->GetLocalVersion());
        return;
    }
    const QString url = m_target->GetDownloadUrl();
    if (!IsAllowedDownloadUrl(url)) {
        return;
    }
    QPointer<FirmwareDownloadController> self(this);
    QPointer<AbstractNetworkManagerInterface> network(m_network);
    m_network->GetSimpleRequest(url, [self, network](QNetworkReply* download) {
        if (!self || !download) {
            return;
        }
        download->setProperty("RequestType", QStringLiteral("OnRetrievedFirmwareVersion"));
        connect(download, &QNetworkReply::finished, self.data(),
            &FirmwareDownloadController::OnDownloadedNewFirmwareVersion);
        if (network) {
            connect(download, &QNetworkReply::errorOccurred, network.data(),
                &AbstractNetworkManagerInterface::OnError);
        }
    });
}

void FirmwareDownloadController::OnDownloadedNewFirmwareVersion()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply->error() != QNetworkReply::NoError) {
        return;
    }
    // The ledger is touched only after the file was saved; a false result leaves the old entry in
    // place.
    if (!SaveFirmwareFile(reply->readAll(), m_target.get())) {
        return;
    }
    m_target->StoreDownloadedVersion();
    // The announced version is read back from the ledger rather than taken from the answer.
    emit LatestFirmwareAvailable(m_target->GetLocalVersion());
}
