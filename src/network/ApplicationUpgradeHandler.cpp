/*
 * Checks whether another version of the application is offered, then downloads and stores its
 * setup file. A restored connection starts the check; an accepted answer leaves its address and
 * checksum in the members and is announced by MainSoftwareOutdated. RequestDownloadSoftwareSetup
 * works from those members, so a check must have succeeded first. The finished download is
 * compared with the offered checksum, written to disk and checked again there, and the outcome is
 * reported by a signal for success or failure.
 */
#include "network/ApplicationUpgradeHandler.h"

#include "core/AppSettingsInterface.h"
#include "core/FactoryInterface.h"
#include "core/FileInterface.h"
#include "core/LogCategories.h"
#include "core/Md5.h"
#include "core/SetupInstaller.h"
#include "network/DownloadTarget.h"
#include "network/NetworkManagerInterface.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

// Compared with the offered number as text and for equality only, so "5.3" would count as a
// different version from "5.3.0".
const QString ApplicationUpgradeHandler::ApplicationVersion = QStringLiteral("5.3.0");

ApplicationUpgradeHandler::ApplicationUpgradeHandler(
    AbstractNetworkManagerInterface* network, FactoryInterface* factory, QObject* parent)
    : UpgradeHandler(network, factory, parent)
{
    connect(m_network, &AbstractNetworkManagerInterface::ConnectionRestored, this,
        &ApplicationUpgradeHandler::RequestMainSoftwareVersion);
}

QString ApplicationUpgradeHandler::SetupFilePath() { return SetupInstallerPath(); }

void ApplicationUpgradeHandler::RequestMainSoftwareVersion()
{
    if (!AppSettingsInterface::Instance()->ShouldCheckForUpgrade()) {
        return;
    }
    // The answer may arrive after either object has been destroyed. The guarded pointers then read
    // as null, where a captured this would dangle.
    QPointer<ApplicationUpgradeHandler> self(this);
    QPointer<AbstractNetworkManagerInterface> network(m_network);
    m_network->GetSimpleRequest(
        AppSettingsInterface::Instance()->GetVersionCheckUrl(), [self, network](QNetworkReply* reply) {
            // Without a reply the check ends silently, whereas the download below announces the
            // failure.
            if (!self || !reply) {
                return;
            }
            reply->setProperty("RequestType", QStringLiteral("RequestMainSoftwareVersion"));
            connect(reply, &QNetworkReply::finished, self.data(),
                &ApplicationUpgradeHandler::OnRetrievedSoftwareVersion);
            if (network) {
                connect(reply, &QNetworkReply::errorOccurred, network.data(),
                    &AbstractNetworkManagerInterface::OnError);
            }
        });
}

void ApplicationUpgradeHandler::OnRetrievedSoftwareVersion()
{
    // sender() is set only while a signal is invoking this slot; a direct call gets null and
    // returns.
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply->error() != QNetworkReply::NoError) {
        return;
    }
    SoftwareOffer offer;
    if (!ReadSoftwareOffer(m_network->JsonObjectFromByteArray(reply->readAll()), offer)) {
        return;
    }
    // Stored only after the offer passed each check, so a refused or failed answer leaves the
    // earlier address and checksum in place.
    m_setupUrl = offer.url;
    m_setupChecksum = offer.checksum;
    emit MainSoftwareOutdated(offer.minimumNumber);
}

bool ApplicationUpgradeHandler::ReadSoftwareOffer(const QJsonObject& object, SoftwareOffer& offer)
{
    if (!object.contains(QLatin1String("number")) || !object.contains(QLatin1String("md5sum"))
        || !object.contains(QLatin1String("url"))) {
        qCInfo(LogCategoryGeneral) << "Invalid Json received when checking for Application upgrades:"
                                   << DownloadTarget::LoggableAnswer(object);
        return false;
    }
    // Going through QVariant accepts the number as a JSON string or a JSON number; toString() on
    // the JSON value would turn a number into an empty text.
    const QString number = object.value(QLatin1String("number")).toVariant().toString();
    if (number == ApplicationVersion) {
        return false;
    }
    const QString url = object.value(QLatin1String("url")).toString();
    // An offer that could never be fetched is not shown: the update dialog would wait for a
    // download that never starts.
    if (!IsAllowedDownloadUrl(url)) {
        return false;
    }
    offer.number = number;
    offer.url = url;
    offer.checksum = object.value(QLatin1String("md5sum")).toString();
    // This key is optional: when it is missing the text is empty and the offer still stands.
    offer.minimumNumber = object.value(QLatin1String("minimum_number")).toVariant().toString();
    return true;
}

