/*
 * Draws a fixed-size card made of a body, a coloured status strip, an outline frame and an action
 * button placed by hand. The constructor builds the widgets once and hides the strip's icon and
 * text and the button; the methods for busy, warning, error and firmware states then stop a
 * running animation and reset colour, icon, text and button together. Texts arrive as translation
 * keys and are remembered along with the button's place, so a language change can redo both. The
 * animation and the error watcher are created without a parent, so the card deletes them itself;
 * the watcher runs on across state changes until the card goes idle or is destroyed.
 */
#include "gui/PanelBase.h"

#include "core/Resources.h"
#include "gui/StyleSheet.h"
#include "gui/Translate.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr int kCardWidth = 455;
constexpr int kCardHeight = 225;
// The button is 31 pixels high, so it spans y 187 to 218 and stays within the 225-pixel card.
constexpr int kActionButtonY = 187;

// The pixmap is loaded on the first call, not at program start, because a QPixmap needs the GUI
// application object to exist. Later calls from any card share the same copy.
const QPixmap& WarningWhite()
{
    static const QPixmap pixmap = ResourcePixmap(QStringLiteral("warning_white.png"));
    return pixmap;
}

const QPixmap& WarningBlack()
{
    static const QPixmap pixmap = ResourcePixmap(QStringLiteral("warning_black.png"));
    return pixmap;
}

const QPixmap& StatusOk()
{
    static const QPixmap pixmap = QPixmap(QStringLiteral(":/status_ok"))
                                      .scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

// The id selector keeps the border from spreading to child widgets. The arg calls apply only to
// the literal they follow, so %1 is the name in the first and the width in the last: a width of 3
// and #9ECB65 end as "border:3px solid #9ECB65;}".
QString CardStyle(
    const QString& name, const QString& background, int borderWidth, const QString& borderColour)
{
    return QStringLiteral("#%1{").arg(name) + StyleSheet::BackgroundColor(background)
        + QStringLiteral("border-radius:5px;border:%1px solid %2;}").arg(borderWidth).arg(borderColour);
}

const QString& HighlightedBackgroundStyle()
{
    static const QString style = CardStyle(
        QStringLiteral("panelBackground"), QStringLiteral("#EAF4DD"), 0, QStringLiteral("#DDDDDD"));
    return style;
}

const QString& HighlightedFrameStyle()
{
    static const QString style
        = CardStyle(QStringLiteral("panelFrame"), QStringLiteral("none"), 3, QStringLiteral("#9ECB65"));
    return style;
}

const QString& NormalBackgroundStyle()
{
    static const QString style = CardStyle(
        QStringLiteral("panelBackground"), QStringLiteral("#FFFFFF"), 1, QStringLiteral("#DDDDDD"));
    return style;
}

const QString& NormalFrameStyle()
{
    static const QString style
        = CardStyle(QStringLiteral("panelFrame"), QStringLiteral("none"), 1, QStringLiteral("#DDDDDD"));
    return style;
}

} // namespace

PanelBase::PanelBase(QWidget* parent)
    : QWidget(parent)
{
    BuildForm();
    // An enclosing screen's plain background rule would otherwise paint the strip's labels; the
    // card's own rule is nearer and wins.
    setStyleSheet(QStringLiteral("QLabel#statusIcon, QLabel#statusText{background-color:transparent;}"));
    // Left-aligned text keeps its start next to the icon whatever its length.
    m_statusText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFixedSize(kCardWidth, kCardHeight);
    // Replaces the 180-pixel height limit set in BuildForm. The width leaves the frame's sides
    // uncovered: from the layout's left margin at 3 the body ends at 451, and a 3-pixel right
    // border starts at 452.
    m_panelBackground->setFixedSize(448, kCardHeight);
    SetStatusColour(QStringLiteral("#DDDDDD"));
    m_actionButton->hide();
    m_statusIcon->hide();
    m_statusText->hide();
    connect(m_actionButton, &QPushButton::clicked, this, &PanelBase::OnActionButton, Qt::UniqueConnection);
}

