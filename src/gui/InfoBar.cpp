/*
 * Builds and paints the coloured message strips and raises the signals by which their owner slides
 * them in and out. Show does the main work: it translates the key, fills in the arguments, colours
 * the bar and emits VisibilityChanged(true) if the bar is not visible yet. Hide only emits signals
 * and leaves the widget as it is. The two derived bars add to the base's layout in their
 * constructors and restyle the text label after Show, because Show writes its own style over it.
 */
#include "gui/InfoBar.h"

#include "core/LogCategories.h"
#include "gui/PixmapLoaders.h"
#include "gui/Translate.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSpacerItem>

namespace {
constexpr int kBarHeight = 46;
}

InfoBar::InfoBar(QWidget* parent)
    : QWidget(parent)
    , m_shadow(new QGraphicsDropShadowEffect(this))
{
    setObjectName(QStringLiteral("InfoBar"));
    // A QWidget subclass paints a style-sheet background only with this attribute, and Show gives
    // the bar such a background.
    setAttribute(Qt::WA_StyledBackground);
    resize(968, kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_layout = new QHBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("horizontalLayout"));
    m_layout->setSpacing(15);

    m_errorIcon = new QLabel(this);
    m_errorIcon->setObjectName(QStringLiteral("errorIcon"));
    m_errorIcon->setMaximumSize(24, 24);
    m_errorIcon->setScaledContents(true);
    m_errorIcon->setPixmap(QPixmap(QStringLiteral(":/res/warning_white.png")));
    m_layout->addWidget(m_errorIcon);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setFont(QFont(QStringLiteral("Ubuntu")));
    m_errorLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_errorLabel->setText(QStringLiteral("Error"));
    m_layout->addWidget(m_errorLabel);

    m_layout->addItem(NewSpacer());

    setMaximumHeight(kBarHeight);
    setFixedHeight(kBarHeight);
    m_shadow->setBlurRadius(4);
    m_shadow->setColor(QColor(0, 0, 0, 128));
    m_shadow->setOffset(0, 2);
    setGraphicsEffect(m_shadow);
    hide();
}

InfoBar::~InfoBar() = default;