void ApplicationUpgradeHandler::RequestDownloadSoftwareSetup(std::function<void(QNetworkReply*)> callback)
{
    if (!IsAllowedDownloadUrl(m_setupUrl)) {
        // Refusal is reported by the same signal as a failed transfer, so a listener waiting for
        // the outcome gets an answer.
        emit SoftwareSetupDownloadFailed();
        return;
    }
    QPointer<ApplicationUpgradeHandler> self(this);
    QPointer<AbstractNetworkManagerInterface> network(m_network);
    m_network->GetSimpleRequest(m_setupUrl, [self, network, callback](QNetworkReply* reply) {
        if (!self) {
            return;
        }
        if (!reply) {
            emit self->SoftwareSetupDownloadFailed();
            return;
        }
        reply->setProperty("RequestType", QStringLiteral("RequestDownloadSoftwareSetup"));
        connect(
            reply, &QNetworkReply::finished, self.data(), &ApplicationUpgradeHandler::OnDownloadedSoftware);
        if (network) {
            connect(reply, &QNetworkReply::errorOccurred, network.data(),
                &AbstractNetworkManagerInterface::OnError);
        }
        // The caller receives the reply after the handlers are connected, for instance to follow
        // its progress. It must leave the body unread, because AcceptDownload reads what remains
        // and checks that. When there is no reply, the callback is not called and the failure
        // signal is the only answer.
        if (callback) {
            callback(reply);
        }
    });
}

void ApplicationUpgradeHandler::OnDownloadedSoftware()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    // Each finished reply ends in exactly one of the two signals, and the path is announced only
    // once the file is stored.
    if (AcceptDownload(reply)) {
        emit NewSoftwareSetupDownloaded(SetupFilePath());
    } else {
        emit SoftwareSetupDownloadFailed();
    }
}

bool ApplicationUpgradeHandler::AcceptDownload(QNetworkReply* reply)
{
    // A transfer that broke off, even after its size was announced, ends here; the HTTP client
    // has logged why.
    if (reply->error() != QNetworkReply::NoError) {
        return false;
    }
    const QByteArray data = reply->readAll();
    if (data.isEmpty()) {
        qCInfo(LogCategoryGeneral) << "Received no data when downloading setup software";
        return false;
    }
    // Without an announced size a connection that closed early looks like a finished download.
    if (!reply->header(QNetworkRequest::ContentLengthHeader).isValid()) {
        qCInfo(LogCategoryGeneral) << "Received setup software without its size";
        return false;
    }
    const QString checksum = Md5Hex(data);
    // The comparison is case-sensitive, so the offered checksum must use the same letter case as
    // Md5Hex.
    if (checksum != m_setupChecksum) {
        qCInfo(LogCategoryGeneral) << "Downloaded setup software has checksum" << checksum << "expected"
                                   << m_setupChecksum;
        return false;
    }
    return StoreSetup(data);
}

bool ApplicationUpgradeHandler::StoreSetup(const QByteArray& data)
{
    // What is offered to open is what is on disk: check its size and checksum there.
    const QString checksum = m_setupChecksum;
    const qint64 size = data.size();
    // The check captures size and checksum by value, so it does not depend on the members or on
    // the data buffer. The size is compared first, and a mismatch spares reading the file back for
    // its hash.
    const StoreResult_t result
        = StoreVerifiedFile(data, SetupFilePath(), [checksum, size](const QString& writtenPath) {
              return QFileInfo(writtenPath).size() == size && FileMd5Hex(writtenPath) == checksum;
          });
    switch (result) {
    case StoreResult_t::Stored:
        return true;
    case StoreResult_t::NotVerified:
        qCInfo(LogCategoryGeneral) << "Stored setup software does not match the download";
        return false;
    // Both failures leave the switch and share the message after it.
    case StoreResult_t::NotWritten:
    case StoreResult_t::NotReplaced:
        break;
    }
    qCInfo(LogCategoryGeneral) << "Unable to store file on filesystem";
    return false;
}
