/*
 * Offers a firmware upgrade and shows its progress and its result in one dialog. A subclass fills
 * in the text lines and calls SetupTexts; a click on the upgrade button then calls ShowProgress
 * and emits Accepted, the controller's UpdateProgress signal drives the bar, and its closing
 * signal leads through the subclass to ShowResult. The upgrade button and the progress bar take
 * turns in one place of the button row, and m_state decides which signals and keys still count.
 * After a failure the same button starts another round, after a success it closes the dialog.
 */
#include "VistrelTimer/View/UpdateFirmwareDialog.h"

#include "VistrelTimer/VistrelCradleUpgrade.h"
#include "VistrelTimer/VistrelTimerFirmwareUpgradeInterface.h"
#include "VistrelTimer/VistrelTransponderUpgrade.h"
#include "core/LogCategories.h"
#include "gui/PixmapLoaders.h"
#include "gui/Translate.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

namespace {
const QString kDialogButtonStyle = QStringLiteral(
    "QPushButton{ \nheight: 47px;\nborder-radius: 5px;\nbackground-color: #ffffff;\nborder: solid 2px "
    "#1988c6;\nfont-family: Tahoma;\nfont-size: 15px;\nfont-weight: bold;\nfont-style: normal;\nline-height: "
    "normal;\ntext-align: center;\ncolor: #1988c6;\npadding-left:10px;\npadding-right:10px;\n}\nQPushButton:"
    "disabled{background-color:#B2DDEB;}\nQPushButton:hover{background-color:#B2DDEB;}\nQPushButton:pressed{"
    "background-color:#000000;}");
const QString kHeaderStyle = QStringLiteral(
    "QLabel {  font-family: Tahoma;  font-size: 22px;  font-weight: bold;  font-style: normal;  "
    "line-height: normal;  color: #1b2529;}");
const QString kGreyLineStyle = QStringLiteral(
    "QLabel {  font-family: Tahoma;  font-size: 15px;  font-weight: normal;  font-style: normal;  "
    "line-height: 1.47;  color: #8d9294;}");
// The places are the text colour, the chunk colour and the two left corner radii;
// OnUpdatedProgress fills them in that order.
const QString kProgressStyle = QStringLiteral(
    "QProgressBar{border: 1px transparent;border-radius: 15px;background-color: #f3f4f4;text-align: "
    "center;font-family: Tahoma;font-size: 15px;font-weight: bold;line-height: 1.47;color: "
    "%1;}QProgressBar::chunk{background-color: %2;border-top-left-radius: %3px;border-bottom-left-radius: "
    "%4px;}");
// The one place is the background colour. The placeholder, the icon and the text all get it, so
// that they read as one band.
const QString kResultStyle = QStringLiteral(
    "QLabel {font-family: Tahoma;font-size: 22px;font-weight: bold;font-style: normal;line-height: "
    "normal;text-align: center;color: black;background-color: %1;border-radius: 0px;}");
const QString kLayoutWarning = QStringLiteral(
    "Unable to show the dialog properly, cannot convert WindowFrame to the correct layout. ");
}

