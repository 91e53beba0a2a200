#pragma once

#include "gui/PanelBase.h"

class NoticeFirmwareUpdateProgress;
class V9DeviceBaseDetector;

// The Belmix link device's card; its action button updates the device's one firmware image.
class PanelBelmix : public PanelBase {
    Q_OBJECT
public:
    static const QString FirmwareFileName;

    PanelBelmix(V9DeviceBaseDetector* detector, QWidget* parent);
    ~PanelBelmix() override;

    void CloseProgress();
    NoticeFirmwareUpdateProgress* ProgressNotice() const { return m_progressNotice; }

public Q_SLOTS:
    void OnActionButton() override;
    // The flashing ended without success: the notice closes and the failure is shown.
    void OnUpgradeFailed();

private:
    NoticeFirmwareUpdateProgress* m_progressNotice = nullptr;
    V9DeviceBaseDetector* m_detector;
};
