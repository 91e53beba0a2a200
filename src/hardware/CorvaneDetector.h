#pragma once

#include "hardware/V9DeviceBaseDetector.h"

#include <QStringList>

class CorvaneCCDetector;
class CorvaneBLEDetector;

// The Corvane as one device for the screen, made of its CC and BLE boards: it is connected,
// operational and disconnected only as a pair, and its radio board is polled only while the CAN
// board is in service. It flashes a chain of images one board after the other; after a CC image
// that is followed by more, it waits for the rebooted CC board before going on.
class CorvaneDetector : public V9DeviceBaseDetector {
    Q_OBJECT
public:
    static inline const QString CcFirmwareFile = QStringLiteral("firmware_corvane_cc.dat");
    static inline const QString BleFirmwareFile = QStringLiteral("firmware_corvane_bl.dat");
    // How many ticks (a second each in the frame) a chain waits for the rebooted CC board.
    static constexpr int CcReturnTicks = 60;

    CorvaneDetector(CorvaneCCDetector* cc, CorvaneBLEDetector* ble);

    void Tick() override;
    void Reset() override;

    // Starts a chain with the first file.
    void SetFirmwareFiles(const QStringList& names);
    void StartNextUpgrade(quint8 index);

    CorvaneCCDetector* GetCCDetector() const { return m_cc; }
    CorvaneBLEDetector* GetBLEDetector() const { return m_ble; }
    bool IsWaitingForCC() const { return m_waitForCc; }
    const QStringList& GetFirmwareFiles() const { return m_files; }
    quint8 GetFirmwareIndex() const { return m_index; }

Q_SIGNALS:
    void updateProgressFirmwareUpgrade(quint8 Progress);

public Q_SLOTS:
    void OnStartUpgrade() override;
    void OnCancelUpgrade() override;
    void OnUpgradeFinished() override;
    void OnCCConnected();
    void OnCCDisconnected();
    void OnCCOperational();
    void OnBLEConnected();
    void OnBLEDisconnected();
    void OnBLEOperational();
    void OnUpdateProgressFirmwareUpgrade(quint8 progress);

private:
    void BoardLost();
    void GiveUpWaitingForCc();

    CorvaneCCDetector* m_cc;
    CorvaneBLEDetector* m_ble;
    bool m_ccConnected = false;
    bool m_bleConnected = false;
    bool m_ccOperational = false;
    bool m_bleOperational = false;
    QStringList m_files;
    quint8 m_index = 0;
    bool m_waitForCc = false;
    int m_ticksWaitingForCc = 0;
};