// Builds the widgets but sets no texts and puts no button in the row. That is left to SetupTexts,
// which each subclass constructor calls once its own members are set.
UpdateFirmwareDialog::UpdateFirmwareDialog(QString current, QString available,
    VistrelTimerFirmwareUpgradeControllerInterface* controller, QWidget* parent)
    : VistrelGenericDialog(parent)
    , m_currentVersion(std::move(current))
    , m_availableVersion(std::move(available))
    , m_controller(controller)
{
    resize(480, 246);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    setMinimumWidth(480);
    setFocusPolicy(Qt::StrongFocus);

    // Children of the frame from the start: moving them between its layouts must not re-parent
    // (and so hide) them.
    QWidget* frame = WindowFrame() ? WindowFrame() : this;
    m_resultPanel = new QWidget(frame);
    m_resultPanel->setObjectName(QStringLiteral("Widget"));
    m_resultPanel->setGeometry(0, 0, 665, 102);
    m_resultPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_resultPanel->setMinimumWidth(665);
    m_resultPanel->hide();
    auto* resultGrid = new QGridLayout(m_resultPanel);
    resultGrid->setObjectName(QStringLiteral("GridLayout"));
    resultGrid->setSpacing(0);
    resultGrid->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new QLabel(m_resultPanel);
    m_placeholder->setObjectName(QStringLiteral("Placeholder"));
    m_placeholder->setFixedWidth(22);
    resultGrid->addWidget(m_placeholder, 0, 0);
    m_icon = new QLabel(m_resultPanel);
    m_icon->setObjectName(QStringLiteral("Icon"));
    resultGrid->addWidget(m_icon, 0, 1);
    m_resultLabel = new QLabel(m_resultPanel);
    m_resultLabel->setObjectName(QStringLiteral("TextLabel"));
    m_resultLabel->setMargin(20);
    m_resultLabel->setWordWrap(true);
    m_resultLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    resultGrid->addWidget(m_resultLabel, 0, 2);
    auto* resultRow = new QHBoxLayout();
    resultRow->setObjectName(QStringLiteral("horizontalLayout"));
    resultRow->setSpacing(9);
    resultGrid->addLayout(resultRow, 1, 2);

    m_progressBar = new QProgressBar(frame);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    m_progressBar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_progressBar->hide();
    m_upgradeButton = new QPushButton(frame);
    m_upgradeButton->setObjectName(QStringLiteral("UpgradeButton"));
    m_upgradeButton->setStyleSheet(kDialogButtonStyle);
    m_cancelButton = new QPushButton(frame);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    m_cancelButton->setStyleSheet(kDialogButtonStyle);

    if (m_controller) {
        connect(m_controller, &VistrelTimerFirmwareUpgradeControllerInterface::UpdateProgress, this,
            &UpdateFirmwareDialog::OnUpdatedProgress);
        connect(this, &UpdateFirmwareDialog::Rejected, m_controller,
            &VistrelTimerFirmwareUpgradeControllerInterface::OnCancel);
        // The controller goes with its cradle; so does what was offered through it.
        connect(m_controller, &QObject::destroyed, this, &QWidget::close);
    } else {
        qCWarning(LogCategoryDialog) << "Firmware dialog opened without an upgrade controller";
        m_upgradeButton->setEnabled(false);
    }
    connect(m_upgradeButton, &QPushButton::clicked, this, &UpdateFirmwareDialog::OnUpgradeClicked);
    // Slots run in the order they were connected, so Rejected is emitted before the dialog closes.
    // OnCancel, which ShowProgress connects later, runs after both.
    connect(m_cancelButton, &QPushButton::clicked, this, &UpdateFirmwareDialog::Rejected);
    connect(m_cancelButton, &QPushButton::clicked, this, &QWidget::close);
}

UpdateFirmwareDialog::~UpdateFirmwareDialog() = default;

// Null when there is no frame or its layout is not a grid; callers check for it and then leave the
// grid alone.
QGridLayout* UpdateFirmwareDialog::FrameGrid() const
{
    return WindowFrame() ? qobject_cast<QGridLayout*>(WindowFrame()->layout()) : nullptr;
}

QHBoxLayout* UpdateFirmwareDialog::ButtonRow() const { return ButtonLayout(); }

