/*
 * Reads device tables, shows them in a fixed form and writes them to a page on disk. A read runs
 * in two steps: OnRefreshClicked blanks the form and arms a single-shot timer, and
 * LoadDiagnosticsDialog, called by that timer, reads, saves and fills the form. The result travels
 * as a list whose positions carry the meaning: the first entry is shown as the Tarvo table, the
 * second as the transponder table, and an empty list means that nothing was found. Waiting for the
 * devices is done in nested event loops, so other slots can run in the middle of a read.
 */
#include "gui/DiagnosticsDialog.h"

#include "core/LogCategories.h"
#include "core/Paths.h"
#include "gui/Translate.h"
#include "hardware/CanComm.h"
#include "hardware/TarvoDetector.h"
#include "hardware/TarvoMassStorageDetector.h"
#include "hardware/TransponderDetector.h"
#include "model/TarvoData.h"
#include "model/TransponderData.h"
#include "platform/QtDesktopServices.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

const char* const kPageVersion = "5.3.0.eb1a64b5";
const char* const kTitleStyle = "font-family:Ubuntu;font-size:13px;font-weight:bold;";
const char* const kTableStyle = "font-family:Verdana;font-size:11px;";

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text = QString())
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setText(text);
    return label;
}

} // namespace

// Members are initialised in the order the class declares them: m_ownDesktopServices has to stay
// declared before m_desktopServices, which takes its pointer here.
DiagnosticsDialog::DiagnosticsDialog(QWidget* parent, CanComm* link, TarvoMassStorageDetector* drive,
    TransponderDetector* transponder, TarvoDetector* tarvo)
    : QDialog(parent)
    , m_link(link)
    , m_drive(drive)
    , m_transponder(transponder)
    , m_tarvo(tarvo)
    , m_ownDesktopServices(std::make_unique<QtDesktopServices>())
    , m_desktopServices(m_ownDesktopServices.get())
    , m_pagePath(AppDirFile(QStringLiteral("diagnostics.html")))
{
    // Creates the buttons and labels that the connections below refer to, so it has to come first.
    BuildForm();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_refresh, &QPushButton::clicked, this, &DiagnosticsDialog::OnRefreshClicked);
    connect(m_goToFolder, &QPushButton::clicked, this, &DiagnosticsDialog::OnGoToFolderClicked);
    connect(m_timer, &QTimer::timeout, this, &DiagnosticsDialog::LoadDiagnosticsDialog);
    // The handler is looked up when the link is clicked, so one set later by SetDesktopServices is
    // used too.
    connect(m_localFilePath, &QLabel::linkActivated, this,
        [this](const QString& link) { m_desktopServices->OpenUrl(QUrl(link)); });
}

DiagnosticsDialog::~DiagnosticsDialog()
{
    // A read that is still pending is cancelled before the devices are let go.
    m_timer->stop();
    if (m_drive) {
        m_drive->Reset();
    }
    if (m_link) {
        m_link->Disconnect();
    }
    if (m_transponder) {
        // The qualified name calls the base class's Reset directly, even if TransponderDetector
        // has its own.
        m_transponder->V9DeviceBaseDetector::Reset();
    }
}

void DiagnosticsDialog::SetDesktopServices(DesktopServicesInterface* desktopServices)
{
    // The pointer is therefore not null after this call, and the code that opens the link and the
    // folder relies on that.
    m_desktopServices = desktopServices ? desktopServices : m_ownDesktopServices.get();
}

