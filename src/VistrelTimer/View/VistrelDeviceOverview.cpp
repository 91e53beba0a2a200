/*
 * Builds the timer screen and swaps its middle area between a help panel and a tile grid as the
 * cradle comes and goes. The constructor connects the scanner's signals, then moves the scanner to
 * its own thread, so what it emits there is queued to the slots here. m_grid and m_lostPanel
 * double as the connection state: each is deleted before the other is made. For a logged-in
 * Salesforce account a connection also builds the firmware controllers, whose signals open the
 * dialogs, and an accepted dialog starts the upload. Teardown ends the product-manager connector
 * before the scanner it listens to.
 */
#include "VistrelTimer/View/VistrelDeviceOverview.h"

#include "VistrelTimer/View/TimerViewResources.h"
#include "VistrelTimer/View/UpdateFirmwareDialog.h"
#include "VistrelTimer/View/VistrelDiscoveredDevices.h"
#include "VistrelTimer/View/VistrelHelpPanels.h"
#include "VistrelTimer/View/VistrelMaxTransponderDialog.h"
#include "VistrelTimer/View/VistrelTimerOfflineBanner.h"
#include "VistrelTimer/ProductManagerConnector.h"
#include "VistrelTimer/VistrelCradleController.h"
#include "VistrelTimer/VistrelCradleUpgrade.h"
#include "VistrelTimer/VistrelTimerFactory.h"
#include "VistrelTimer/VistrelTransponderUpgrade.h"
#include "core/FactoryInterface.h"
#include "core/FileInterface.h"
#include "core/LogCategories.h"
#include "core/TimerInterface.h"
#include "core/Paths.h"
#include "gui/Translate.h"
#include "network/AccountModelInterface.h"
#include "network/BackOfficeInterface.h"
#include "network/DownloadTarget.h"
#include "network/FirmwareDownloadController.h"
#include "network/FirmwareTargets.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {
const QString kLabelStyle = QStringLiteral("font-family: Tahoma;font-size: 22px;font-weight: bold;font-style: "
                                           "normal;line-height: normal;text-align: center;color: %1;;");
const QString kGrey = QStringLiteral("rgb(141, 146, 148)");
const QString kDark = QStringLiteral("rgb(27, 37, 41)");
const QString kBlue = QStringLiteral("rgb(25, 136, 198)");
const QString kBlueHover = QStringLiteral("rgba(25, 136, 198, 75%)");
}