// Puts the dialog into its prompt layout and can be run again: ShowProgress calls it to get back
// from a failed result, so it takes the result panel out of the grid and shows the content and
// Cancel again. The version, duration and keep-connected lines must be set before the call.
void UpdateFirmwareDialog::SetupTexts()
{
    if (QLabel* header = Header()) {
        header->setText(Tr("tuvoLabel_UpgradeFirmware"));
        header->setStyleSheet(kHeaderStyle);
        header->adjustSize();
    }
    if (QLabel* image = HeaderImage()) {
        image->hide();
    }
    // Replaces the minimum width of 480 from the constructor; 665 is also the minimum width of the
    // result panel.
    setMinimumSize(665, 282);
    if (QGridLayout* labels = LabelsLayout()) {
        labels->setContentsMargins(0, m_margins.top, 0, m_margins.bottom);
    }
    m_resultPanel->hide();
    if (QGridLayout* grid = FrameGrid()) {
        grid->removeWidget(m_resultPanel);
    }
    if (QLabel* line = ContentLine(1)) {
        line->setText(m_versionLine);
        line->setWordWrap(true);
        line->adjustSize();
        line->show();
    }
    if (QLabel* line = ContentLine(2)) {
        line->setText(Tr("tuvoLabel_RecommendUpgrading").arg(m_availableVersion));
        QFont font = line->font();
        font.setWeight(QFont::Bold);
        line->setFont(font);
        line->setWordWrap(true);
        line->adjustSize();
        line->show();
    }
    const QString lines[] = { m_durationLine, m_keepConnectedLine };
    for (int i = 0; i < 2; ++i) {
        if (QLabel* line = ContentLine(3 + i)) {
            line->setText(lines[i]);
            line->setStyleSheet(kGreyLineStyle);
            line->setWordWrap(true);
            line->show();
        }
    }
    // The inherited button's style wins when there is such a button; otherwise the style from the
    // constructor stays.
    if (Button()) {
        m_upgradeButton->setStyleSheet(Button()->styleSheet());
    }
    m_upgradeButton->setText(Tr("tuvoButton_UpgradeFirmware"));
    m_cancelButton->setText(Tr("tuvoButton_Cancel"));
    if (QHBoxLayout* row = ButtonRow()) {
        // The bar may hold the upgrade button's place, so both are looked up; testing the button
        // alone could put the two side by side.
        if (row->indexOf(m_upgradeButton) < 0 && row->indexOf(m_progressBar) < 0) {
            row->insertWidget(0, m_upgradeButton);
        }
        if (row->indexOf(m_cancelButton) < 0) {
            row->insertWidget(1, m_cancelButton);
        }
        row->setSpacing(9);
    }
    m_cancelButton->show();
    if (QPushButton* ok = Button()) {
        ok->hide();
    }
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->hide();
    if (QWidget* content = ContentStackedWidget()) {
        content->show();
    }
    adjustSize();
}

// What the click does depends on the last result. After a success m_closeOnUpgrade is set and the
// button only closes; at the prompt or after a failure it starts a round.
void UpdateFirmwareDialog::OnUpgradeClicked()
{
    if (m_closeOnUpgrade) {
        close();
        return;
    }
    if (!m_controller) {
        close();
        return;
    }
    // The state has to be PROGRESS before Accepted goes out: the completion handlers ignore a
    // result in any other state, even one that arrives during the emit.
    ShowProgress();
    Q_EMIT Accepted();
}

void UpdateFirmwareDialog::ShowProgress()
{
    SetupTexts();
    m_state = PROGRESS;
    // The bar gets the button's size so that the row keeps its shape when they swap. A fixed size
    // also keeps the later adjustSize calls from changing it.
    m_progressBar->setFixedSize(m_upgradeButton->size());
    m_upgradeButton->setEnabled(false);
    m_progressBar->setFormat(Tr("tuvoLabel_Upgrading").arg(0));
    m_progressBar->adjustSize();
    m_progressBar->show();
    m_upgradeButton->hide();
    OnUpdatedProgress(0);
    if (QHBoxLayout* row = ButtonRow()) {
        // The index is read before the button is removed, so the bar goes in at the same position,
        // left of Cancel.
        const int at = row->indexOf(m_upgradeButton);
        if (at >= 0) {
            row->removeWidget(m_upgradeButton);
            row->insertWidget(at, m_progressBar);
        }
    }
    // ShowProgress runs again on each retry. Without the unique connection, OnCancel would be
    // called once more per click after every round.
    connect(
        m_cancelButton, &QPushButton::clicked, this, &UpdateFirmwareDialog::OnCancel, Qt::UniqueConnection);
}

void UpdateFirmwareDialog::OnUpdatedProgress(quint8 percent)
{
    // The left corners of the chunk grow with the percentage up to the bar's own radius of 15: 4
    // percent gives 4 px, 40 percent gives 15 px. A full radius from the start would not suit a
    // chunk only a few pixels wide.
    const int radius = qMin(int(percent), 15);
    // The two-string arg fills both colours in one pass; each single arg then takes the lowest
    // place left, %3 and after it %4.
    m_progressBar->setStyleSheet(
        kProgressStyle.arg(QStringLiteral("#1b2529"), QStringLiteral("#9ecc63")).arg(radius).arg(radius));
    m_progressBar->setFormat(Tr("tuvoLabel_Upgrading").arg(percent));
    m_progressBar->setValue(percent);
    m_progressBar->adjustSize();
}

