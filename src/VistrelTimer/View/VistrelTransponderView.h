#pragma once

#include "model/DeviceModelObserver.h"
#include "model/SerialNumber.h"

#include <QWidget>

#include <memory>

class DeviceControllerInterface;
class DevicePropertiesInterface;
class QFrame;
class QGraphicsDropShadowEffect;
class QLabel;
class QPushButton;
class QTimer;
class SelectionControllerInterface;
class VistrelTimerTransponderModelInterface;

// One tile of the cradle's transponders: check button, serial number and battery. The cradle
// model owns the transponder's controller and properties; the tile only watches them, so a tile
// deleted while the model still lists its transponder frees nothing the model may use.
class VistrelTransponderView : public QWidget, public DeviceModelObserver {
    Q_OBJECT
public:
    VistrelTransponderView(std::weak_ptr<DeviceControllerInterface> controller,
        std::weak_ptr<DevicePropertiesInterface> properties, SerialNumber_t serial,
        SelectionControllerInterface* selection, QWidget* parent);
    ~VistrelTransponderView() override;

    SerialNumber_t Serial() const { return m_serial; }
    // Whether the level counts as low; sets the icon and the percentage.
    bool UpdateBattery(int level);
    QString BatteryIcon() const { return m_batteryIcon; }

public Q_SLOTS:
    void ClearSelection();
    void SetSelection();
    void UpdateSelection();
    void OnDeviceModelUpdated(unsigned What) override;
    void OnLanguageChanged();
    void OnPressed();
    void OnHighlightTimer();

Q_SIGNALS:
    void Selected(SerialNumber_t serial);
    void Deselected(SerialNumber_t serial);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyStyles(bool highlighted);
    void SetCheckIcon();
    std::shared_ptr<DevicePropertiesInterface> Properties() const { return m_properties.lock(); }

    std::weak_ptr<DeviceControllerInterface> m_controller;
    std::weak_ptr<DevicePropertiesInterface> m_properties;
    SerialNumber_t m_serial;
    SelectionControllerInterface* m_selection;
    QGraphicsDropShadowEffect* m_shadow;
    QTimer* m_glowTimer;
    int m_glowStep = 0;
    QFrame* m_card = nullptr;
    QPushButton* m_check = nullptr;
    QLabel* m_serialLabel = nullptr;
    QLabel* m_typeImage = nullptr;
    QFrame* m_batteryFrame = nullptr;
    QLabel* m_batteryImage = nullptr;
    QLabel* m_percentage = nullptr;
    QString m_percentageColour;
    QString m_batteryIcon;
};