// The order matters towards the end: the scanner is created and connected, then moved to its
// thread, and only then is the thread started. Neither the grid nor the lost panel exists when the
// constructor returns; the first connect or disconnect report creates one of them.
// FollowServerErrors comes last and creates the suppression timer.
VistrelDeviceOverview::VistrelDeviceOverview(BackOfficeInterface* backOffice, FactoryInterface* factory, QWidget* parent)
    : VistrelMessageHandler(parent)
    , m_timerFactory(new VistrelTimerFactory(factory))
    , m_backOffice(backOffice)
    , m_scanning(new QThread(this))
    , m_factory(factory)
{
    InitTimerViewResources();
    setObjectName(QStringLiteral("VistrelDeviceOverview"));
    resize(414, 184);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#VistrelDeviceOverview\n{\n\tbackground-color: rgb(243, 244, 244);\n}"));
    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 25, 0, 0);
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("frame"));
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    header->setFrameShape(QFrame::NoFrame);
    header->setFrameShadow(QFrame::Plain);
    m_layout->addWidget(header, 0, Qt::AlignTop);
    auto* row = new QHBoxLayout(header);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(5);
    row->setContentsMargins(0, 0, 0, 0);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("tuvoLabel_SelectTransponder"));
    row->addWidget(m_title, 0, Qt::AlignHCenter);
    m_selection = new QLabel(header);
    m_selection->setObjectName(QStringLiteral("tuvoLabel_Selected"));
    m_selection->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_selection->setMouseTracking(true);
    m_selection->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    row->addWidget(m_selection, 0, Qt::AlignHCenter);
    auto* clearFrame = new QFrame(header);
    clearFrame->setObjectName(QStringLiteral("frame_2"));
    auto* clearRow = new QHBoxLayout(clearFrame);
    clearRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    clearRow->setSpacing(5);
    clearRow->setContentsMargins(0, 0, 0, 0);
    m_clear = new QPushButton(clearFrame);
    m_clear->setObjectName(QStringLiteral("tuvoButton_ClearSelection"));
    m_clear->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    clearRow->addWidget(m_clear);
    clearRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(clearFrame);

    m_title->setText(Tr("tuvoLabel_SelectTransponder"));
    SetLabelStyle(m_title, kGrey);
    SetLabelStyle(m_selection, kGrey);
    m_selection->adjustSize();
    m_selection->hide();
    // The label is no button, so its clicks and hover changes are caught in eventFilter instead.
    m_selection->installEventFilter(this);
    m_clear->hide();
    m_clear->setStyleSheet(
        QStringLiteral("QPushButton {qproperty-icon: url(); /* empty image */qproperty-iconSize: 18px 18px; /* space for "
                       "the background image */background-image: url(%1);background-repeat: no-repeat;border:none;height: "
                       "18px;}QPushButton:hover {background-image: url(%2);background-repeat: no-repeat;border:none;}")
            .arg(QStringLiteral(":/close"), QStringLiteral(":/closeHover")));
    m_clear->setIconSize(QSize(18, 18));
    m_clear->adjustSize();
    m_title->adjustSize();

    // The scanner must come without a parent, because Qt refuses to move an object that has one to
    // another thread. That is also why StopScanner deletes it by hand.
    m_scanner = m_timerFactory->CreateDeviceScanner(m_backOffice);
    connect(m_scanner, &DeviceScannerInterface::FoundNewDevice, this, &VistrelDeviceOverview::OnFoundTransponder);
    connect(m_scanner, &DeviceScannerInterface::ConnectedWithDeviceScanner, this,
        &VistrelDeviceOverview::OnCradleConnected);
    connect(m_scanner, &DeviceScannerInterface::LostDeviceScanner, this, &VistrelDeviceOverview::OnCradleDisconnected);

    // The banner is decided once, here: only a Salesforce account that is logged out gets it. Its
    // LoginClicked is passed on as this screen's OnLoggingOut, which is a signal despite its name.
    AccountModelInterface* account = m_backOffice ? m_backOffice->GetAccountModel() : nullptr;
    if (account && account->IsSalesforce() && account->IsLoggedOut()) {
        m_banner = new VistrelTimerOfflineBanner();
        m_layout->addWidget(m_banner);
        m_banner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_banner->show();
        connect(m_banner, &VistrelTimerOfflineBanner::LoginClicked, this, &VistrelDeviceOverview::OnLoggingOut);
        connect(this, &VistrelDeviceOverview::LanguageChanged, m_banner, &VistrelTimerOfflineBanner::OnLanguageChanged);
    }

    // The connections above survive the move. Qt picks direct or queued delivery at each emit, so
    // a signal emitted on the scanning thread is queued and its slot still runs on the thread of
    // the widgets.
    m_scanner->moveToThread(m_scanning);
    m_scanning->setObjectName(QStringLiteral("ScanningThread"));
    m_scanning->start(QThread::InheritPriority);
    CreateProductManagerConnector();

    // The width is measured with 10 and 10 filled in and kept for SetSelectionText. A change from
    // 9 to 10 therefore does not shift the header. The text then starts with both counts at 0.
    m_selection->setText(Tr("tuvoLabel_Selected").arg(10).arg(10));
    m_selection->adjustSize();
    m_selectionWidth = m_selection->width();
    m_selection->setText(Tr("tuvoLabel_Selected").arg(0).arg(0));
    FollowServerErrors(factory);
}

