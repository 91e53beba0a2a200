#pragma once

#include "gui/PanelBase.h"

class FrameDevices;
class LabelItem;
class QLabel;
class TransponderSpecification;

// The card of one V9 transponder: type picture, number and type name, how long its battery lasts,
// and the offer of a firmware update when the back end has another version.
class PanelTransponder : public PanelBase {
    Q_OBJECT
public:
    explicit PanelTransponder(FrameDevices* frame);
    ~PanelTransponder() override;

    void SetTransponderModel(TransponderSpecification* transponder);
    void SetDeviceModel(TransponderSpecification* transponder);
    void DetachDeviceModel();
    void OnNoTransponder();
    bool MatchesLabel(const QString& label) const;
    bool HasDeviceModel() const { return m_transponder != nullptr; }
    void LayoutRows();
    void UpdateStatus();
    void OnFirmwareUploadCompleted();

    LabelItem* BatteryRow() const { return m_batteryRow; }
    QLabel* DeviceNumberLabel() const { return m_deviceNumber; }
    QLabel* DeviceTitleLabel() const { return m_deviceTitle; }
    QLabel* DeviceIconLabel() const { return m_deviceIcon; }
    // The resource of the type picture on show.
    QString TypePicture() const { return m_typePicture; }

Q_SIGNALS:
    void DownloadTransponderFirmware();

public Q_SLOTS:
    void OnBatteryInfoReceived();
    void OnUploadFirmwareError();
    void OnLanguageChanged() override;
    void OnActionButton() override;
    void OnErrorWatcherTimeOut() override;

private:
    void BuildForm();
    bool ShowsBattery() const;
    void ShowBatteryView();

    QLabel* m_deviceIcon = nullptr;
    QLabel* m_deviceNumber = nullptr;
    QLabel* m_deviceTitle = nullptr;
    QString m_typePicture;
    LabelItem* m_batteryRow = nullptr;
    TransponderSpecification* m_transponder = nullptr;
};
