#pragma once

#include "network/UpgradeHandler.h"

#include <QNetworkReply>

#include <array>
#include <memory>

class DownloadTarget;
class V9UpgradeFrameInterface;

// Keeps the V9 family's firmware files current in the application folder for the V9 device frame:
// the Tarvo's (for its drive and its serial path), the transponder's, and the Belmix and Corvane CC
// and BL images, which are compared and downloaded as one chain.
//
// Every reply carries the state of the request that asked for it, so the Tarvo check, the
// transponder requests and the Belmix chain can overlap without one device's answer being taken for
// another's. A new request of a flow supersedes an older one of the same flow: the older reply is
// dropped when it arrives.
class V9UpgradeHandler : public UpgradeHandler {
    Q_OBJECT
public:
    enum State_t {
        STATE_IDLE = 0,
        STATE_TRANSPONDER_VERSION = 1,
        STATE_TRANSPONDER_FILE = 2,
        STATE_TARVO_VERSION_DRIVE = 3,
        STATE_TARVO_FILE_DRIVE = 4,
        STATE_TARVO_VERSION_CHECK = 5,
        STATE_TARVO_FILE_SERIAL = 6,
        STATE_BELMIX_VERSION = 7,
        STATE_BELMIX_FILE = 8,
        STATE_CORVANE_CC_VERSION = 9,
        STATE_CORVANE_CC_FILE = 10,
        STATE_CORVANE_BL_VERSION = 11,
        STATE_CORVANE_BL_FILE = 12,
    };

    V9UpgradeHandler(
        AbstractNetworkManagerInterface* network, FactoryInterface* factory, QObject* parent = nullptr);
    ~V9UpgradeHandler() override;

    void SetFrameDevices(V9UpgradeFrameInterface* frame);

    DownloadTarget* GetTransponderTarget() const;
    QString GetBelmixVersion() const;
    QString GetCorvaneCCVersion() const;
    QString GetCorvaneBLVersion() const;
    bool IsBelmixFirmwareAvailable() const { return m_belmixFirmwareAvailable; }
    bool IsCorvaneFirmwareAvailable() const { return m_corvaneFirmwareAvailable; }

    void RequestTransponderFirmwareVersion(const QString& transponderLabel);
    void CheckTarvoFirmwareVersion(const QString& tarvoFirmwareVersion);
    void CheckBelmixFirmwareVersions();

    // The state of the request sent last (for logs and tests; replies are handled by their own).
    int GetState() const { return m_state; }

Q_SIGNALS:
    void FirmwareForUsbDownloaded(QString DownloadedFileName);
    void FirmwareForSerialDownloaded(QString DownloadedFileName);
    void TransponderFirmwareVersionTargeted();
    void TransponderFirmwareDownloadCompleted(QString DownloadedFileName);
    // The transponder's file could not be had: refused address, network or server error, or a
    // checksum that does not match.
    void TransponderFirmwareDownloadFailed();

public Q_SLOTS:
    void OnDownloadingTransponderFirmware();
    void OnDownloadingTarvoFirmware();
    void handleResponse();
    void onError(QNetworkReply::NetworkError code);

private:
    // Requests that may run side by side; within one flow only the newest request counts.
    enum Flow_t {
        FLOW_TRANSPONDER_VERSION,
        FLOW_TRANSPONDER_FILE,
        FLOW_TARVO_CHECK,
        FLOW_TARVO_DOWNLOAD,
        FLOW_BELMIX_CHAIN,
        FLOW_COUNT
    };
    static Flow_t FlowOf(int state);

    void CheckLocalFiles();
    bool IsFilePresent(const DownloadTarget& target);
    // Starts a new request of the state's flow (or, within a chain, its next step).
    quint64 StartFlow(int state);
    void RequestVersion(int state, quint64 generation, DownloadTarget* target, const QString& suffix = {});
    void Download(int state, quint64 generation, DownloadTarget* target);
    void Tag(QNetworkReply* reply, int state, quint64 generation) const;
    void HandleReply(int state, quint64 generation, const QByteArray& body);

    int m_state = STATE_IDLE;
    V9UpgradeFrameInterface* m_frame = nullptr;
    bool m_belmixFirmwareAvailable = false;
    bool m_corvaneFirmwareAvailable = false;
    QString m_expectedTarvoVersion;
    std::unique_ptr<DownloadTarget> m_tarvoTarget;
    std::unique_ptr<DownloadTarget> m_transponderTarget;
    std::unique_ptr<DownloadTarget> m_belmixTarget;
    std::unique_ptr<DownloadTarget> m_corvaneCCTarget;
    std::unique_ptr<DownloadTarget> m_corvaneBLTarget;
    bool m_downloadAll = true;
    std::array<quint64, FLOW_COUNT> m_generation {};
};