// StopProductManagerConnector must precede StopScanner, as it disconnects from m_scanner, which
// StopScanner deletes and sets to null. The scanner's signals are also cut before the grid and the
// panel go, so no late connect or disconnect report can build a new one during teardown.
VistrelDeviceOverview::~VistrelDeviceOverview()
{
    // The dialog is a child of this widget's parent, not of this widget, so Qt would not delete it
    // along with the overview.
    ClearMaxAllowedDeviceDialog();
    delete m_suppressTimer;
    m_suppressTimer = nullptr;
    StopProductManagerConnector();
    StopScanner();
    delete m_grid;
    m_grid = nullptr;
    delete m_lostPanel;
    m_lostPanel = nullptr;
    delete m_timerFactory;
    DeleteFirmwareControllers();
}

// Ends the scanner in three steps: stop the controller, end its thread, delete the object. Both
// waits are bounded, and a timeout is only logged before the next step runs. With no scanner the
// method does nothing, so a second call is harmless.
void VistrelDeviceOverview::StopScanner()
{
    if (!m_scanner) {
        return;
    }
    // The controller's one bounded shutdown path runs on its own thread, which must still turn
    // its event loop; only then is that thread joined and the controller deleted here.
    disconnect(m_scanner, nullptr, this, nullptr);
    // Only the cradle controller has a Stop; a scanner of another type goes straight to the end of
    // the thread.
    if (auto* cradle = qobject_cast<VistrelCradleController*>(m_scanner)) {
        if (!cradle->Stop()) {
            qCWarning(LogCategoryCradle) << "Cradle controller did not stop in time";
        }
    }
    m_scanning->quit();
    if (!m_scanning->wait(VistrelCradleController::ThreadJoinTimeoutMs)) {
        qCWarning(LogCategoryCradle) << "Scanning thread did not end in time";
    }
    delete m_scanner;
    m_scanner = nullptr;
}

// Needs m_scanner to exist, since the connector is built on the scanner's model. A null result
// means that there is no connector, and the screen works on without one.
void VistrelDeviceOverview::CreateProductManagerConnector()
{
    m_productManager
        = ProductManagerConnector::CreateFromSettings(*m_timerFactory, m_scanner->GetDeviceScannerModel());
    if (m_productManager) {
        connect(m_scanner, &DeviceScannerInterface::FoundNewDevice, m_productManager,
            &ProductManagerConnectorInterface::OnFoundNewDevice);
    }
}

void VistrelDeviceOverview::StopProductManagerConnector()
{
    if (!m_productManager) {
        return;
    }
    // m_scanner must still be valid here. Passing null as the sender would not disconnect
    // anything, so this method cannot move behind StopScanner.
    disconnect(m_scanner, nullptr, m_productManager, nullptr);
    delete m_productManager;
    m_productManager = nullptr;
}

void VistrelDeviceOverview::SetLabelStyle(QLabel* label, const QString& colour)
{
    label->setStyleSheet(kLabelStyle.arg(colour));
}

// Fixes the label at the width measured earlier instead of fitting it to the text.
// m_selectionWidth therefore has to be measured before the first call, as the constructor and
// OnLanguageChanged do.
void VistrelDeviceOverview::SetSelectionText(int selected, int connected)
{
    m_selection->setText(Tr("tuvoLabel_Selected").arg(selected).arg(connected));
    m_selection->setFixedWidth(m_selectionWidth);
}