// Undoes the swap made by ShowProgress, so that a dialog shown again offers the upgrade button and
// not a stopped bar.
void UpdateFirmwareDialog::OnCancel()
{
    m_upgradeButton->setEnabled(true);
    m_upgradeButton->show();
    m_progressBar->hide();
    if (QHBoxLayout* row = ButtonRow()) {
        const int at = row->indexOf(m_progressBar);
        if (at >= 0) {
            row->removeWidget(m_progressBar);
            row->insertWidget(at, m_upgradeButton);
        }
    }
    // Leaving PROGRESS also makes the completion handlers drop a result that arrives after the
    // cancel.
    m_state = PROMPT;
}

// The key does nothing during an upgrade, so only the Cancel button can stop one. After a success
// it closes directly, because a click on Cancel would emit Rejected and reach the controller's
// OnCancel. At the prompt and after a failure it acts as Cancel.
void UpdateFirmwareDialog::OnCloseKeyPressed()
{
    if (m_state == PROGRESS) {
        return;
    }
    if (m_state == RESULT && m_closeOnUpgrade) {
        close();
        return;
    }
    m_cancelButton->click();
}

// Swaps the content for the coloured result panel and the progress bar for the upgrade button. The
// caller must set m_resultText and m_resultButtonText first, as both are read here.
void UpdateFirmwareDialog::ShowResult(bool ok)
{
    QGridLayout* grid = FrameGrid();
    QWidget* content = ContentStackedWidget();
    if (grid && content) {
        int rows = 0;
        int columns = 0;
        const int index = grid->indexOf(content);
        // getItemPosition needs a valid index. When the content is not in the grid, m_row keeps
        // the value it had.
        if (index >= 0) {
            grid->getItemPosition(index, &m_row, &m_column, &rows, &columns);
        }
    } else {
        qCWarning(LogCategoryDialog) << kLayoutWarning << Q_FUNC_INFO;
    }
    if (content) {
        content->hide();
    }
    const QString colour = ok ? QStringLiteral("#9ecc63") : QStringLiteral("#f6af01");
    for (QLabel* label : { m_resultLabel, m_placeholder, m_icon }) {
        label->setStyleSheet(kResultStyle.arg(colour));
    }
    m_icon->setPixmap(ok ? RenderSvgPixmap(QSize(31, 23), QStringLiteral(":/ok_black_outline"))
                         : RenderSvgPixmap(QSize(30, 30), QStringLiteral(":/error_black_outline")));
    QPushButton* okButton = Button();
    // Gives the button its next meaning, which OnUpgradeClicked and OnCloseKeyPressed read: close
    // after a success, try again after a failure.
    m_closeOnUpgrade = ok;
    m_upgradeButton->setText(m_resultButtonText);
    if (okButton) {
        okButton->hide();
    }
    // After a success there is nothing left to cancel and the upgrade button closes the dialog.
    // After a failure Cancel stays as the way out without a retry.
    if (ok) {
        m_cancelButton->hide();
    }
    m_resultLabel->setText(m_resultText);
    if (QHBoxLayout* row = ButtonRow()) {
        const int at = row->indexOf(m_progressBar);
        if (at >= 0) {
            row->removeWidget(m_progressBar);
            row->insertWidget(at, m_upgradeButton);
        }
    }
    m_upgradeButton->adjustSize();
    m_upgradeButton->show();
    m_upgradeButton->setEnabled(true);
    m_icon->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_resultLabel->adjustSize();
    m_resultLabel->show();
    m_icon->show();
    if (grid) {
        // A hidden widget keeps its size, so the content's height can still be read here. The
        // panel takes it over and the dialog does not jump.
        m_resultPanel->setFixedHeight(content ? content->height() : m_resultPanel->height());
        // The panel takes the content's row but starts at column 0 and spans the full width: in a
        // grid of three columns with the content in row 1, it covers columns 0 to 2 of row 1.
        grid->addWidget(m_resultPanel, m_row, 0, 1, grid->columnCount());
    } else {
        qCWarning(LogCategoryDialog) << kLayoutWarning << Q_FUNC_INFO;
    }
    m_resultPanel->show();
    m_progressBar->hide();
    m_state = RESULT;
    // Hiding and showing widgets changes the size the dialog needs, so it is adjusted before the
    // dialog is centred.
    adjustSize();
    VistrelGenericDialog::OnShowing();
    BaseDialog::CenterOnParent(this);
}

