/*
 * Builds a fixed-size card in code and fills it from a transponder model. The constructor lays out
 * the widgets, creates the blink timer, subscribes to the model and then runs one full refresh.
 * After that, every change arrives as a bit mask in OnDeviceModelUpdated, which rereads the model
 * instead of applying single changes. Battery state drives most of the look: the icon, the dimmed
 * picture, the disabled texts and the blinking warning. The timer must exist before the first
 * refresh, because that refresh starts or stops it.
 */
#include "VistrelKesh/View/VistrelKeshTransponderView.h"

#include "VistrelKesh/VistrelKeshFactory.h"
#include "VistrelKesh/VistrelKeshTransponderController.h"
#include "core/FactoryInterface.h"
#include "core/SettingKeys.h"
#include "core/TimerInterface.h"
#include "gui/PixmapLoaders.h"
#include "gui/Translate.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {
// Passed to force a refresh without a model change; it has every bit set, so it passes the
// relevance test in either mode.
constexpr unsigned AllBits = 0xFFFFFFFFu;
// Each mask is 1 shifted by a field's enum value, so one unsigned can report several changed
// fields at once; bit 0 stands for the serial number.
constexpr unsigned SerialBit = 1u << 0;
constexpr unsigned RtcBit = 1u << TransponderModelInterface::RTC;
constexpr unsigned SyncedBit = 1u << TransponderModelInterface::ELIGIBLE;
constexpr unsigned BatteryBit = 1u << VistrelKeshTransponderModelInterface::BATTERY;
constexpr unsigned StatusBit = 1u << VistrelKeshTransponderModelInterface::STATUS;
// Each tick toggles the warning once, so a full cycle of shown and hidden takes two ticks, 2000
// ms.
constexpr int BlinkMs = 1000;

// The parent owns the returned label. The object name is what style sheets and lookups can select
// by; an empty style leaves the label with the rules inherited from its ancestors.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& style = QString())
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    if (!style.isEmpty()) {
        label->setStyleSheet(style);
    }
    return label;
}

QFrame* MakeFrame(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Plain);
    return frame;
}

// The expanding horizontal policy takes up the spare width: one at the end of a row pushes its
// contents left, and one on each side centres them. The layout it is added to takes ownership.
QSpacerItem* HorizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}
}