void VistrelDeviceOverview::OnCradleConnected()
{
    if (m_grid) {
        OnCradleDisconnected();
        return;
    }
    Q_EMIT ShowInfoBar(InfoBarTypes::ScannerConnectionRestored);
    m_selection->show();
    SetLabelStyle(m_title, kDark);
    m_title->adjustSize();
    // The panel goes before the grid is made, because both take index 1 of the layout, right below
    // the header, and a null m_lostPanel is what lets OnCradleDisconnected act on the next loss.
    if (m_lostPanel) {
        m_layout->removeWidget(m_lostPanel);
        disconnect(this, &VistrelDeviceOverview::LanguageChanged, m_lostPanel, &VistrelLostCradleConnection::Retranslate);
        delete m_lostPanel;
        m_lostPanel = nullptr;
    }
    // A new grid is made for each connection, so its connections are made here too. The clear
    // button acts on the press and goes straight to the grid; the new count comes back through
    // SelectedDevices to OnUpdateDeviceSelection.
    m_grid = new VistrelDiscoveredDevices(m_scanner, this);
    connect(m_grid, &VistrelDiscoveredDevices::SelectedDevices, this, &VistrelDeviceOverview::OnUpdateDeviceSelection);
    connect(this, &VistrelDeviceOverview::LanguageChanged, m_grid, &VistrelDiscoveredDevices::OnLanguageChanged);
    connect(m_clear, &QPushButton::pressed, m_grid, &VistrelDiscoveredDevices::OnClearSelection);
    m_layout->insertWidget(1, m_grid);
    // The account is asked again at each connection, so a login made since the last one takes
    // effect now. Without a logged-in Salesforce account no new controllers are built.
    AccountModelInterface* account = m_backOffice ? m_backOffice->GetAccountModel() : nullptr;
    if (account && account->IsSalesforce() && account->IsLoggedIn()) {
        CreateFirmwareControllers();
    }
    m_layout->insertWidget(1, m_grid);
    m_grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_grid->show();
}

// Takes the screen back to its state without a cradle: no counts, no clear button, a grey title
// and the help panel in the grid's place. The transponder firmware controller stays; only the
// cradle's is deleted.
void VistrelDeviceOverview::OnCradleDisconnected()
{
    // A panel on screen means that the loss was already handled. Without this return a repeated
    // report would stack a second panel and lose the pointer to the first.
    if (m_lostPanel) {
        return;
    }
    m_selection->hide();
    m_clear->hide();
    SetLabelStyle(m_title, kGrey);
    m_title->adjustSize();
    if (m_grid) {
        m_layout->removeWidget(m_grid);
        disconnect(m_grid, &VistrelDiscoveredDevices::SelectedDevices, this,
            &VistrelDeviceOverview::OnUpdateDeviceSelection);
        disconnect(m_clear, &QPushButton::pressed, m_grid, &VistrelDiscoveredDevices::OnClearSelection);
        delete m_grid;
        m_grid = nullptr;
    }
    Q_EMIT ShowInfoBar(InfoBarTypes::ScannerConnectionLost);
    DeleteCradleFirmwareController();
    m_lostPanel = new VistrelLostCradleConnection(this);
    connect(this, &VistrelDeviceOverview::LanguageChanged, m_lostPanel, &VistrelLostCradleConnection::Retranslate);
    m_layout->insertWidget(1, m_lostPanel);
    m_lostPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_lostPanel->show();
    // With the cradle gone its transponder count no longer holds, so the warning is taken down.
    // Resetting the flag lets the dialog appear again if the next cradle also brings too many
    // transponders.
    ClearMaxAllowedDeviceDialog();
    m_maxDialogRaised = false;
}

// A transponder can only be found through a cradle, so a find while the lost panel is up counts as
// a reconnection. The grid is null whenever the panel exists, so OnCradleConnected takes the path
// that builds a new one. The new grid reads the serials from the model, which is why this one is
// not passed on.
void VistrelDeviceOverview::OnFoundTransponder(SerialNumber_t)
{
    if (m_lostPanel) {
        OnCradleConnected();
    }
}

// With 3 of 12 selected the label turns blue and the clear button appears; with 0 of 12 the label
// is grey and the button hidden. The maximum is checked against the connected count, 12 here,
// whatever the selection is.
void VistrelDeviceOverview::OnUpdateDeviceSelection(const int selected, const int connected)
{
    // Kept so that OnLanguageChanged can write the same counts in the new language without asking
    // the grid.
    m_lastSelected = selected;
    m_lastConnected = connected;
    if (selected != 0) {
        // A click can change the selection while the pointer rests on the label, so the remembered
        // hover state picks the shade.
        SetLabelStyle(m_selection, m_hover ? kBlueHover : kBlue);
        m_clear->show();
    } else {
        SetLabelStyle(m_selection, kGrey);
        m_clear->hide();
    }
    SetSelectionText(selected, connected);
    CheckForMaximumAllowedDevices(connected);
}

