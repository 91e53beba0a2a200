/*
 * Builds the dialog's widgets in code and then fills them in from their object names. BuildForm
 * runs first and gives each label and button a name; the constructor uses those names as
 * translation keys and to find the labels that receive battery icons. The exclude-other-timers
 * option is read once while the dialog is built and written back on each click, so Done has
 * nothing to save and only closes the dialog. A name changed in BuildForm must also change in the
 * translations and, for icons, in the constructor's legend table.
 */
#include "VistrelTimer/View/VistrelViewSettings.h"

#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "core/SettingsInterface.h"
#include "gui/PixmapLoaders.h"
#include "gui/Translate.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Room between the legend's heading and its icons.
constexpr int kHeadingGap = 43;
const QSize kBatteryIconSize(24, 12);
const QSize kToggleIconSize(24, 24);

// Fills both placeholders or neither: for "%1 of %2" with "3" and an empty second value, the text
// comes back with its placeholders still in it.
QString Filled(const QString& text, const QString& first, const QString& second)
{
    if (first.isEmpty() || second.isEmpty()) {
        return text;
    }
    // The copy is needed because replace() changes the string it is called on, and text is const.
    // All occurrences of a placeholder are filled.
    return QString(text).replace(QLatin1String("%1"), first).replace(QLatin1String("%2"), second);
}

// Makes a frame with a margin-free horizontal layout, handed back through the last argument. The
// parent owns the frame and the frame owns the layout, but the caller must still add the frame to
// its own layout for it to be placed.
QFrame* Row(const char* frameName, const char* layoutName, QWidget* parent, QHBoxLayout** layout)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(frameName));
    *layout = new QHBoxLayout(frame);
    (*layout)->setObjectName(QString::fromLatin1(layoutName));
    (*layout)->setContentsMargins(0, 0, 0, 0);
    return frame;
}
}

VistrelViewSettings::VistrelViewSettings(QWidget* parent)
    : BaseDialog(parent)
{
    // The member pointers are null until this call, so nothing that touches a widget may move
    // above it.
    BuildForm();
    m_otherTimers->hide();
    // The search is recursive and so reaches the labels nested in the legend's frames. Labels
    // named "tuvoImage_" are passed over, since they show a pixmap and have no text to translate.
    for (QLabel* label : m_frame->findChildren<QLabel*>()) {
        if (label->objectName().startsWith(QLatin1String("tuvoLabel_"))) {
            TranslateLabelByObjectName(label);
        }
    }
    TranslateButtonByObjectName(m_otherTimers);
    TranslateButtonByObjectName(m_done);

    const struct {
        const char* label;
        const char* image;
    } legend[] = { { "tuvoImage_BatteryFull", ":/batteryFull" }, { "tuvoImage_Battery75", ":/battery75" },
        { "tuvoImage_Battery50", ":/battery50" }, { "tuvoImage_Battery25", ":/battery25" },
        { "tuvoImage_BatteryEmpty", ":/batteryEmpty" } };
    for (const auto& entry : legend) {
        // A name without a matching label is skipped, so a mismatch with BuildForm shows up as a
        // missing icon and not as a crash.
        if (auto* icon = m_frame->findChild<QLabel*>(QString::fromLatin1(entry.label))) {
            icon->setPixmap(RenderSvgPixmap(kBatteryIconSize, QString::fromLatin1(entry.image)));
        }
    }

    // One icon holds both pictures; the checkable button picks the On or Off one from its own
    // state, so no slot has to swap them.
    QIcon toggle;
    toggle.addPixmap(
        RenderSvgPixmap(kToggleIconSize, QStringLiteral(":/checkboxOn")), QIcon::Normal, QIcon::On);
    toggle.addPixmap(
        RenderSvgPixmap(kToggleIconSize, QStringLiteral(":/checkboxOff")), QIcon::Normal, QIcon::Off);
    m_otherTimers->setIcon(toggle);
    m_otherTimers->setIconSize(kToggleIconSize);
    // Loading the stored value writes nothing back: setChecked() does not emit clicked, which is
    // the signal that saves.
    m_otherTimers->setChecked(ReadSetting(SettingKeys::VistrelTimerExcludeOtherTimers).toBool());
    connect(m_otherTimers, &QPushButton::clicked, this, &VistrelViewSettings::OnOtherTimersPressed);
    connect(m_done, &QPushButton::pressed, this, &VistrelViewSettings::OnPressedDone);

    m_headings.append(m_approxBattery);
    int widest = 0;
    // Measured after translation, because the width depends on the translated text. A widest hint
    // of 150 gives each heading in the list a fixed width of 193.
    for (QLabel* heading : std::as_const(m_headings)) {
        widest = qMax(widest, heading->sizeHint().width());
    }
    for (QLabel* heading : std::as_const(m_headings)) {
        heading->setFixedWidth(widest + kHeadingGap);
    }
    SetContent(m_frame);
    qCDebug(LogCategoryDialog) << "Created setting view";
}

VistrelViewSettings::~VistrelViewSettings() { qCDebug(LogCategoryDialog) << "Destroyed setting view"; }

void VistrelViewSettings::TranslateLabelByObjectName(
    QLabel* label, const QString& first, const QString& second)
{
    // The object name is the translation key, so a label has to be named before it is passed in.
    label->setText(Filled(Tr(label->objectName()), first, second));
    label->adjustSize();
}

void VistrelViewSettings::TranslateButtonByObjectName(
    QPushButton* button, const QString& first, const QString& second)
{
    button->setText(Filled(Tr(button->objectName()), first, second));
    button->adjustSize();
}

void VistrelViewSettings::OnShowing() { qCInfo(LogCategoryDialog) << "Showing" << QStringLiteral(__FILE__); }

