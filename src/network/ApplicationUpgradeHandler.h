#pragma once

#include "network/UpgradeHandler.h"

#include <QJsonObject>

#include <functional>

// Asks the back end whether another version of the application is offered, tells the main window
// when one is, and on the user's request downloads the offered setup program into the application
// folder, verified, before anyone is told it is there. Every download ends in exactly one of
// NewSoftwareSetupDownloaded and SoftwareSetupDownloadFailed.
class ApplicationUpgradeHandler : public UpgradeHandler {
    Q_OBJECT
public:
    static const QString ApplicationVersion;

    ApplicationUpgradeHandler(
        AbstractNetworkManagerInterface* network, FactoryInterface* factory, QObject* parent = nullptr);
    ~ApplicationUpgradeHandler() override = default;

    // The reply callback receives the download's reply after this handler has wired it.
    void RequestDownloadSoftwareSetup(std::function<void(QNetworkReply*)> callback);

    // Where the downloaded setup is stored.
    static QString SetupFilePath();

    // Another version offered in the back end's version answer.
    struct SoftwareOffer {
        QString number;
        QString url;
        QString checksum;
        // The lowest version that may go on running without the update (empty when none).
        QString minimumNumber;
    };
    // False when the answer is not a version answer (logged), offers the running version or a
    // setup that could not be downloaded.
    static bool ReadSoftwareOffer(const QJsonObject& object, SoftwareOffer& offer);

Q_SIGNALS:
    // Version: the lowest version that may go on running without the update (empty when none).
    void MainSoftwareOutdated(QString Version);
    // LocalFileName: the verified setup on disk.
    void NewSoftwareSetupDownloaded(QString LocalFileName);
    // The download broke off, came without its size, did not match the offered checksum or could
    // not be stored; nothing was written and the user may try again.
    void SoftwareSetupDownloadFailed();

public Q_SLOTS:
    void RequestMainSoftwareVersion();
    void OnRetrievedSoftwareVersion();
    void OnDownloadedSoftware();

private:
    bool StoreSetup(const QByteArray& data);
    // Checks and stores the finished download; false when it is not the offered setup on disk.
    bool AcceptDownload(QNetworkReply* reply);

    QString m_setupUrl;
    QString m_setupChecksum;
};