VistrelKeshTransponderView::VistrelKeshTransponderView(
    VistrelKeshTransponderControllerInterface* controller, VistrelKeshFactory* factory, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_model(controller->GetModel())
{
    // Read once per card, so a change of the setting shows only on cards created afterwards.
    m_productionMode = ReadSetting(SettingKeys::ProductManagerConnectorEnabled).toBool();
    BuildForm();
    // The badge belongs to no layout; it is placed by hand over the picture, which starts 20
    // pixels from the left and is 86 wide, so x = 40 falls inside it. It is created after
    // BuildForm so that it stacks above the background widget. Its text is set only here.
    m_serialBadge = new QLabel(m_model->GetSerialNumberText(), this);
    m_serialBadge->setStyleSheet(QStringLiteral("QLabel{font-family: Tahoma;font-size: 11px;color: rgb(255, "
                                                "255, 255);background-color:rgba(0, 0, 0, 0%);}"));
    m_serialBadge->adjustSize();
    m_serialBadge->move(40, 105);
    // The warning starts hidden and is first shown by a timer tick, not by the refresh that
    // detects a low battery.
    m_batteryLow->hide();

    m_blinkTimer = factory->GetFactory()->CreateTimer(this);
    m_blinkTimer->SetSingleShot(false);
    // Toggling from the label's current visibility needs no separate blink state, and hiding the
    // label elsewhere simply restarts the pattern from hidden.
    connect(m_blinkTimer, &TimerInterface::TimeOut, this,
        [this] { m_batteryLow->setVisible(!m_batteryLow->isVisible()); });

    connect(m_model, &DeviceModelInterface::Updated, this, &VistrelKeshTransponderView::OnDeviceModelUpdated);
    m_productionFrame->setVisible(m_productionMode);
    // The model signals only later changes, so the values it already holds are drawn here.
    OnDeviceModelUpdated(AllBits);
}

// The timer is stopped before it is handed over for deletion, so it does not go on ticking for a
// card that is being destroyed.
VistrelKeshTransponderView::~VistrelKeshTransponderView()
{
    m_blinkTimer->Stop();
    m_blinkTimer->DeleteSafely();
}

// Creates the widget tree and layouts but no model data; texts and pixmaps come from
// OnDeviceModelUpdated. It must run before anything uses the label and frame pointers, which are
// null until then.
void VistrelKeshTransponderView::BuildForm()
{
    setObjectName(QStringLiteral("VistrelKeshTransponderView"));
    setFixedSize(440, 255);
    setAutoFillBackground(false);
    setStyleSheet(
        QStringLiteral("QWidget#Background{border-radius: 5px; background-color: rgb(255, 255, 255);}\n"
                       "QWidget{background-color: rgb(255, 255, 255);}\n"
                       "QLabel{font-family: Tahoma;}"));

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new QWidget(this);
    // This name is what the QWidget#Background rule above selects for the rounded corners, so the
    // two must change together.
    background->setObjectName(QStringLiteral("Background"));
    background->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(background);

    auto* column = new QVBoxLayout(background);
    column->setObjectName(QStringLiteral("verticalLayout_3"));
    column->setSpacing(0);
    column->setContentsMargins(0, 20, 0, 0);

    QFrame* information = MakeFrame(background, "tuvoFrame_Information");
    auto* informationRow = new QHBoxLayout(information);
    informationRow->setObjectName(QStringLiteral("horizontalLayout"));
    informationRow->setSpacing(30);
    informationRow->setContentsMargins(20, 0, 0, 0);
    m_image = MakeLabel(information, "tuvoLabel_Image");
    m_image->setFixedSize(86, 143);
    informationRow->addWidget(m_image);

    QFrame* details = MakeFrame(information, "frame_2");
    auto* detailsColumn = new QVBoxLayout(details);
    detailsColumn->setObjectName(QStringLiteral("verticalLayout_2"));
    detailsColumn->setSpacing(12);
    // The layout's default margins are read before they are overwritten, so the right margin keeps
    // the style's value while the other three are fixed.
    const QMargins defaults = detailsColumn->contentsMargins();
    detailsColumn->setContentsMargins(0, 0, defaults.right(), 13);
    m_serialNumber = MakeLabel(details, "tuvoLabel_SerialNumber",
        QStringLiteral("QLabel{\n  font-size: 30px;\n  font-weight: bold;\n}"));
    detailsColumn->addWidget(m_serialNumber);

    // The two firmware labels share a frame so that one style sheet sets their font size and one
    // setEnabled call greys both.
    m_firmwareFrame = MakeFrame(details, "tuvoFrame_Firmware");
    m_firmwareFrame->setStyleSheet(QStringLiteral("QLabel{\n  font-size: 16px;\n}"));
    auto* firmwareRow = new QHBoxLayout(m_firmwareFrame);
    firmwareRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    firmwareRow->setSpacing(6);
    firmwareRow->setContentsMargins(0, 0, 0, 0);
    m_firmwareHeader = MakeLabel(m_firmwareFrame, "tuvoLabel_FirmwareHeader");
    m_firmwareValue = MakeLabel(m_firmwareFrame, "tuvoLabel_FirmwareValue");
    firmwareRow->addWidget(m_firmwareHeader);
    firmwareRow->addWidget(m_firmwareValue);
    firmwareRow->addItem(HorizontalSpacer());
    detailsColumn->addWidget(m_firmwareFrame);

    m_batteryFrame = MakeFrame(details, "tuvoFrame_Battery");
    auto* batteryRow = new QHBoxLayout(m_batteryFrame);
    batteryRow->setObjectName(QStringLiteral("horizontalLayout_4"));
    batteryRow->setSpacing(12);
    batteryRow->setContentsMargins(0, 0, 0, 0);
    m_batteryImage = MakeLabel(m_batteryFrame, "tuvoLabel_BatteryImage");
    m_batteryImage->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    m_batteryPercentage = MakeLabel(m_batteryFrame, "tuvoLabel_BatteryPercentage",
        QStringLiteral("QLabel{\n  font-size: 14px;\n  color: rgb(141, 146, 148);\n}"));
    m_batteryPercentage->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    m_batteryLow = MakeLabel(m_batteryFrame, "tuvoLabel_BatteryLow",
        QStringLiteral("QLabel{\n  font-size: 14px;\n  color: rgb(227, 6, 19);\n}"));
    batteryRow->addWidget(m_batteryImage);
    batteryRow->addWidget(m_batteryPercentage);
    batteryRow->addWidget(m_batteryLow);
    batteryRow->addItem(HorizontalSpacer());
    detailsColumn->addWidget(m_batteryFrame);
    informationRow->addWidget(details);
    column->addWidget(information);

    // Built in both modes so that its pointers are valid; the constructor decides whether it is
    // visible.
    m_productionFrame = MakeFrame(background, "tuvoFrame_Production");
    auto* productionRow = new QHBoxLayout(m_productionFrame);
    productionRow->setObjectName(QStringLiteral("horizontalLayout_5"));
    productionRow->setSpacing(6);
    productionRow->setContentsMargins(0, 0, 0, 0);
    m_rtcHeader = MakeLabel(m_productionFrame, "tuvoLabel_RtcHeader");
    m_rtcHeader->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    m_rtcValue = MakeLabel(m_productionFrame, "tuvoLabel_RtcValue");
    m_rtcValue->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    productionRow->addItem(HorizontalSpacer());
    productionRow->addWidget(m_rtcHeader);
    productionRow->addWidget(m_rtcValue);
    productionRow->addItem(HorizontalSpacer());
    column->addWidget(m_productionFrame);
    // Takes the leftover height at the bottom, which keeps the rows above packed towards the top
    // of the 255-pixel card.
    column->addItem(new QSpacerItem(20, 21, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

bool VistrelKeshTransponderView::IsBlinking() const { return m_blinkTimer->IsActive(); }

// Translated texts are set during a refresh, so a full refresh is enough to change the language.
void VistrelKeshTransponderView::OnLanguageChanged() { OnDeviceModelUpdated(AllBits); }

// Redraws the card from the model's current state if any relevant bit is set. The bits only decide
// whether to refresh, not which part, so repeated calls with unchanged data give the same card.
void VistrelKeshTransponderView::OnDeviceModelUpdated(unsigned What)
{
    // The clock is shown only in production mode, so an update carrying just RtcBit is dropped
    // otherwise, which spares the picture and battery work on clock changes.
    const bool relevant
        = (What & (SerialBit | SyncedBit | BatteryBit | StatusBit)) || (m_productionMode && (What & RtcBit));
    if (!relevant) {
        return;
    }
    m_serialNumber->setText(m_model->GetSerialNumberText());
    m_firmwareHeader->setText(Tr("tuvoLabel_FirmwareHeader"));

    const int percentage = m_model->GetBatteryPercentage();
    // A percentage of -1 means there is no battery reading yet; low is then false whatever the
    // model's flag says, and the firmware text is left as it was.
    const bool known = percentage != -1;
    const bool low = known && m_model->IsBatteryLow();
    if (known) {
        // Starts from the icon already shown. The low flag outranks the percentage, and the limits
        // are exclusive: 91 gives batteryFull, 90 gives battery75 and 50 gives battery25. A
        // reading of 22 or less that is not flagged low matches no branch and keeps the previous
        // icon.
        QString icon = m_batteryIcon;
        if (low) {
            icon = QStringLiteral(":/batteryEmpty");
        } else if (percentage > 90) {
            icon = QStringLiteral(":/batteryFull");
        } else if (percentage > 70) {
            icon = QStringLiteral(":/battery75");
        } else if (percentage > 50) {
            icon = QStringLiteral(":/battery50");
        } else if (percentage > 22) {
            icon = QStringLiteral(":/battery25");
        }
        // The SVG is rendered only when the icon changes; the empty check covers a first reading
        // that matched no branch.
        if (icon != m_batteryIcon && !icon.isEmpty()) {
            m_batteryImage->setPixmap(RenderSvgPixmap(QSize(24, 12), icon));
            m_batteryIcon = icon;
        }
        m_firmwareValue->setText(QStringLiteral("v") + m_model->GetFirmwareVersion());
    }

    m_dimmed = low;
    if (low) {
        m_image->setPixmap(LoadScaledPixmap(this, QStringLiteral(":/vistrel_kesh_large_transparent")));
        // Only the serial number and firmware are disabled when the battery is low; the battery
        // frame stays enabled so that the red warning is not greyed along with them.
        m_serialNumber->setEnabled(false);
        m_firmwareFrame->setEnabled(false);
    } else {
        m_image->setPixmap(RenderSvgPixmap(QSize(86, 143), QStringLiteral(":/vistrel_kesh_large")));
        m_serialNumber->setEnabled(true);
        m_firmwareFrame->setEnabled(true);
        m_batteryFrame->setEnabled(true);
    }
    // Fixes the label's size again so that the layout does not depend on which of the two pixmaps
    // was loaded.
    m_image->setFixedSize(86, 143);

    if (low) {
        // An already running timer is left alone, so frequent updates do not disturb the blink
        // rhythm.
        if (!m_blinkTimer->IsActive()) {
            m_blinkTimer->StartMs(BlinkMs);
        }
        m_batteryImage->show();
        m_batteryLow->setText(Tr("tuvoLabel_BatteryLow"));
        m_batteryPercentage->setText(QStringLiteral("%1%").arg(percentage));
        // The blinking warning takes the place of the number, whose text is still kept current
        // while hidden.
        m_batteryPercentage->hide();
        m_batteryFrame->setEnabled(true);
    } else if (!known) {
        m_batteryImage->hide();
        m_batteryPercentage->hide();
    } else {
        // The timer has to stop as well as the label being hidden, or the next tick would show the
        // warning again.
        m_blinkTimer->Stop();
        m_batteryLow->hide();
        m_batteryImage->show();
        m_batteryPercentage->setText(QStringLiteral("%1%").arg(percentage));
        m_batteryPercentage->show();
    }

    if (m_productionMode) {
        // The colour is put into the whole style sheet because setStyleSheet replaces the previous
        // one; green means the model reports the transponder as eligible, red that it does not.
        const QString colour
            = m_model->IsEligible() ? QStringLiteral("rgb(96, 153, 23)") : QStringLiteral("rgb(236, 28, 28)");
        m_rtcValue->setStyleSheet(QStringLiteral(
            "QLabel{font-family: Tahoma;font-size: 11px;color: rgb(255, 255, 255);background-color: %1;}")
                                      .arg(colour));
        m_rtcHeader->setText(Tr("tuvoLabel_RtcHeader"));
        // Converted to UTC so the text does not depend on the computer's time zone.
        m_rtcValue->setText(m_model->GetRtc().toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }
    adjustSize();
}
