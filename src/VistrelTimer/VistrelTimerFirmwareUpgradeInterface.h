#pragma once

#include "model/FirmwareUpgradeInterface.h"

#include <QByteArray>
#include <QString>

class FileInterface;

// A timer-family firmware uploader: it hands each block it sends to whoever carries it to the
// device (the cradle protocol for the cradle's own image, the transponder's protocol otherwise).
class VistrelTimerFirmwareUpgradeInterface : public FirmwareUpgradeInterface {
    Q_OBJECT
public:
    using FirmwareUpgradeInterface::FirmwareUpgradeInterface;
    ~VistrelTimerFirmwareUpgradeInterface() override = default;

Q_SIGNALS:
    void TransmitMessage(QByteArray Message);
};

// What the timer overview drives a firmware upgrade through, for the cradle and the transponders.
class VistrelTimerFirmwareUpgradeControllerInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VistrelTimerFirmwareUpgradeControllerInterface() override = default;

    // The file is not owned; it is read at once.
    virtual void StartUpgrade(FileInterface* file) = 0;

public Q_SLOTS:
    virtual void SetLatestAvailableFirmwareVersion(QString AvailableVersion) = 0;
    virtual void OnUpgradeButtonClicked() = 0;
    virtual void OnCancel() = 0;

Q_SIGNALS:
    void FoundOutdatedVistrels(int NumberOfOutdatedVistrels);
    void UpdateProgress(quint8 Percentage);
    void Failed();
};