void DiagnosticsDialog::BuildForm()
{
    setObjectName(QStringLiteral("DiagnosticsDialog"));
    resize(400, 500);
    setFixedSize(400, 500);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Quelix Connect"));

    auto* contents = new QWidget(this);
    contents->setObjectName(QStringLiteral("widgetContents"));
    contents->setGeometry(0, 0, 400, 500);
    contents->setAttribute(Qt::WA_StyledBackground);
    contents->setStyleSheet(QStringLiteral("background-color:white;"));

    const QString boldStyle = QStringLiteral("font-family:Ubuntu;font-weight:bold;");
    m_tarvoTitle
        = MakeLabel(contents, "tarvoTitle", QRect(20, 10, 360, 22), QStringLiteral("Tarvo diagnostics:"));
    m_tarvoTitle->setStyleSheet(boldStyle);
    // The x position of 160 is provisional: Show moves this label to just behind the title once
    // the title's width is known.
    m_tarvoProgress = MakeLabel(contents, "tarvoProgress", QRect(160, 10, 60, 22));
    m_tarvoDiagnostics = MakeLabel(contents, "tarvoDiagnostics", QRect(40, 40, 340, 160));
    m_tarvoDiagnostics->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_transponderTitle = MakeLabel(
        contents, "transponderTitle", QRect(20, 200, 360, 22), QStringLiteral("Transponder diagnostics:"));
    m_transponderTitle->setStyleSheet(boldStyle);
    m_transponderDiagnostics = MakeLabel(contents, "transponderDiagnostics", QRect(40, 230, 340, 201));
    m_transponderDiagnostics->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_savedIn = MakeLabel(contents, "label", QRect(20, 430, 59, 22), QStringLiteral("Saved in:"));
    m_localFilePath = MakeLabel(contents, "localFilePath", QRect(79, 430, 291, 22));

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, contents);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setGeometry(30, 460, 341, 32);
    QPushButton* close = m_buttonBox->button(QDialogButtonBox::Close);
    close->setDefault(true);
    close->setText(Tr("tuvoLabel_Close"));
    m_refresh = new QPushButton(Tr("tuvoLabel_Refresh"), m_buttonBox);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_goToFolder = new QPushButton(Tr("tuvoLabel_GoTo_Folder"), m_buttonBox);
    m_goToFolder->setObjectName(QStringLiteral("goToFolderButton"));
    m_buttonBox->addButton(m_refresh, QDialogButtonBox::ActionRole);
    m_buttonBox->addButton(m_goToFolder, QDialogButtonBox::ActionRole);
    // Return always means Close: a focused action button must not take the default's place.
    m_refresh->setAutoDefault(false);
    m_goToFolder->setAutoDefault(false);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

int DiagnosticsDialog::Show()
{
    m_tarvoTitle->setStyleSheet(QString::fromLatin1(kTitleStyle));
    m_transponderTitle->setStyleSheet(QString::fromLatin1(kTitleStyle));
    m_tarvoDiagnostics->setStyleSheet(QString::fromLatin1(kTableStyle));
    m_transponderDiagnostics->setStyleSheet(QString::fromLatin1(kTableStyle));
    m_localFilePath->setStyleSheet(QStringLiteral("font-family:Ubuntu;font-size:10px;"));
    // Needs the style set above, because the font decides the width the title asks for.
    m_tarvoTitle->resize(m_tarvoTitle->sizeHint());
    // right() is the last pixel inside the label, hence the 1; the 10 is the gap. A title at x 20
    // that is 120 wide has right() at 139, so the progress text starts at 150.
    m_tarvoProgress->move(m_tarvoTitle->geometry().right() + 1 + 10, m_tarvoProgress->y());
    // This just arms the timer. The read itself starts from the event loop that exec() runs, when
    // the dialog is already on screen.
    OnRefreshClicked();
    return exec();
}

void DiagnosticsDialog::OnRefreshClicked()
{
    m_tarvoProgress->setText(QStringLiteral("reading..."));
    m_tarvoDiagnostics->clear();
    m_transponderTitle->hide();
    m_transponderDiagnostics->hide();
    m_savedIn->hide();
    m_localFilePath->hide();
    // An open link is closed so that the coming read begins with a new Connect.
    if (m_link && m_link->IsOpen()) {
        m_link->Disconnect();
    }
    // Starting a running timer restarts it, so several presses within the delay lead to a single
    // read. The delay also lets the cleared form and the progress text be painted first.
    m_timer->start(ReadDelayMs);
}

