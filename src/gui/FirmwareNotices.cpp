/*
 * Builds fixed-size notices in code from two helpers: one lays a white container with an info icon
 * over the dialog, the other places a styled text label at given coordinates. The progress notice
 * receives percentages through its slot and turns down both the close request and Escape, so its
 * owner has to end it. The upgraded notice lists numbered steps and can be closed from its title
 * bar. The notice about the unsupported device carries a link whose click is routed by object name
 * to a slot that opens the help page.
 */
#include "gui/FirmwareNotices.h"

#include "gui/HelpSite.h"
#include "gui/Translate.h"
#include "platform/DesktopServicesInterface.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>

namespace {

// Takes the dialog's size at the moment of the call and no layout adjusts it later, so a
// constructor has to call resize() before this.
QWidget* BuildContents(QDialog* dialog)
{
    auto* contents = new QWidget(dialog);
    contents->setObjectName(QStringLiteral("widgetContents"));
    contents->setGeometry(0, 0, dialog->width(), dialog->height());
    contents->setStyleSheet(QStringLiteral("background-color:white;"));
    contents->setAttribute(Qt::WA_StyledBackground);
    auto* icon = new QLabel(contents);
    icon->setObjectName(QStringLiteral("infoIcon"));
    icon->setGeometry(20, 30, 40, 40);
    icon->setPixmap(QPixmap(QStringLiteral(":/res/dialog_info.png")));
    icon->setScaledContents(true);
    return contents;
}

QLabel* TextLabel(QWidget* parent, const char* name, const QRect& geometry, const char* style)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setStyleSheet(QString::fromLatin1(style));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

NoticeFirmwareUpdateProgress::NoticeFirmwareUpdateProgress(const QString& textKey, QWidget* parent)
    : QDialog(parent)
    , m_textKey(textKey)
{
    setObjectName(QStringLiteral("NoticeFirmwareUpdateProgress"));
    resize(420, 200);
    setMaximumSize(420, 200);
    QWidget* contents = BuildContents(this);
    // Room for two lines inside the notice, above the progress bar.
    m_labelNotice
        = TextLabel(contents, "labelNotice", QRect(80, 40, 320, 56), "font-family:Ubuntu;font-size:18px;");
    m_labelNotice->setWordWrap(true);
    m_labelNotice->setText(Tr(textKey));
    m_progressBar = new QProgressBar(contents);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(80, 100, 300, 30);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    // Freezes the 420 by 200 size set by resize() above.
    setFixedSize(size());
    // CustomizeWindowHint without title or close-button hints asks for a window without those
    // controls. A close request can still come from the system or the keyboard, which the two
    // event handlers below deal with.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
}

NoticeFirmwareUpdateProgress::~NoticeFirmwareUpdateProgress() = default;

void NoticeFirmwareUpdateProgress::onFirmwareUpdateProgress(quint8 Percentage)
{
    // QProgressBar ignores a value outside its range and would keep showing the old one, so a
    // report such as 130 is cut to 100 first.
    m_progressBar->setValue(qMin<int>(Percentage, 100));
}

void NoticeFirmwareUpdateProgress::ResetProgress() { m_progressBar->setValue(0); }

int NoticeFirmwareUpdateProgress::Progress() const { return m_progressBar->value(); }

void NoticeFirmwareUpdateProgress::Dismiss()
{
    hide();
    close();
}

void NoticeFirmwareUpdateProgress::DismissAndDelete(NoticeFirmwareUpdateProgress*& notice)
{
    // An empty pointer is accepted, so owners may call this without knowing whether a notice is
    // up. The delete is immediate, so it must not be reached from one of the notice's own event
    // handlers.
    if (notice) {
        notice->Dismiss();
        delete notice;
        notice = nullptr;
    }
}

// An ignored close event makes QWidget::close() return false and leaves the window as it is, which
// is why Dismiss() needs its separate hide().
void NoticeFirmwareUpdateProgress::closeEvent(QCloseEvent* event) { event->ignore(); }

void NoticeFirmwareUpdateProgress::keyPressEvent(QKeyEvent* event)
{
    // QDialog answers Escape with reject(), so the key is consumed here before the base class sees
    // it. Other keys keep their usual handling.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

NoticeFirmwareUpgraded::NoticeFirmwareUpgraded(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("NoticeFirmwareUpgraded"));
    resize(450, 300);
    QWidget* contents = BuildContents(this);
    QLabel* notice
        = TextLabel(contents, "labelNotice", QRect(80, 30, 350, 72), "font-family:Ubuntu;font-size:18px;");
    notice->setWordWrap(true);
    notice->setText(Tr("tuvoLabel_FirmwareUpgradeDone"));
    const char* icons[] = { ":/res/number_1.png", ":/res/number_2.png", ":/res/number_3.png" };
    const char* keys[]
        = { "tuvoLabel_UnplugTarvoCable", "tuvoLabel_PlugTarvoCableBack", "tuvoLabel_WaitWhileTarvoReboot" };
    // Icon and text of a step share one y: 110, 150 and 190. The last text may wrap and is 72
    // high, so it ends at 262, still inside the 300 high dialog. The two arrays run in parallel
    // and must grow together with the loop's limit.
    for (int i = 0; i < 3; ++i) {
        const int y = 110 + 40 * i;
        auto* icon = new QLabel(contents);
        icon->setObjectName(QStringLiteral("icon%1").arg(i + 1));
        icon->setGeometry(80, y, 24, 24);
        icon->setPixmap(QPixmap(QString::fromLatin1(icons[i])));
        icon->setScaledContents(true);
        const QByteArray name = QByteArray("labelStep") + QByteArray::number(i + 1);
        QLabel* step = TextLabel(contents, name.constData(), QRect(120, y, 320, i == 2 ? 72 : 24),
            "font-family:Ubuntu;font-size:16px;");
        step->setWordWrap(i == 2);
        step->setText(Tr(keys[i]));
    }
    setWindowTitle(QStringLiteral("Quelix Connect"));
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

// The desktop services are borrowed, not owned, and have to outlive the notice. With a null
// pointer the notice still shows, but its link does nothing.
NoticeTarvoV1Found::NoticeTarvoV1Found(QWidget* parent, DesktopServicesInterface* desktop)
    : QDialog(parent)
    , m_desktop(desktop)
{
    setObjectName(QStringLiteral("NoticeTarvoV1Found"));
    resize(600, 360);
    QWidget* contents = BuildContents(this);
    QLabel* line1 = TextLabel(contents, "line1", QRect(90, 30, 450, 30), "font-family:Ubuntu;font-size:16px");
    line1->setText(QStringLiteral("Your V9 Tarvo is not supported by Quelix Connect."));
    QLabel* line3
        = TextLabel(contents, "line3", QRect(30, 300, 530, 30), "font-family:Ubuntu;font-size:14px");
    // The href is only a trigger: the label emits linkActivated and the slot takes the real
    // address from HelpPageUrl(), ignoring the link text it is handed.
    line3->setText(
        QStringLiteral("<html><head/><body>If you need help, please contact our <a href=\"#\"><span "
                       "style=\"color:#0563C1;\">")
        + QStringLiteral("Support team") + QStringLiteral("</span></a>.</body></html>"));
    line3->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    // Connects on_line3_linkActivated() to the child named "line3". There is no explicit connect,
    // so the label must exist before this call, and renaming either the label or the slot alone
    // silently kills the link.
    QMetaObject::connectSlotsByName(this);
}

void NoticeTarvoV1Found::on_line3_linkActivated(const QString& /*link*/)
{
    if (m_desktop) {
        m_desktop->OpenUrl(HelpPageUrl());
    }
}