// The child widgets still exist here, since QWidget's destructor deletes them only after this body
// has run; StopBusy relies on that when it reads the status icon.
PanelBase::~PanelBase() { StopBusyAndWatcher(); }

void PanelBase::BuildForm()
{
    setObjectName(QStringLiteral("PanelBase"));
    resize(kCardWidth, kCardHeight);
    setMaximumSize(kCardWidth, kCardHeight);

    m_verticalLayoutWidget = new QWidget(this);
    m_verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    m_verticalLayoutWidget->setGeometry(0, 0, kCardWidth, 221);
    auto* verticalLayout = new QVBoxLayout(m_verticalLayoutWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(3, 3, 3, 0);

    m_panelBackground = new QLabel(m_verticalLayoutWidget);
    m_panelBackground->setObjectName(QStringLiteral("panelBackground"));
    m_panelBackground->setMaximumSize(kCardWidth, 180);
    m_panelBackground->setStyleSheet(QStringLiteral(
        "#panelBackground{background-color:white;border-radius:5px;border:1px solid #DDDDDD;}"));
    verticalLayout->addWidget(m_panelBackground);

    m_statusBackground = new QFrame(m_verticalLayoutWidget);
    m_statusBackground->setObjectName(QStringLiteral("statusBackground"));
    m_statusBackground->setFixedHeight(45);
    m_statusBackground->setFrameShape(QFrame::StyledPanel);
    m_statusBackground->setFrameShadow(QFrame::Raised);
    auto* horizontalLayout = new QHBoxLayout(m_statusBackground);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(5, 5, 5, 5);

    m_statusIcon = new QLabel(m_statusBackground);
    m_statusIcon->setObjectName(QStringLiteral("statusIcon"));
    m_statusIcon->setMaximumSize(24, 24);
    m_statusIcon->setMinimumHeight(24);
    m_statusIcon->setPixmap(WarningWhite());
    m_statusIcon->setScaledContents(true);
    horizontalLayout->addWidget(m_statusIcon);

    m_statusText = new QLabel(m_statusBackground);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    // A text too long for one line takes a second one; the strip's height holds two lines.
    m_statusText->setMaximumSize(380, 35);
    m_statusText->setMinimumHeight(18);
    m_statusText->setWordWrap(true);
    m_statusText->setStyleSheet(QStringLiteral("color:white;font-family:Ubuntu;font-size:15px;"));
    // Stands in until the first SetStatusText; no key is stored for it, and the constructor hides
    // the label.
    m_statusText->setText(QStringLiteral("Status translated text"));
    // The text takes the strip's free width (up to its maximum) before it wraps.
    horizontalLayout->addWidget(m_statusText, 1);

    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // The button is placed by hand over the strip (the views put it centred or right), so it sits
    // on the card rather than in the strip's layout.
    m_actionButton = new QPushButton(this);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    m_actionButton->setMaximumSize(kCardWidth, 31);
    m_actionButton->setMinimumHeight(31);
    m_actionButton->setFocusPolicy(Qt::NoFocus);
    m_actionButton->setText(QStringLiteral("Action"));
    m_actionButton->setStyleSheet(BuildButtonStyle(QStringLiteral("#4D4D4D"), QStringLiteral("white")));
    // Same formula as ButtonPlace::Right: a 100-pixel button starts at 455 - 20 - 100 = 335.
    m_actionButton->move(kCardWidth - 20 - m_actionButton->sizeHint().width(), kActionButtonY);

    verticalLayout->addWidget(m_statusBackground);

    m_panelFrame = new QLabel(this);
    m_panelFrame->setObjectName(QStringLiteral("panelFrame"));
    m_panelFrame->setGeometry(0, 0, kCardWidth, 224);
    m_panelFrame->setMaximumSize(kCardWidth, kCardHeight);
    m_panelFrame->setStyleSheet(
        QStringLiteral("#panelFrame{background-color:none;border-radius:5px;border:1px solid #DDDDDD;}"));
    // Created last, the frame would lie on top of everything; beneath the layout widget, only its
    // border shows around the body.
    m_panelFrame->stackUnder(m_verticalLayoutWidget);
    // The frame only draws; clicks belong to the card's contents.
    m_panelFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Body and frame change as a pair: the body gives up its own border while the frame's grows from 1
// to 3 pixels. SetNormal must undo both.
void PanelBase::SetHighlighted()
{
    m_panelBackground->setStyleSheet(HighlightedBackgroundStyle());
    m_panelFrame->setStyleSheet(HighlightedFrameStyle());
}

void PanelBase::SetNormal()
{
    m_panelBackground->setStyleSheet(NormalBackgroundStyle());
    m_panelFrame->setStyleSheet(NormalFrameStyle());
}

void PanelBase::SetStatusColour(const QString& colour)
{
    m_statusBackground->setStyleSheet(
        QStringLiteral("#statusBackground{border-bottom-right-radius:5px;border-bottom-left-radius:5px;")
        + StyleSheet::BackgroundColor(colour) + QStringLiteral("}"));
}

// Brings back a strip that SetIdle or HidePanelBody hid, but not the text label itself, which
// callers show or hide. The key is kept for OnLanguageChanged.
void PanelBase::SetStatusText(const QString& key)
{
    m_statusBackground->show();
    m_statusText->setText(Tr(key));
    m_statusTextKey = key;
}

void PanelBase::SetActionButtonText(const QString& key)
{
    m_statusBackground->show();
    m_actionButton->setText(Tr(key));
    m_buttonTextKey = key;
    // PlaceActionButton computes x from the current width, so the button has to fit its new text
    // first.
    m_actionButton->adjustSize();
}

// The pressed rule wins although it comes first, because a selector with a pseudo-state is more
// specific than the plain one.
QString PanelBase::BuildButtonStyle(const QString& textColour, const QString& backgroundColour)
{
    return QStringLiteral("QPushButton:pressed{background-color:black;}")
        + QStringLiteral("QPushButton{text-align:center;padding-bottom:4px;border-radius:4px;")
        + QStringLiteral("font-family:Ubuntu;font-size:16px;")
        + QStringLiteral("padding-left: 5px;padding-right: 5px;padding-top: 4px;")
        + StyleSheet::Color(textColour) + StyleSheet::BackgroundColor(backgroundColour) + QStringLiteral("}");
}

// Remembers the place so that OnLanguageChanged can repeat it at a new width. In a 455-pixel card,
// a 100-pixel button goes to x 177 when centred and 335 at the right. Sized widens a hint of 100
// to 120 and so lands at 167. Except for Unplaced, this also shows the button.
void PanelBase::PlaceActionButton(ButtonPlace place)
{
    m_buttonPlace = place;
    int x = 0;
    switch (place) {
    case ButtonPlace::Unplaced:
        return;
    case ButtonPlace::Centred:
        x = (width() - m_actionButton->width()) / 2;
        break;
    case ButtonPlace::Right:
        x = width() - m_actionButton->width() - 20;
        break;
    case ButtonPlace::Sized:
        m_actionButton->resize(m_actionButton->sizeHint().width() + 20, 31);
        x = (width() - m_actionButton->width()) / 2;
        break;
    }
    m_actionButton->move(x, kActionButtonY);
    m_actionButton->show();
    m_actionButton->raise();
}

void PanelBase::ShowActionButtonCentred(const QString& key, const QString& style)
{
    SetActionButtonText(key);
    m_actionButton->setStyleSheet(style);
    PlaceActionButton(ButtonPlace::Centred);
}

void PanelBase::ShowActionButtonRight(const QString& key, const QString& style)
{
    SetActionButtonText(key);
    m_actionButton->setStyleSheet(style);
    PlaceActionButton(ButtonPlace::Right);
}

void PanelBase::ShowActionButtonSized(const QString& key)
{
    SetActionButtonText(key);
    PlaceActionButton(ButtonPlace::Sized);
}

// Lighter than SetIdle: the strip's own visibility, a running animation, the error watcher and
// m_action are all left as they are.
void PanelBase::ClearStatus()
{
    SetStatusColour(QStringLiteral("#DDDDDD"));
    m_statusIcon->hide();
    m_statusText->hide();
    m_actionButton->hide();
}

// The stored keys survive, so hidden texts still follow a language change. The strip stays away
// until SetStatusText or SetActionButtonText shows it again.
void PanelBase::SetIdle()
{
    StopBusyAndWatcher();
    SetStatusColour(QStringLiteral("#EAF4DD"));
    m_statusBackground->hide();
    m_statusIcon->hide();
    m_statusText->hide();
    m_actionButton->hide();
    m_action = NONE;
}

void PanelBase::ShowBusy(const QString& key)
{
    // The pointer is overwritten below, so an earlier animation has to be deleted first or it
    // would leak.
    StopBusy();
    SetStatusColour(QStringLiteral("#4D4D4D"));
    m_busyAnimation = new QMovie(QStringLiteral(":/res/busy.gif"));
    // Fixing the size first makes size() return 24 by 24 for the scaling below, even if the layout
    // has not yet run.
    m_statusIcon->setFixedSize(24, 24);
    m_busyAnimation->setScaledSize(m_statusIcon->size());
    m_statusIcon->setMovie(m_busyAnimation);
    m_busyAnimation->start();
    m_statusIcon->show();
    m_statusText->setStyleSheet(StyleSheet::WhiteText15());
    SetStatusText(key);
    m_statusText->show();
    // Only the button is hidden; m_action keeps its value, unlike in the warning state.
    m_actionButton->hide();
}

void PanelBase::ShowWarning(const QString& key)
{
    StopBusy();
    SetStatusColour(QStringLiteral("#F5AD00"));
    m_statusIcon->setPixmap(WarningBlack());
    m_statusIcon->show();
    m_statusText->setStyleSheet(StyleSheet::GreyText15());
    SetStatusText(key);
    m_statusText->show();
    m_actionButton->hide();
    m_action = NONE;
}

// With an action, the button appears with whatever text, style and place it last had, so the
// caller sets those separately. An empty key hides the text but still shows the strip and its
// icon.
void PanelBase::ShowError(const QString& key, Action action)
{
    StopBusy();
    SetStatusColour(QStringLiteral("#D0021B"));
    m_statusIcon->setPixmap(WarningWhite());
    m_statusIcon->show();
    m_statusText->setStyleSheet(StyleSheet::WhiteText15());
    SetStatusText(key);
    m_statusText->setVisible(!key.isEmpty());
    m_actionButton->setVisible(action != NONE);
    m_action = action;
}

void PanelBase::ShowFirmwareUpToDate()
{
    StopBusy();
    SetStatusColour(QStringLiteral("#9ECB65"));
    m_statusIcon->setPixmap(StatusOk());
    m_statusIcon->show();
    m_statusText->setStyleSheet(StyleSheet::GreyText15());
    SetStatusText(QStringLiteral("tuvoLabel_firmwareUpToDate"));
    m_statusText->show();
    m_actionButton->hide();
    m_action = NONE;
}

void PanelBase::ShowFirmwareUpdateRequired()
{
    ShowError(QStringLiteral("tuvoLabel_FwUpdateRequired"), NONE);
    // Has to follow ShowError, which was given NONE to keep the button hidden and stores that in
    // m_action. The call below then shows the button with its text and place.
    m_action = UPDATE_FIRMWARE;
    ShowActionButtonRight(QStringLiteral("tuvoButton_Update"),
        BuildButtonStyle(QStringLiteral("#4D4D4D"), QStringLiteral("#FFFFFF")));
}

// The outline frame stays visible. ShowPanelBody restores only the background; strip and button
// return with the next call that shows them.
void PanelBase::HidePanelBody()
{
    m_statusBackground->hide();
    m_actionButton->hide();
    m_panelBackground->hide();
}

void PanelBase::ShowPanelBody() { m_panelBackground->show(); }

// isVisible is also false while the card or a parent is hidden, even if the button itself was
// shown.
bool PanelBase::IsActionButtonVisible() const { return m_actionButton->isVisible(); }

void PanelBase::StopBusy()
{
    if (!m_busyAnimation) {
        return;
    }
    m_busyAnimation->stop();
    // The label is detached before the movie is deleted, but only if it still shows this movie; a
    // pixmap set meanwhile is left alone.
    if (m_statusIcon->movie() == m_busyAnimation) {
        m_statusIcon->setMovie(nullptr);
    }
    delete m_busyAnimation;
    m_busyAnimation = nullptr;
}

// Can be called repeatedly: both pointers are reset to null, and StartErrorWatcher then creates a
// new watcher when needed.
void PanelBase::StopBusyAndWatcher()
{
    StopBusy();
    if (m_errorWatcher) {
        m_errorWatcher->Stop();
        disconnect(m_errorWatcher, &QTimer::timeout, this, &PanelBase::OnErrorWatcherTimeOut);
        delete m_errorWatcher;
        m_errorWatcher = nullptr;
    }
}

void PanelBase::StartErrorWatcher(ErrorWatcher::ErrorType type)
{
    // One watcher is reused and connected only on creation; connecting on each start would run the
    // slot several times per timeout.
    if (!m_errorWatcher) {
        m_errorWatcher = new ErrorWatcher();
        connect(m_errorWatcher, &QTimer::timeout, this, &PanelBase::OnErrorWatcherTimeOut);
    }
    m_errorWatcher->Start(type);
}

// Writes to the label and button directly, because SetStatusText and SetActionButtonText would
// show the strip of an idle card.
void PanelBase::OnLanguageChanged()
{
    if (!m_statusTextKey.isEmpty()) {
        m_statusText->setText(Tr(m_statusTextKey));
    }
    m_statusText->adjustSize();
    if (!m_buttonTextKey.isEmpty()) {
        m_actionButton->setText(Tr(m_buttonTextKey));
    }
    m_actionButton->adjustSize();
    // Kept where it was put, at its new width (a longer text must not run past the card's edge);
    // a hidden button stays hidden.
    if (m_buttonPlace != ButtonPlace::Unplaced && !m_actionButton->isHidden()) {
        // isHidden looks at the button's own flag, so a card on a screen that is not displayed is
        // repositioned too.
        PlaceActionButton(m_buttonPlace);
    }
}

// Call it before the card is first shown, since Qt does not show children added to a visible
// parent by itself. The title is finished text, not a key, so OnLanguageChanged does not update
// it. The card owns the form as its parent.
void PanelBase::BuildTitleAndIconForm(
    const QString& formName, const QString& title, const QRect& iconGeometry, const QString& iconPath)
{
    auto* form = new QWidget(this);
    form->setObjectName(formName);
    form->setGeometry(0, 0, kCardWidth, 180);
    auto* titleLabel = new QLabel(form);
    titleLabel->setObjectName(QStringLiteral("deviceTitle"));
    titleLabel->setGeometry(110, 15, 280, 36);
    titleLabel->setMaximumSize(280, 36);
    titleLabel->setStyleSheet(QStringLiteral("color:#4D4D4D;font-family:TitilliumWeb;font-size:24px;"));
    titleLabel->setText(title);
    auto* icon = new QLabel(form);
    icon->setObjectName(QStringLiteral("deviceIcon"));
    icon->setGeometry(iconGeometry);
    icon->setMaximumSize(iconGeometry.size());
    icon->setPixmap(QPixmap(iconPath));
    icon->setScaledContents(true);
    // The new form would otherwise cover the button and take its clicks where they overlap.
    form->stackUnder(m_actionButton);
}

void PanelBase::OnActionButton() { }

void PanelBase::OnErrorWatcherTimeOut() { }
