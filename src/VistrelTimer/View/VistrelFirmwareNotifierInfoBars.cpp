/*
 * Links the two firmware info bars to the upgrade controllers they fetch from the timer overview.
 * Each constructor casts its source to the overview and then casts the controller it hands out; if
 * either cast fails, it logs a warning and returns, leaving a bar without the connections made
 * here. Otherwise the upgrade button starts the controller's work, and the controller's completion
 * hides and cleans up the bar. The transponder bar also keeps a count, which its update passes to
 * the base class, or hides the bar at zero.
 */
#include "VistrelTimer/View/VistrelFirmwareNotifierInfoBars.h"

#include "VistrelTimer/View/VistrelDeviceOverview.h"
#include "VistrelTimer/VistrelCradleUpgrade.h"
#include "VistrelTimer/VistrelTransponderUpgrade.h"
#include "core/LogCategories.h"

CradleFirmwareNotifierInfoBar::CradleFirmwareNotifierInfoBar(QObject* source, QWidget* parent)
    : FirmwareUpdateNotifierInfoBar(parent, QStringLiteral("tuvoLabel_CradleFirmwareAvailable"))
{
    auto* overview = qobject_cast<VistrelDeviceOverview*>(source);
    if (!overview) {
        qCWarning(LogCategoryGeneral) << "Called constructor not from VistrelDeviceOverview";
        return;
    }
    auto* controller
        = qobject_cast<CradleFirmwareUpgradeController*>(overview->GetCradleFirmwareUpgradeController());
    if (!controller) {
        qCWarning(LogCategoryGeneral) << "Called controller not from CradleFirmwareUpgradeController";
        return;
    }
    connect(this, &FirmwareUpdateNotifierInfoBar::UpgradeButtonClicked, controller,
        &CradleFirmwareUpgradeController::OnUpgradeButtonClicked);
    // Qt runs directly connected slots in the order they were connected, so the bar is hidden
    // before it is cleaned up.
    connect(controller, &CradleFirmwareUpgradeController::Completed, this, &InfoBar::Hide);
    connect(controller, &CradleFirmwareUpgradeController::Completed, this, &InfoBar::CleanUp);
}

TransponderFirmwareNotifierInfoBar::TransponderFirmwareNotifierInfoBar(QObject* source, QWidget* parent)
    : FirmwareUpdateNotifierInfoBar(parent, QStringLiteral("tuvoLabel_UpdatesForFirmwareAvailable"))
{
    auto* overview = qobject_cast<VistrelDeviceOverview*>(source);
    if (!overview) {
        qCWarning(LogCategoryGeneral) << "Called constructor not from VistrelDeviceOverview";
        return;
    }
    auto* controller = qobject_cast<VistrelTimerFirmwareUpgradeController*>(
        overview->GetTransponderFirmwareUpgradeController());
    if (!controller) {
        qCWarning(LogCategoryGeneral) << "Called controller not from VistrelTimerFirmwareUpgradeController";
        return;
    }
    // The bar is made while the report that asked for it is being delivered, so it would never
    // hear that report itself: it starts from the count the overview last heard.
    m_count = overview->OutdatedTransponderCount();
    connect(this, &FirmwareUpdateNotifierInfoBar::UpgradeButtonClicked, controller,
        &VistrelTimerFirmwareUpgradeController::OnUpgradeButtonClicked);
    // The signal carries an int and the slot takes an unsigned, so a negative count becomes 0
    // here; -1 would otherwise turn into a huge number and keep the bar up.
    connect(controller, &VistrelTimerFirmwareUpgradeControllerInterface::FoundOutdatedVistrels, this,
        [this](int count) { OnFoundOutdatedVistrels(unsigned(qMax(count, 0))); });
    connect(controller, &VistrelTimerFirmwareUpgradeController::Completed, this, &InfoBar::Hide);
    connect(controller, &VistrelTimerFirmwareUpgradeController::Completed, this, &InfoBar::CleanUp);
}

void TransponderFirmwareNotifierInfoBar::OnFoundOutdatedVistrels(unsigned count)
{
    // The count set in the constructor matters here too: a bar built with 3 ignores a first report
    // of 3.
    if (count == m_count) {
        return;
    }
    m_count = count;
    UpdateState();
}

// The argument is ignored, as m_count is the only source of the number. The call names the base
// class because a plain call would recurse into this override.
void TransponderFirmwareNotifierInfoBar::UpdateState(const QVariantList&)
{
    if (m_count > 0) {
        FirmwareUpdateNotifierInfoBar::UpdateState({ QVariant::fromValue(m_count) });
    } else {
        Hide();
    }
}

void TransponderFirmwareNotifierInfoBar::OnLanguageChanged()
{
    // Unlike in UpdateState(), a count of zero does not hide the bar here.
    FirmwareUpdateNotifierInfoBar::OnLanguageChanged();
    if (m_count > 0) {
        FirmwareUpdateNotifierInfoBar::UpdateState({ QVariant::fromValue(m_count) });
    }
}