// Makes the selection label act like a link: a press clears the selection and hovering lightens
// its blue. It returns false in each case, so the label still handles the event itself.
bool VistrelDeviceOverview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_selection || !m_selection->isEnabled()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (m_grid) {
            m_grid->OnClearSelection();
        }
        break;
    case QEvent::Enter:
        m_hover = true;
        // The clear button is visible only while something is selected, so it serves as the test
        // for that here. With nothing selected the label stays grey under the pointer, but m_hover
        // is still recorded for the next selection.
        if (m_clear->isVisible()) {
            SetLabelStyle(m_selection, kBlueHover);
        }
        break;
    case QEvent::Leave:
        m_hover = false;
        if (m_clear->isVisible()) {
            SetLabelStyle(m_selection, kBlue);
        }
        break;
    default:
        break;
    }
    return false;
}

void VistrelDeviceOverview::OnLanguageChanged()
{
    m_title->setText(Tr("tuvoLabel_SelectTransponder"));
    m_title->adjustSize();
    // SetSelectionText fixed the label's width, and adjustSize cannot go beyond a widget's limits.
    // A label fixed at 120 pixels would stay at 120 even if the new language needed 150, so the
    // limits are lifted before measuring.
    m_selection->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_selection->setMinimumSize(0, 0);
    m_selection->setText(Tr("tuvoLabel_Selected").arg(10).arg(10));
    m_selection->adjustSize();
    m_selectionWidth = m_selection->width();
    SetSelectionText(m_lastSelected, m_lastConnected);
    // Sent on to the banner, the lost panel and the grid, which connect to it when they are
    // created.
    Q_EMIT LanguageChanged();
}

VistrelTimerFirmwareUpgradeControllerInterface* VistrelDeviceOverview::GetCradleFirmwareUpgradeController() const
{
    return m_cradleFirmware;
}

VistrelTimerFirmwareUpgradeControllerInterface*
VistrelDeviceOverview::GetTransponderFirmwareUpgradeController() const
{
    return m_transponderFirmware;
}

UpdateFirmwareDialog* VistrelDeviceOverview::CradleFirmwareDialog() const { return m_cradleDialog; }

UpdateFirmwareDialog* VistrelDeviceOverview::TransponderFirmwareDialog() const { return m_transponderDialog; }