void DiagnosticsDialog::LoadDiagnosticsDialog()
{
    // The read waits in nested event loops; a second press of Refresh in them would start a read
    // inside this one and close the link under it.
    m_refresh->setEnabled(false);
    const QStringList tables = ReadDiagnostics();
    // With nothing read, SavePage is not called and a page from an earlier read stays as it is.
    const bool saved = !tables.isEmpty() && SavePage(tables);
    m_refresh->setEnabled(true);

    m_tarvoProgress->clear();
    if (tables.isEmpty()) {
        m_tarvoDiagnostics->setText(QStringLiteral("No connected Tarvo found"));
        return;
    }
    m_tarvoDiagnostics->setText(tables.at(0));
    m_transponderTitle->show();
    m_transponderDiagnostics->setText(
        tables.size() > 1 ? tables.at(1) : QStringLiteral("No connected Transponder found"));
    m_transponderDiagnostics->show();
    // A failed save costs the user just the "Saved in" line; the tables stay on show.
    if (!saved) {
        return;
    }
    // The address is quoted and encoded, so a folder with blanks (or quotes) keeps working.
    const QString address = QUrl::fromLocalFile(m_pagePath).toString(QUrl::FullyEncoded);
    m_localFilePath->setToolTip(m_pagePath);
    m_localFilePath->setTextFormat(Qt::RichText);
    // The link target is the encoded address and the visible text is the plain path: for the
    // folder C:/My Files the target contains My%20Files while the label reads My Files. Both are
    // escaped because the label parses them as rich text.
    m_localFilePath->setText(QStringLiteral("<a href=\"") + address.toHtmlEscaped() + QStringLiteral("\">")
        + m_pagePath.toHtmlEscaped() + QStringLiteral("</a>"));
    // Setting the flags replaces the label's defaults, so link access has to be named here or
    // linkActivated would no longer be emitted.
    m_localFilePath->setTextInteractionFlags(
        Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_savedIn->show();
    m_localFilePath->show();
}

// The link has precedence. Once it connects, its result stands even when it is empty; the drive is
// scanned just when there is no link or Connect fails.
QStringList DiagnosticsDialog::ReadDiagnostics()
{
    if (m_link && m_link->Connect()) {
        return ReadOverLink();
    }
    if (m_drive && m_drive->ScanDrives()) {
        return m_drive->GetKeyInfoLines();
    }
    return {};
}

// Expects the link to be connected. The transponder is asked only after the Tarvo has reported its
// versions, so without a Tarvo the list is empty.
QStringList DiagnosticsDialog::ReadOverLink()
{
    QStringList tables;
    if (!m_tarvo) {
        return tables;
    }
    m_tarvo->SetBridgeMode(TarvoDetector::OFF);
    m_tarvo->StartDiagnostics();
    // A fixed wait with no early end: the specification is looked at once, after the full 1500 ms.
    Wait(DeviceWaitMs);
    TarvoSpecification* tarvo = m_tarvo->GetSpecification();
    if (tarvo && tarvo->HasVersions()) {
        const QString tarvoTable = tarvo->GetInfoHtml();
        if (!tarvoTable.isEmpty()) {
            tables.append(tarvoTable);
        }
        if (m_transponder) {
            m_transponder->RestartDiagnostics();
            // Ends on whichever comes first, the operational signal or the limit. The timed waits
            // of one refresh thus add up to about 500 + 1500 + 1500 = 3500 ms at most. Loop and
            // timer are locals, and their destruction drops the connections, so a late signal
            // finds no receiver.
            QEventLoop loop;
            QTimer limit;
            limit.setSingleShot(true);
            connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            // The battery and fuse rows come after the connect point: wait for the walk's end.
            connect(m_transponder, &V9DeviceBaseDetector::DeviceOperational, &loop, &QEventLoop::quit);
            limit.start(DeviceWaitMs);
            loop.exec();
            // Also reached when the limit ran out; the table then holds whatever the model has by
            // that time.
            if (TransponderSpecification* transponder = m_transponder->GetModel()) {
                const QString transponderTable = transponder->GetInfoHtml();
                if (!transponderTable.isEmpty()) {
                    tables.append(transponderTable);
                }
            }
        }
    }
    m_tarvo->SetBridgeMode(TarvoDetector::OFF);
    return tables;
}

QByteArray DiagnosticsDialog::PageContent(const QStringList& tables)
{
    QString page
        = QStringLiteral("Quelix Connect ") + QString::fromLatin1(kPageVersion) + QStringLiteral("<br><br>");
    if (!tables.isEmpty()) {
        page += QStringLiteral("Tarvo:<br>") + tables.at(0);
    }
    if (tables.size() > 1) {
        page += QStringLiteral("<br><br>Transponder:<br>") + tables.at(1);
    }
    // The page is stored as Latin-1, so characters outside that set are not preserved.
    return page.toLatin1();
}

bool DiagnosticsDialog::SavePage(const QStringList& tables)
{
    // Written aside and moved into place, so a failed write leaves an earlier page whole.
    QSaveFile file(m_pagePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(LogCategoryGeneral) << "Could not write" << m_pagePath << file.errorString();
        return false;
    }
    const QByteArray content = PageContent(tables);
    // A short write skips the commit, and QSaveFile then discards its temporary file when it is
    // destroyed.
    if (file.write(content) != content.size() || !file.commit()) {
        qCWarning(LogCategoryGeneral) << "Could not write" << m_pagePath << file.errorString();
        return false;
    }
    return true;
}

void DiagnosticsDialog::OnGoToFolderClicked()
{
    m_desktopServices->OpenUrl(QUrl::fromLocalFile(ApplicationFolder()));
    // Goes the same way as a user's click on Close, so the dialog ends as rejected.
    m_buttonBox->button(QDialogButtonBox::Close)->click();
}

// Blocks the caller but keeps delivering events, so painting, timers and signals go on. User input
// gets through as well, which callers have to allow for.
void DiagnosticsDialog::Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