void VistrelViewSettings::OnOtherTimersPressed()
{
    // The button has already switched when clicked arrives, so this is the new state.
    const bool checked = m_otherTimers->isChecked();
    qCDebug(LogCategoryDevice) << (checked ? 1 : 0);
    Settings::Instance()->SetValue(
        QString::fromUtf8(SettingKeys::VistrelTimerExcludeOtherTimers.key), QVariant(checked));
}

void VistrelViewSettings::OnPressedDone()
{
    hide();
    // This slot runs inside a signal of the Done button, a child of the dialog. Deleting at once
    // would destroy the button during its own signal, so deletion waits for the event loop and
    // hide() removes the dialog from view meanwhile.
    deleteLater();
}

void VistrelViewSettings::BuildForm()
{
    setObjectName(QStringLiteral("VistrelViewSettings"));
    resize(720, 476);
    // Gives labels their default look; a label's own style sheet, such as the title's bold 22px,
    // wins over it.
    setStyleSheet(QStringLiteral(
        "QLabel{\n  font-family: Tahoma;\n  font-size: 15px;\n  font-weight: normal;\n  "
        "font-style: normal;\n  line-height: 1.3333333333333333;\n  color: rgb(27, 37, 41);\n}"));
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("frame"));
    // Without a selector the white background also applies to the widgets inside the frame, unless
    // they set their own, as the Done button does.
    m_frame->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));

    auto* column = new QVBoxLayout(m_frame);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(36);
    column->setContentsMargins(35, 29, 35, 35);

    auto* title = new QLabel(m_frame);
    title->setObjectName(QStringLiteral("tuvoLabel_Configure"));
    title->setStyleSheet(QStringLiteral("font-weight: bold;\nfont-size: 22px;"));
    column->addWidget(title);

    QHBoxLayout* legendRow = nullptr;
    QFrame* legendFrame = Row("frame_4", "horizontalLayout_4", m_frame, &legendRow);
    m_approxBattery = new QLabel(legendFrame);
    m_approxBattery->setObjectName(QStringLiteral("tuvoLabel_ApproxBattery"));
    legendRow->addWidget(m_approxBattery);
    auto* iconsFrame = new QFrame(legendFrame);
    iconsFrame->setObjectName(QStringLiteral("frame_5"));
    auto* grid = new QGridLayout(iconsFrame);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    const char* levels[] = { "Full", "75", "50", "25", "Empty" };
    // Each pass makes one grid column, icon above text. The level completes both names, so "75"
    // gives "tuvoImage_Battery75", which the constructor's legend table looks up. Inside the loop,
    // column is the index and hides the layout of the same name.
    for (int column = 0; column < 5; ++column) {
        const QString level = QString::fromLatin1(levels[column]);
        auto* icon = new QLabel(iconsFrame);
        icon->setObjectName(QStringLiteral("tuvoImage_Battery") + level);
        auto* text = new QLabel(iconsFrame);
        text->setObjectName(QStringLiteral("tuvoLabel_Battery") + level);
        // The last level stands out in red and is centred; the others are grey with default
        // alignment.
        const bool empty = column == 4;
        text->setStyleSheet(empty ? QStringLiteral("color: rgb(230, 27, 39);\nfont-size: 14px;")
                                  : QStringLiteral(" color: rgb(141, 146, 148);\n  font-size: 14px;"));
        const Qt::Alignment alignment = empty ? Qt::AlignHCenter : Qt::Alignment();
        grid->addWidget(icon, 0, column, alignment);
        grid->addWidget(text, 1, column, alignment);
    }
    legendRow->addWidget(iconsFrame);
    column->addWidget(legendFrame);

    QHBoxLayout* toggleRow = nullptr;
    QFrame* toggleFrame = Row("frame_9", "horizontalLayout_6", m_frame, &toggleRow);
    m_otherTimers = new QPushButton(toggleFrame);
    m_otherTimers->setObjectName(QStringLiteral("tuvoCheckBox_OtherTimers"));
    // Without this the button would have no checked state to save, and its icon would stay at the
    // Off picture.
    m_otherTimers->setCheckable(true);
    m_otherTimers->setStyleSheet(
        QStringLiteral(" font-family: Tahoma;\n  font-size: 15px;\n  font-weight: normal;\n  "
                       "font-style: normal;\n  line-height: 1.3333333333333333;\n  color: "
                       "rgb(27, 37, 41);\nborder: none;"));
    toggleRow->addWidget(m_otherTimers);
    // The expanding spacer takes up the spare width, so the button stays at the left instead of
    // stretching.
    toggleRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addWidget(toggleFrame);

    QHBoxLayout* doneRow = nullptr;
    QFrame* doneFrame = Row("frame_6", "horizontalLayout_5", m_frame, &doneRow);
    m_done = new QPushButton(doneFrame);
    m_done->setObjectName(QStringLiteral("tuvoPushButton_Done"));
    m_done->setStyleSheet(QStringLiteral(
        "QPushButton{\n\theight: 40px;\n\tborder-radius: 5px;\n\tbackground-color: rgb(25, 136, 198);\n  "
        "\tfont-family: "
        "Tahoma;\n  \tfont-size: 15px;\n  \tfont-weight: bold;\n  \tfont-style: normal;\n  \tline-height: "
        "1.4666666666666666;\n  \ttext-align: center;\n  \tcolor: rgb(255, 255, 255);\n\tpadding-left: "
        "38px;\n\tpadding-right: 38px;\n}\nQPushButton::hover{\n\tbackground-color: rgba(25, 136, 198, "
        "75%);\n}"));
    doneRow->addWidget(m_done);
    doneRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addWidget(doneFrame);
}