// Returns a new item on each call, because a layout owns the spacer it is given. With one spacer
// at the right the content stays left; a second one at index 0 makes both share the free width.
QSpacerItem* InfoBar::NewSpacer()
{
    return new QSpacerItem(QWIDGETSIZE_MAX, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

QString InfoBar::Text() const { return m_errorLabel->text(); }

void InfoBar::Show(const QString& textKey, const QString& background, const QVariantList& arguments,
    const QString& textColour)
{
    m_textKey = textKey;

    QString text = Tr(textKey);
    // Each arg() call fills the lowest-numbered place marker still left: "%1 of %2" with 3 and 7
    // becomes "3 of %2", then "3 of 7". The width of 0 means that the blank fill character pads
    // nothing.
    for (const QVariant& argument : arguments) {
        switch (argument.typeId()) {
        case QMetaType::Int:
            text = text.arg(argument.toInt(), 0, 10, QLatin1Char(' '));
            break;
        case QMetaType::UInt:
            text = text.arg(argument.toUInt(), 0, 10, QLatin1Char(' '));
            break;
        case QMetaType::QString:
            text = text.arg(argument.toString(), 0, QLatin1Char(' '));
            break;
        default:
            // The marker stays in the text, so the next argument of a supported type fills it
            // instead.
            qCCritical(LogCategoryGeneral).noquote()
                << "Argument type not supported in info bar controller" << argument.typeId();
            break;
        }
    }
    m_errorLabel->setText(text);
    m_errorLabel->adjustSize();

    const QString labelStyle
        = QStringLiteral("font-family:Ubuntu;font-size:20px;color:%1;background-color:%2")
              .arg(textColour, background);
    m_errorLabel->setStyleSheet(labelStyle);
    m_errorIcon->setStyleSheet(labelStyle);
    m_errorIcon->show();

    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::Window, QColor(background));
    pal.setColor(QPalette::All, QPalette::WindowText, QColor(textColour));
    setPalette(pal);
    setAutoFillBackground(true);
    // A style sheet of an enclosing widget would paint over the palette; the bar's own wins.
    setStyleSheet(QStringLiteral("InfoBar{background-color:%1;}").arg(background));

    if (parentWidget()) {
        resize(parentWidget()->width(), kBarHeight);
    }

    // isVisible() is also false while an enclosing widget is hidden, so a bar in a closed area
    // announces itself again. A bar already on screen changes its text and colours without a
    // second signal, and so without a new slide-in.
    if (!isVisible()) {
        Q_EMIT VisibilityChanged(true);
        setVisible(true);
    }
    show();
    raise();
}

void InfoBar::ShowInfo(const QString& textKey)
{
    Show(textKey, QStringLiteral("#4D4D4D"), {}, QStringLiteral("White"));
}

void InfoBar::ShowError(const QString& textKey)
{
    Show(textKey, QStringLiteral("#D0021B"), {}, QStringLiteral("White"));
}

// CleanUp has to come first: its receiver may put another bar in this one's place before
// VisibilityChanged(false) asks for the area to close. A bar that is not visible emits neither
// signal.
void InfoBar::Hide()
{
    if (!isVisible()) {
        return;
    }
    Q_EMIT CleanUp();
    Q_EMIT VisibilityChanged(false);
}

// Only the key is kept from the last Show, not its arguments, so this suits texts without place
// markers, such as those of ShowInfo and ShowError. Before the first Show the key is empty and the
// label is left alone.
void InfoBar::RetranslateText()
{
    if (!m_textKey.isEmpty()) {
        m_errorLabel->setText(Tr(m_textKey));
    }
}

FirmwareUpdateNotifierInfoBar::FirmwareUpdateNotifierInfoBar(QWidget* parent, const QString& messageKey)
    : InfoBar(parent)
    , m_messageKey(messageKey)
{
    m_upgradeButton = new QPushButton(this);
    m_upgradeButton->setObjectName(QStringLiteral("upgradeButton"));
    m_upgradeButton->setStyleSheet(QStringLiteral(
        "QPushButton { height: 37px; width: 164px; border-radius: 5px; background-color: #1988c6; "
        "font-family: Tahoma;font-size: 15px;font-weight: bold;font-style: normal;line-height: normal;"
        "text-align: center;color: #ffffff;} QPushButton:hover{background-color:#007095; } "
        "QPushButton:pressed{background-color:#000000; } "));
    m_upgradeButton->updateGeometry();
    Layout()->insertItem(0, NewSpacer());
    connect(
        m_upgradeButton, &QPushButton::clicked, this, &FirmwareUpdateNotifierInfoBar::UpgradeButtonClicked);
    // With the spacer inserted at index 0 the text label sits at index 2, so the button goes to 3,
    // between the text and the right spacer.
    Layout()->insertWidget(Layout()->indexOf(TextLabel()) + 1, m_upgradeButton);
    TextLabel()->setMinimumHeight(27);
    setMinimumSize(width(), 60);
    m_upgradeButton->setText(Tr("tuvoButton_UpgradeFirmware"));
    // Runs before a caller can connect to the new bar, so a VisibilityChanged emitted here reaches
    // nobody; the bar has to be updated again once it is connected.
    FirmwareUpdateNotifierInfoBar::UpdateState();
}

void FirmwareUpdateNotifierInfoBar::UpdateState(const QVariantList& Arguments)
{
    if (m_suppressed) {
        Hide();
        return;
    }
    Show(m_messageKey, QStringLiteral("#F5AD00"), Arguments, QStringLiteral("#4D4D4D"));
    // Must follow Show, which makes the icon visible and sets the label's style each time.
    IconLabel()->hide();
    TextLabel()->setStyleSheet(QStringLiteral(
        "QLabel{   font-family: Tahoma;   font-size: 22px;   font-weight: bold;   font-style: normal;   "
        "line-height: normal;   text-align: center;   color: black; background-color:#F5AD00}"));
}

// While the bar is suppressed only the button changes language here; the message is translated by
// the first UpdateState after the suppression ends.
void FirmwareUpdateNotifierInfoBar::OnLanguageChanged()
{
    m_upgradeButton->setText(Tr("tuvoButton_UpgradeFirmware"));
    UpdateState();
}

VistrelTimerInfoBar::VistrelTimerInfoBar(QWidget* parent)
    : InfoBar(parent)
{
    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setIcon(QIcon(QStringLiteral(":/close")));
    m_closeButton->setIconSize(QSize(24, 24));
    m_closeButton->setStyleSheet(
        QStringLiteral("QPushButton{ background-color: transparent; border: none;}"));
    m_closeButton->updateGeometry();
    Layout()->insertItem(0, NewSpacer());
    connect(m_closeButton, &QPushButton::clicked, this, &InfoBar::Hide);
    // Appended behind the right spacer, which pushes the button to the bar's right edge.
    Layout()->addWidget(m_closeButton);
    IconLabel()->setMaximumSize(30, 30);
    setMinimumSize(width(), 60);
    adjustSize();
}

// Chooses the colour and icon only. The colour reaches the screen with the next UpdateState, so
// the type has to be set before that call.
void VistrelTimerInfoBar::SetType(InfoBarTypes::InfoBarType_t type)
{
    m_type = type;
    if (type == InfoBarTypes::ScannerConnectionLost) {
        m_backgroundColour = QStringLiteral("#f6af01");
        IconLabel()->setPixmap(RenderSvgPixmap(QSize(30, 30), QStringLiteral(":/error_black_outline")));
        return;
    }
    qCWarning(LogCategoryGeneral) << "Requesting an invalid information bar";
}

void VistrelTimerInfoBar::UpdateState()
{
    Show(m_messageKey, m_backgroundColour, {}, QStringLiteral("#1b2529"));
    TextLabel()->setStyleSheet(QStringLiteral(
        "QLabel{   font-family: Tahoma;   font-size: 22px;   font-weight: bold;   font-style: normal;   "
        "line-height: normal;   text-align: center;   color: black; background-color:%1}")
                                   .arg(m_backgroundColour));
    // The style just set has a larger font than the one Show measured the label with.
    TextLabel()->adjustSize();
}
