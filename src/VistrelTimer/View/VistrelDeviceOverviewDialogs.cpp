// The overview's dialogs: the maximum-transponders rule, the server errors of the partner's
// session and the view settings.
#include "VistrelTimer/View/VistrelDeviceOverview.h"

#include "VistrelTimer/View/VistrelDiscoveredDevices.h"
#include "VistrelTimer/View/VistrelMaxTransponderDialog.h"
#include "VistrelTimer/View/VistrelServerErrorDialog.h"
#include "VistrelTimer/View/VistrelViewSettings.h"
#include "core/FactoryInterface.h"
#include "core/SettingKeys.h"
#include "core/Timer.h"
#include "network/AccountModelInterface.h"
#include "network/BackOfficeInterface.h"
#include "network/SalesforceTokenExchange.h"

namespace {
// At most one server error dialog in this time.
constexpr int kServerErrorSuppressionMs = 10000;
}

void VistrelDeviceOverview::FollowServerErrors(FactoryInterface* factory)
{
    // The timer is created before the account is checked, because OnShowServerErrorDialog can also
    // be called through the base type and uses the timer without a test.
    m_suppressTimer = factory ? factory->CreateTimer(this) : new Timer(this);
    connect(m_suppressTimer, &TimerInterface::TimeOut, this, &VistrelDeviceOverview::OnSuppressDialogTimeout);
    m_suppressTimer->SetSingleShot(true);
    m_suppressTimer->SetInterval(kServerErrorSuppressionMs);

    AccountModelInterface* account = m_backOffice ? m_backOffice->GetAccountModel() : nullptr;
    if (!account || !account->IsSalesforce() || !account->IsLoggedIn()) {
        return;
    }
    if (SalesforceTokenExchange* exchange = m_backOffice->GetTokenExchange()) {
        connect(exchange, &SalesforceTokenExchange::ShowErrorDialog, this,
            &VistrelDeviceOverview::OnShowServerErrorDialog);
    }
}

// With a maximum of 10, an 11th transponder raises the dialog once. If the user closes it, a 12th
// does not bring it back, since the flag is still set. At 10 the flag is reset, and the next 11th
// raises it again.
void VistrelDeviceOverview::CheckForMaximumAllowedDevices(int connected)
{
    const int maximum = ReadSetting(SettingKeys::VistrelTimerMaxVistrels).toInt();
    if (connected > maximum) {
        if (!m_maxDialog && !m_maxDialogRaised) {
            m_maxDialogRaised = true;
            m_maxDialog
                = new VistrelMaxTransponderDialog(static_cast<unsigned>(qMax(maximum, 0)), parentWidget());
            m_maxDialog->show();
        }
        return;
    }
    m_maxDialogRaised = false;
    ClearMaxAllowedDeviceDialog();
}

void VistrelDeviceOverview::ClearMaxAllowedDeviceDialog()
{
    if (!m_maxDialog) {
        return;
    }
    m_maxDialog->hide();
    delete m_maxDialog.data();
    m_maxDialog = nullptr;
}

// The first error opens a dialog and starts the 10-second timer. Errors within that time are
// dropped and do not extend it, because the timer is started only along with a dialog.
void VistrelDeviceOverview::OnShowServerErrorDialog(const QString&)
{
    if (m_suppressErrorDialogs) {
        return;
    }
    m_suppressTimer->Start();
    m_suppressErrorDialogs = true;
    auto* dialog = new VistrelServerErrorDialog(parentWidget());
    dialog->show();
}

void VistrelDeviceOverview::OnSuppressDialogTimeout() { m_suppressErrorDialogs = false; }

void VistrelDeviceOverview::OnConfigurePressed()
{
    auto* settings = new VistrelViewSettings(parentWidget());
    // The tiles are refreshed when the settings widget is destroyed, not when it is hidden. By
    // then the grid may be gone after a cradle loss, hence the test in OnSettingsClosed.
    connect(settings, SIGNAL(destroyed()), this, SLOT(OnSettingsClosed()));
    settings->show();
}

void VistrelDeviceOverview::OnSettingsClosed()
{
    if (m_grid) {
        m_grid->RefreshTiles();
    }
}
