#pragma once

#include "network/UpgradeHandler.h"

#include <memory>

class DownloadTarget;

// Keeps one firmware file of the timer family current: at construction it asks the back end for
// the target's version, downloads and verifies the file when it is new, records it in the ledger
// and announces the version the local file now has.
class FirmwareDownloadController : public UpgradeHandler {
    Q_OBJECT
public:
    // Takes the target over. The HTTP client is the process's one.
    FirmwareDownloadController(DownloadTarget* target, FactoryInterface* factory, QObject* parent = nullptr);
    ~FirmwareDownloadController() override;

    QString GetFileName() const;

Q_SIGNALS:
    // The local file is current; the version is the ledger's.
    void LatestFirmwareAvailable(QString Version);

public Q_SLOTS:
    void OnRetrievedFirmwareVersion();
    void OnDownloadedNewFirmwareVersion();

private:
    std::unique_ptr<DownloadTarget> m_target;
};