CradleFirmwareUpdateDialog::CradleFirmwareUpdateDialog(QString current, QString available,
    VistrelTimerFirmwareUpgradeControllerInterface* controller, QWidget* parent)
    : UpdateFirmwareDialog(std::move(current), std::move(available), controller, parent)
{
    // The cast gives null for no controller or one of another kind; the prompt is still set up,
    // but no result handler is connected.
    if (auto* cradle = qobject_cast<CradleFirmwareUpgradeController*>(controller)) {
        connect(cradle, &CradleFirmwareUpgradeController::Completed, this,
            &CradleFirmwareUpdateDialog::OnCompleted);
        // A failed run must end the progress view: its Cancel would only hide what went wrong.
        connect(cradle, &VistrelTimerFirmwareUpgradeControllerInterface::Failed, this,
            &CradleFirmwareUpdateDialog::OnFailed);
    }
    CradleFirmwareUpdateDialog::SetupTexts();
}

// The three lines are set before the base version runs, because that copies them into the labels.
void CradleFirmwareUpdateDialog::SetupTexts()
{
    m_versionLine = Tr("tuvoLabel_CradleRunningOutdatedFirmware").arg(m_currentVersion);
    m_durationLine = Tr("tuvoLabel_UpgradeDuration").arg(1);
    m_keepConnectedLine = Tr("tuvoLabel_KeepCommunicatorConnected");
    UpdateFirmwareDialog::SetupTexts();
}

// A result counts only during PROGRESS, so one that arrives after a cancel does not replace the
// prompt.
void CradleFirmwareUpdateDialog::OnCompleted()
{
    if (State() != PROGRESS) {
        return;
    }
    m_resultText = Tr("tuvoLabel_CradleFinishedUpgrading");
    m_resultButtonText = Tr("tuvoLabel_Close");
    ShowResult(true);
}

// ShowResult(false) leaves the upgrade button as a retry: its click goes through ShowProgress and
// emits Accepted again.
void CradleFirmwareUpdateDialog::OnFailed()
{
    if (State() != PROGRESS) {
        return;
    }
    m_resultText = Tr("tuvoLabel_CradleFinishedUpgradingFailed");
    m_resultButtonText = Tr("tuvoButton_TryAgain");
    ShowResult(false);
}

TransponderFirmwareUpdateDialog::TransponderFirmwareUpdateDialog(int count, QString current,
    QString available, VistrelTimerFirmwareUpgradeControllerInterface* controller, QWidget* parent)
    : UpdateFirmwareDialog(std::move(current), std::move(available), controller, parent)
    , m_count(count)
{
    // Only Completed is connected, as failures arrive as a count within it.
    if (auto* transponders = qobject_cast<VistrelTimerFirmwareUpgradeController*>(controller)) {
        connect(transponders, &VistrelTimerFirmwareUpgradeController::Completed, this,
            &TransponderFirmwareUpdateDialog::OnCompleted);
    }
    // Called here and not in the base constructor, which runs before m_count is set.
    TransponderFirmwareUpdateDialog::SetupTexts();
}

void TransponderFirmwareUpdateDialog::SetupTexts()
{
    m_versionLine = Tr("tuvoLabel_RunningOutdatedFirmware").arg(m_count).arg(m_currentVersion);
    // The duration grows with the count: 3 transponders give 6, where the cradle dialog uses a
    // fixed 1.
    m_durationLine = Tr("tuvoLabel_UpgradeDuration").arg(m_count * 2);
    m_keepConnectedLine = Tr("tuvoLabel_KeepOnCommunicator");
    UpdateFirmwareDialog::SetupTexts();
}

// One failure is enough for the failed view, however many were completed; the text then names only
// the failed ones.
void TransponderFirmwareUpdateDialog::OnCompleted(unsigned completed, unsigned failed)
{
    if (State() != PROGRESS) {
        return;
    }
    if (failed > 0) {
        // The retry concerns only the failed ones, so the next SetupTexts has to count those: with
        // 5 offered and 2 failed, the version line then says 2 and the duration becomes 4.
        m_count = int(failed);
        m_resultText = Tr("tuvoLabel_FinishedUpgradingFailed").arg(failed);
        m_resultButtonText = Tr("tuvoButton_RetryFailedChips");
        ShowResult(false);
    } else {
        m_resultText = Tr("tuvoLabel_FinishedUpgrading").arg(completed);
        m_resultButtonText = Tr("tuvoLabel_Close");
        ShowResult(true);
    }
}