// Builds both upgrade controllers with a download controller for each, and replaces those of an
// earlier connection. The downloads report the latest version to the upgrade controllers, whose
// signals lead back here to open a dialog or show a bar. It needs a live m_scanner.
void VistrelDeviceOverview::CreateFirmwareControllers()
{
    VistrelTimerFirmwareUpgradeControllerInterface* transponders
        = m_timerFactory->CreateFirmwareUpgradeController(m_scanner);
    // The dialog signal belongs to the concrete class, not to the interface. If the factory
    // returns another type the cast is null and that connection is left out, while the interface
    // signals below are still connected.
    if (auto* controller = qobject_cast<VistrelTimerFirmwareUpgradeController*>(transponders)) {
        connect(controller, &VistrelTimerFirmwareUpgradeController::ShowUpdateFirmwareDialog, this,
            [this](int count, QString current, QString available) {
                // The signal carries an int and the slot takes an unsigned. Without the lower
                // bound a count of -1 would turn into 4294967295; with it the slot gets 0.
                OnShowStartUpdateFirmwareDialog(unsigned(qMax(count, 0)), current, available);
            });
    }
    // Deleting the old controller also drops its connections, so a reconnection does not deliver
    // each report twice. A dialog still open on the old controller closes with it.
    delete m_transponderFirmware;
    m_transponderFirmware = transponders;
    delete m_transponderDownload;
    m_transponderDownload
        = new FirmwareDownloadController(new DownloadTarget(new VistrelTimerTransponderTarget), m_factory);
    if (m_transponderFirmware) {
        connect(m_transponderFirmware, &VistrelTimerFirmwareUpgradeControllerInterface::FoundOutdatedVistrels,
            this, [this](int count) { OnFoundOutdatedVistrels(unsigned(qMax(count, 0))); });
        connect(m_transponderDownload, &FirmwareDownloadController::LatestFirmwareAvailable,
            m_transponderFirmware,
            &VistrelTimerFirmwareUpgradeControllerInterface::SetLatestAvailableFirmwareVersion);
    }

    VistrelTimerFirmwareUpgradeControllerInterface* cradleFirmware
        = m_timerFactory->CreateCradleFirmwareUpgradeController(m_scanner);
    if (auto* controller = qobject_cast<CradleFirmwareUpgradeController*>(cradleFirmware)) {
        connect(controller, &CradleFirmwareUpgradeController::NotifyUpdateAvailable, this,
            &VistrelDeviceOverview::OnShowStartCradleUpdateFirmwareDialog);
    }
    delete m_cradleFirmware;
    m_cradleFirmware = cradleFirmware;
    delete m_cradleDownload;
    m_cradleDownload
        = new FirmwareDownloadController(new DownloadTarget(new VistrelTimerCommunicatorTarget), m_factory);
    if (m_cradleFirmware) {
        connect(m_cradleDownload, &FirmwareDownloadController::LatestFirmwareAvailable, m_cradleFirmware,
            &VistrelTimerFirmwareUpgradeControllerInterface::SetLatestAvailableFirmwareVersion);
    }
}

void VistrelDeviceOverview::DeleteCradleFirmwareController()
{
    // Its dialog closes with it (it follows the controller's destruction).
    delete m_cradleFirmware;
    // The null is needed by later code: StartCradleFirmwareUpgrade tests it, the getter hands it
    // out, and the next CreateFirmwareControllers deletes this pointer again, which does nothing
    // on null.
    m_cradleFirmware = nullptr;
}

// Used by the destructor only. A cradle loss calls just DeleteCradleFirmwareController, so the
// downloads and the transponder controller last until the next connection replaces them.
void VistrelDeviceOverview::DeleteFirmwareControllers()
{
    delete m_cradleDownload;
    m_cradleDownload = nullptr;
    delete m_transponderDownload;
    m_transponderDownload = nullptr;
    DeleteCradleFirmwareController();
    delete m_transponderFirmware;
    m_transponderFirmware = nullptr;
}

// Goes two levels up if it can, so the dialog belongs to the widget around this screen's parent.
// With only one level it returns the parent, and without a parent null, which makes the dialog a
// top-level window.
QWidget* VistrelDeviceOverview::FirmwareDialogParent()
{
    QWidget* parent = parentWidget();
    if (parent && parent->parentWidget()) {
        return parent->parentWidget();
    }
    return parent;
}

void VistrelDeviceOverview::OnFoundOutdatedVistrels(unsigned count)
{
    // Stored before the signal is emitted, so a bar that asks OutdatedTransponderCount while it is
    // being shown gets the new number. Zero is stored as well.
    m_outdatedTransponders = count;
    // With none outdated there is nothing to offer; a bar already shown hides itself on the same
    // report, and a request now would only make a hidden bar take the message area's place.
    if (count > 0) {
        Q_EMIT ShowInfoBar(InfoBarTypes::TransponderFirmwareAvailable);
    }
}

