#pragma once

#include "model/DeviceModelObserver.h"

#include <QWidget>

class QFrame;
class QLabel;
class TimerInterface;
class VistrelKeshFactory;
class VistrelKeshTransponderControllerInterface;
class VistrelKeshTransponderModelInterface;

// One Kesh transponder's card: picture, serial number, firmware and battery; in production mode
// also its clock on a badge that turns green once the clock is confirmed in step.
class VistrelKeshTransponderView : public QWidget, public DeviceModelObserver {
    Q_OBJECT
public:
    VistrelKeshTransponderView(
        VistrelKeshTransponderControllerInterface* controller, VistrelKeshFactory* factory, QWidget* parent);
    ~VistrelKeshTransponderView() override;

    VistrelKeshTransponderModelInterface* Model() const { return m_model; }
    // The battery icon's resource, empty while none is shown.
    QString BatteryIcon() const { return m_batteryIcon; }
    bool IsBlinking() const;
    bool ShowsDimmedPicture() const { return m_dimmed; }

public Q_SLOTS:
    void OnDeviceModelUpdated(unsigned What) override;
    void OnLanguageChanged();

private:
    void BuildForm();

    VistrelKeshTransponderControllerInterface* m_controller;
    VistrelKeshTransponderModelInterface* m_model;
    bool m_productionMode = false;
    TimerInterface* m_blinkTimer = nullptr;
    QString m_batteryIcon;
    bool m_dimmed = false;

    QLabel* m_image = nullptr;
    QLabel* m_serialNumber = nullptr;
    QFrame* m_firmwareFrame = nullptr;
    QLabel* m_firmwareHeader = nullptr;
    QLabel* m_firmwareValue = nullptr;
    QFrame* m_batteryFrame = nullptr;
    QLabel* m_batteryImage = nullptr;
    QLabel* m_batteryPercentage = nullptr;
    QLabel* m_batteryLow = nullptr;
    QFrame* m_productionFrame = nullptr;
    QLabel* m_rtcHeader = nullptr;
    QLabel* m_rtcValue = nullptr;
    QLabel* m_serialBadge = nullptr;
};
