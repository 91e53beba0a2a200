#pragma once

#include "gui/PanelBase.h"

class CorvaneDetector;
class NoticeFirmwareUpdateProgress;

// The Corvane data mount's card; its action button updates the board images that are out of date
// (CAN board first) as one chain.
class PanelCorvane : public PanelBase {
    Q_OBJECT
public:
    PanelCorvane(CorvaneDetector* detector, QWidget* parent);
    ~PanelCorvane() override;

    void SetFirmwareFlags(bool ccOutOfDate, bool bleOutOfDate);
    void ClearFirmwareFlags();
    void CloseProgress();
    // The chain a click would flash.
    QStringList FirmwareFiles() const;
    NoticeFirmwareUpdateProgress* ProgressNotice() const { return m_progressNotice; }

public Q_SLOTS:
    void OnActionButton() override;
    // The chain ended without success: the notice closes and the failure is shown.
    void OnUpgradeFailed();

private:
    NoticeFirmwareUpdateProgress* m_progressNotice = nullptr;
    CorvaneDetector* m_detector;
    bool m_ccOutOfDate = false;
    bool m_bleOutOfDate = false;
};