void VistrelDeviceOverview::OnShowStartCradleUpdateFirmwareDialog(QString current, QString available)
{
    // The bar is requested ahead of the check for an open dialog, so a repeated report asks for it
    // again even when the dialog is only raised.
    Q_EMIT ShowInfoBar(InfoBarTypes::CradleFirmwareAvailable);
    // A dialog that was closed is only waiting to be deleted.
    if (m_cradleDialog && m_cradleDialog->isVisible()) {
        // One dialog drives one upload; a second would only stack on top of it.
        m_cradleDialog->raise();
        return;
    }
    auto* dialog
        = new CradleFirmwareUpdateDialog(current, available, m_cradleFirmware, FirmwareDialogParent());
    // Closing hides the dialog at once and deletes it later from the event loop. Until then the
    // QPointer is not null, so the check above also asks whether the dialog is visible.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The direct connection runs the start inside the dialog's Accepted signal, so StartUpgrade
    // has returned before the emit does.
    connect(dialog, &UpdateFirmwareDialog::Accepted, this, &VistrelDeviceOverview::StartCradleFirmwareUpgrade,
        Qt::DirectConnection);
    m_cradleDialog = dialog;
    dialog->show();
}

// Opens the transponder dialog, or raises the one already open. It asks for no bar, unlike the
// cradle's counterpart; that request comes from OnFoundOutdatedVistrels. The dialog is bound to
// the current m_transponderFirmware and closes if a reconnection replaces that controller.
void VistrelDeviceOverview::OnShowStartUpdateFirmwareDialog(
    unsigned count, QString current, QString available)
{
    if (m_transponderDialog && m_transponderDialog->isVisible()) {
        m_transponderDialog->raise();
        return;
    }
    auto* dialog = new TransponderFirmwareUpdateDialog(
        int(count), current, available, m_transponderFirmware, FirmwareDialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &UpdateFirmwareDialog::Accepted, this,
        &VistrelDeviceOverview::StartTransponderFirmwareUpgrade, Qt::DirectConnection);
    // Completed ends the mode that StartTransponderFirmwareUpgrade switches on. Both casts must
    // succeed, because the signal and the slot exist only on the concrete classes.
    auto* cradle = qobject_cast<VistrelCradleController*>(m_scanner);
    auto* controller = qobject_cast<VistrelTimerFirmwareUpgradeController*>(m_transponderFirmware);
    if (cradle && controller) {
        // Once per controller: every dialog opened on it would otherwise add one more.
        connect(controller, &VistrelTimerFirmwareUpgradeController::Completed, cradle,
            &VistrelCradleController::DeactivateTransponderFirmwareMode, Qt::UniqueConnection);
    }
    m_transponderDialog = dialog;
    dialog->show();
}

// Runs when the cradle dialog is accepted. The controller can be null after a cradle loss, and
// then nothing starts.
void VistrelDeviceOverview::StartCradleFirmwareUpgrade()
{
    if (!m_cradleFirmware || !m_cradleDownload) {
        return;
    }
    const QString path = AppDirFile(m_cradleDownload->GetFileName());
    qCDebug(LogCategoryGeneral) << "FirmwareFile:" << path;
    // The file object lives only until this method returns. StartUpgrade gets a plain pointer to
    // it and must not keep that pointer for later.
    std::unique_ptr<FileInterface> file(m_factory->CreateFile(path));
    m_cradleFirmware->StartUpgrade(file.get());
}

void VistrelDeviceOverview::StartTransponderFirmwareUpgrade()
{
    if (!m_transponderFirmware || !m_transponderDownload) {
        return;
    }
    // The mode is switched on before the upload is started, and the controller's Completed signal
    // switches it off again. The early return above keeps the mode off when there is nothing to
    // upload with.
    if (auto* cradle = qobject_cast<VistrelCradleController*>(m_scanner)) {
        cradle->ActivateTransponderFirmwareMode();
    }
    const QString path = AppDirFile(m_transponderDownload->GetFileName());
    qCDebug(LogCategoryGeneral) << "FirmwareFile:" << path;
    std::unique_ptr<FileInterface> file(m_factory->CreateFile(path));
    m_transponderFirmware->StartUpgrade(file.get());
}
