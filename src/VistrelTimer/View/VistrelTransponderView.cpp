/*
 * Shows one transponder as a tile with a checkbox, serial number and battery level, under a shadow
 * that glows for about three seconds after creation. Data comes in through OnDeviceModelUpdated(),
 * connected to the model and called once by the constructor. A click runs through OnPressed() to
 * the properties and out as a signal, while selection changes reported by the properties come back
 * through UpdateSelection(). Controller and properties are held weakly, so the methods carry on
 * without them once they are gone. The shadow effect shares its pictures between tiles through the
 * pixmap cache.
 */
#include "VistrelTimer/View/VistrelTransponderView.h"

#include "VistrelTimer/SelectionControllerInterface.h"
#include "VistrelTimer/VistrelTimerTransponderModelInterface.h"
#include "core/LogCategories.h"
#include "gui/PixmapLoaders.h"
#include "model/DeviceControllerInterface.h"
#include "model/DevicePropertiesInterface.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
const QString kGrey = QStringLiteral("rgb(141, 146, 148)");
const QString kGreen = QStringLiteral("rgb(96, 153, 23)");
const QString kRed = QStringLiteral("rgb(236, 28, 28)");
const QString kNormal = QStringLiteral("rgb(255,255,255)");
const QString kHighlighted = QStringLiteral("rgb(228, 241, 249)");
// With every bit set, this passes the relevance test in OnDeviceModelUpdated() and forces a full
// refresh.
constexpr unsigned kAllChanges = 0xFFFFFFFFu;
// The glow runs 3000 / 100 = 30 steps. Over them the blur falls from 20 to 20 - 15 = 5 and the
// alpha from 85 to 85 - 30 = 55, and these last values stay as the tile's resting shadow.
constexpr int kGlowIntervalMs = 100;
constexpr int kGlowDurationMs = 3000;
constexpr int kInitialBlur = 20;
constexpr int kInitialAlpha = 85;
constexpr int kAlphaSpan = 30;
constexpr int kBlurSpan = 15;

// Every tile shows the same few images: each is drawn from its SVG once, not once per tile.
QPixmap TileImage(const QSize& size, const QString& path)
{
    // The size belongs to the key, as the same image may be wanted in several sizes. The cache may
    // drop entries at any time, so a miss is normal and just draws the image again.
    const QString key
        = QStringLiteral("VistrelTransponderView %1 %2x%3").arg(path).arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = RenderSvgPixmap(size, path);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

// The tiles' drop shadow. Every tile has the same outline, so its shadow depends only on the glow's
// step: it is blurred once per step for all tiles, and each tile is then painted straight into the
// window over that shadow, instead of into a picture of its own that is blurred again at every paint.
class TileShadowEffect : public QGraphicsDropShadowEffect {
public:
    explicit TileShadowEffect(QWidget* tile)
        : QGraphicsDropShadowEffect(tile)
        , m_tile(tile)
    {
    }

protected:
    void draw(QPainter* painter) override
    {
        // Without blur and offset the shadow would lie wholly behind the tile, so only the tile is
        // drawn.
        if (blurRadius() <= 0 && offset().isNull()) {
            drawSource(painter);
            return;
        }
        // Scaled screens keep the stock drawing, as the shared picture is kept in whole pixels; so
        // does a tile under a window blurred behind a dialog, which is painted into the blur's
        // own picture.
        if (!painter->device() || painter->device()->devicePixelRatio() != 1.0 || UnderAnotherEffect()) {
            QGraphicsDropShadowEffect::draw(painter);
            return;
        }
        // The padded rectangle is the tile plus the room its shadow needs, and the inset is the
        // tile's place inside it. With the final blur of 5 and the offset of (0, 1), a 345 by 80
        // tile gives 355 by 90 with an inset of (5, 4).
        const QRectF source = sourceBoundingRect(Qt::DeviceCoordinates);
        const QRect padded = boundingRectFor(source).toAlignedRect();
        const QPoint inset = source.toAlignedRect().topLeft() - padded.topLeft();
        // The key names the values the picture is made from, but not the tile's position, so tiles
        // anywhere in the grid share one picture. Any new setting that changes the shadow's look
        // must be added here, or tiles would be given a wrong cached picture.
        const QString key = QStringLiteral("VistrelTransponderView shadow %1x%2 %3,%4 %5 %6 %7,%8")
                                .arg(padded.width())
                                .arg(padded.height())
                                .arg(inset.x())
                                .arg(inset.y())
                                .arg(blurRadius())
                                .arg(color().rgba())
                                .arg(xOffset())
                                .arg(yOffset());
        QPixmap shadow;
        if (!QPixmapCache::find(key, &shadow)) {
            shadow = ShadowAlone(painter);
            if (shadow.isNull()) {
                QGraphicsDropShadowEffect::draw(painter);
                return;
            }
            QPixmapCache::insert(key, shadow);
        }
        // The padded rectangle is in device coordinates, so the transform is taken off for the
        // shadow and put back before the tile is drawn.
        const QTransform transform = painter->worldTransform();
        painter->setWorldTransform(QTransform());
        painter->drawPixmap(padded.topLeft(), shadow);
        painter->setWorldTransform(transform);
        drawSource(painter);
    }

private:
    // The walk starts at the parent because the tile itself carries this effect, which would make
    // the answer true for every tile. Disabled effects do not count.
    bool UnderAnotherEffect() const
    {
        for (const QWidget* widget = m_tile->parentWidget(); widget; widget = widget->parentWidget()) {
            if (widget->graphicsEffect() && widget->graphicsEffect()->isEnabled()) {
                return true;
            }
        }
        return false;
    }

    // The shadow without the tile: the stock effect painted into a picture of its own, less the
    // tile it paints over the shadow. Where the tile is opaque the shadow is never seen.
    QPixmap ShadowAlone(QPainter* painter)
    {
        // The tile is fetched with the shadow's padding around it, so this picture and the one
        // painted below have the same size and can be compared pixel by pixel. The origin receives
        // its top left corner in device coordinates.
        QPoint origin;
        const QPixmap tile = sourcePixmap(Qt::DeviceCoordinates, &origin, PadToEffectiveBoundingRect);
        if (tile.isNull()) {
            return QPixmap();
        }
        QImage both(tile.size(), QImage::Format_ARGB32_Premultiplied);
        both.fill(Qt::transparent);
        {
            // The block ends this painter before the picture's pixels are read.
            QPainter picture(&both);
            // The stock effect paints in device coordinates; these put its origin at the corner.
            picture.setWindow(QRect(origin, tile.size()));
            picture.setViewport(QRect(QPoint(0, 0), tile.size()));
            picture.setWorldTransform(painter->worldTransform());
            QGraphicsDropShadowEffect::draw(&picture);
        }
        // Brought into the same premultiplied format as the combined picture, as the subtraction
        // below only works on like values.
        const QImage alone = tile.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage result(both.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < both.height(); ++y) {
            const QRgb* over = reinterpret_cast<const QRgb*>(both.constScanLine(y));
            const QRgb* top = reinterpret_cast<const QRgb*>(alone.constScanLine(y));
            QRgb* out = reinterpret_cast<QRgb*>(result.scanLine(y));
            for (int x = 0; x < both.width(); ++x) {
                // over = top + shadow * (1 - top alpha), in premultiplied colour.
                const int coverage = 255 - qAlpha(top[x]);
                // Under a fully opaque pixel nothing of the shadow can be recovered, and the
                // division below would be by zero.
                if (coverage == 0) {
                    out[x] = 0;
                    continue;
                }
                // Solves the equation above for the shadow, with half the divisor added to round
                // to the nearest value. With a top alpha of 155 and an over alpha of 175, coverage
                // is 100 and the shadow's alpha is (20 * 255 + 50) / 100 = 51. Where the tile is
                // transparent, coverage is 255 and the value comes through unchanged. The max and
                // the clamp catch rounding that would leave the range 0 to 255.
                auto channel = [coverage](int a, int b) {
                    return std::clamp((std::max(a - b, 0) * 255 + coverage / 2) / coverage, 0, 255);
                };
                const int alpha = channel(qAlpha(over[x]), qAlpha(top[x]));
                // A premultiplied colour may not exceed its alpha, but the channels are rounded
                // separately, so each is capped.
                out[x] = qRgba(std::min(channel(qRed(over[x]), qRed(top[x])), alpha),
                    std::min(channel(qGreen(over[x]), qGreen(top[x])), alpha),
                    std::min(channel(qBlue(over[x]), qBlue(top[x])), alpha), alpha);
            }
        }
        QPixmap shadow = QPixmap::fromImage(result);
        shadow.setDevicePixelRatio(1.0);
        return shadow;
    }

    QWidget* m_tile;
};

// A style sheet set again, even the same one, restyles the widget and everything inside it.
void SetStyleSheet(QWidget* widget, const QString& sheet)
{
    if (widget->styleSheet() != sheet) {
        widget->setStyleSheet(sheet);
    }
}
}

VistrelTransponderView::VistrelTransponderView(std::weak_ptr<DeviceControllerInterface> controller,
    std::weak_ptr<DevicePropertiesInterface> properties, SerialNumber_t serial,
    SelectionControllerInterface* selection, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_properties(std::move(properties))
    , m_serial(serial)
    , m_selection(selection)
    , m_shadow(new TileShadowEffect(this))
    , m_glowTimer(new QTimer(this))
{
    qCDebug(LogCategoryDeviceTransponder) << "Created Vistrel transponder UI";
    setObjectName(QStringLiteral("VistrelTransponderView"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(345, 80);
    setMouseTracking(true);

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_3"));
    outer->setSpacing(6);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("frame"));
    m_card->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_card);
    auto* row = new QHBoxLayout(m_card);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);

    auto* checkFrame = new QFrame(m_card);
    checkFrame->setObjectName(QStringLiteral("CheckboxFrame"));
    checkFrame->setFixedWidth(58);
    checkFrame->setFrameShape(QFrame::NoFrame);
    auto* checkGrid = new QGridLayout(checkFrame);
    checkGrid->setObjectName(QStringLiteral("gridLayout"));
    checkGrid->setContentsMargins(0, 0, 0, 0);
    m_check = new QPushButton(checkFrame);
    m_check->setObjectName(QStringLiteral("tuvoButton_Selected"));
    m_check->setCheckable(true);
    m_check->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // Spacers on all four sides of the middle cell keep the checkbox centred.
    checkGrid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
    checkGrid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    checkGrid->addWidget(m_check, 1, 1);
    checkGrid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    checkGrid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 1);
    row->addWidget(checkFrame);

    // Has no fixed width, so it gets what the other three columns leave: 345 - 58 - 30 - 35 = 222
    // pixels.
    auto* serialFrame = new QFrame(m_card);
    serialFrame->setObjectName(QStringLiteral("SerialFrame"));
    auto* serialColumn = new QVBoxLayout(serialFrame);
    serialColumn->setObjectName(QStringLiteral("verticalLayout_2"));
    serialColumn->setSpacing(0);
    serialColumn->setContentsMargins(0, 16, 0, 16);
    auto* serialInner = new QFrame(serialFrame);
    serialInner->setObjectName(QStringLiteral("frame_2"));
    serialInner->setStyleSheet(QStringLiteral("QLabel{\n\tfont-family: Tahoma;\n  \tfont-size: 15px;\n  \tfont-weight: "
                                              "normal;\n  \tfont-style: normal;\n  \ttext-align: left;\n  \tcolor: "
                                              "rgb(214, 144, 29);\n}\n\n"));
    auto* serialRow = new QHBoxLayout(serialInner);
    serialRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    serialRow->setSpacing(5);
    serialRow->setContentsMargins(0, 0, 0, 0);
    m_serialLabel = new QLabel(serialInner);
    m_serialLabel->setObjectName(QStringLiteral("tuvoLabel_SerialNumber"));
    m_serialLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_serialLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    m_typeImage = new QLabel(serialInner);
    m_typeImage->setObjectName(QStringLiteral("tuvoLabel_TypeImage"));
    serialRow->addWidget(m_serialLabel);
    serialRow->addWidget(m_typeImage);
    serialColumn->addWidget(serialInner);
    row->addWidget(serialFrame);

    m_batteryFrame = new QFrame(m_card);
    m_batteryFrame->setObjectName(QStringLiteral("BatteryFrame"));
    m_batteryFrame->setFixedWidth(30);
    m_batteryFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* batteryColumn = new QVBoxLayout(m_batteryFrame);
    batteryColumn->setObjectName(QStringLiteral("verticalLayout"));
    batteryColumn->setContentsMargins(0, 21, 0, 16);
    m_batteryImage = new QLabel(m_batteryFrame);
    m_batteryImage->setObjectName(QStringLiteral("tuvoLabel_BatteryImage"));
    batteryColumn->addWidget(m_batteryImage, 0, Qt::AlignHCenter);
    row->addWidget(m_batteryFrame);

    auto* percentageFrame = new QFrame(m_card);
    percentageFrame->setObjectName(QStringLiteral("BatteryPercentageFrame"));
    percentageFrame->setFixedWidth(35);
    auto* percentageColumn = new QVBoxLayout(percentageFrame);
    percentageColumn->setObjectName(QStringLiteral("verticalLayout2"));
    percentageColumn->setContentsMargins(0, 21, 0, 16);
    m_percentage = new QLabel(percentageFrame);
    m_percentage->setObjectName(QStringLiteral("tuvoLabel_BatteryPercentage"));
    percentageColumn->addWidget(m_percentage, 0, Qt::AlignHCenter);
    row->addWidget(percentageFrame);

    if (auto shared = m_controller.lock()) {
        if (auto* model = shared->GetModel()) {
            connect(model, &DeviceModelInterface::Updated, this, &VistrelTransponderView::OnDeviceModelUpdated);
        }
    }
    // The tile filters its own events, so hovering and clicks reach eventFilter() before the
    // widget's normal handlers.
    installEventFilter(this);
    // Must be set before ApplyStyles(), which puts this colour into the percentage's style sheet.
    m_percentageColour = kGrey;
    m_batteryFrame->setStyleSheet(QStringLiteral("QFrame{width: 92px;height: 80px;}"));
    ApplyStyles(false);
    m_check->setIconSize(QSize(24, 24));
    SetCheckIcon();
    // Released comes only from the user working the button. Setting the check from code does not
    // emit it, so SetSelection() and ClearSelection() cannot run into OnPressed().
    connect(m_check, &QPushButton::released, this, &VistrelTransponderView::OnPressed);
    if (m_selection) {
        connect(this, &VistrelTransponderView::Selected, m_selection, &SelectionControllerInterface::OnSelected);
        connect(this, &VistrelTransponderView::Deselected, m_selection, &SelectionControllerInterface::OnDeselected);
    }
    if (auto properties = Properties()) {
        connect(properties.get(), &DevicePropertiesInterface::Selected, this, &VistrelTransponderView::UpdateSelection);
        connect(properties.get(), &DevicePropertiesInterface::Deselected, this, &VistrelTransponderView::UpdateSelection);
    }
    connect(m_glowTimer, &QTimer::timeout, this, &VistrelTransponderView::OnHighlightTimer);
    m_shadow->setOffset(0, 1);
    setGraphicsEffect(m_shadow);
    // The model's signal only tells of later changes, so the first values are fetched here, once
    // the widgets and connections they use are in place.
    OnDeviceModelUpdated(kAllChanges);
    m_glowTimer->setInterval(kGlowIntervalMs);
    m_glowStep = 0;
    m_glowTimer->start();
}

VistrelTransponderView::~VistrelTransponderView()
{
    qCDebug(LogCategoryDeviceTransponder) << "Deleted Vistrel transponder UI";
}

// The checkbox gets the same background as the card, so that it does not stand out as a box. The
// percentage keeps the colour that UpdateBattery() chose last, whatever the highlight.
void VistrelTransponderView::ApplyStyles(bool highlighted)
{
    const QString background = highlighted ? kHighlighted : kNormal;
    SetStyleSheet(m_card, QStringLiteral("QFrame{border-radius: 5px;background-color: %1;}").arg(background));
    SetStyleSheet(
        m_check, QStringLiteral("QPushButton{ border: none; background-color: %1;}").arg(background));
    SetStyleSheet(m_percentage,
        QStringLiteral("font-size: 11px; font-weight: bold; color: %1;").arg(m_percentageColour));
}

// One icon holds both pictures, and the button picks between them by its checked state, so no code
// has to swap icons on a click.
void VistrelTransponderView::SetCheckIcon()
{
    QIcon icon;
    icon.addPixmap(TileImage(QSize(24, 24), QStringLiteral(":/checkboxOn")), QIcon::Normal, QIcon::On);
    icon.addPixmap(TileImage(QSize(24, 24), QStringLiteral(":/checkboxOff")), QIcon::Normal, QIcon::Off);
    m_check->setIcon(icon);
}

// Levels below 40 show the empty icon in red, 40 to 53 battery25, 54 to 66 battery50, 67 to 80
// battery75 and 81 upwards the full one, all in grey. The result tells the caller whether the
// level is low, which also decides the serial number's colour.
bool VistrelTransponderView::UpdateBattery(int level)
{
    const bool low = level < 40;
    if (low) {
        m_batteryIcon = QStringLiteral(":/batteryEmpty");
        m_percentageColour = kRed;
    } else {
        if (level > 80) {
            m_batteryIcon = QStringLiteral(":/batteryFull");
        } else if (level >= 67) {
            m_batteryIcon = QStringLiteral(":/battery75");
        } else if (level >= 54) {
            m_batteryIcon = QStringLiteral(":/battery50");
        } else {
            m_batteryIcon = QStringLiteral(":/battery25");
        }
        m_percentageColour = kGrey;
    }
    const QPixmap battery = TileImage(QSize(24, 12), m_batteryIcon);
    // Copies of one cached pixmap share a cache key, so the label is only touched when the icon
    // really changes.
    if (m_batteryImage->pixmap().cacheKey() != battery.cacheKey()) {
        m_batteryImage->setPixmap(battery);
    }
    // The last percent sign has no digit after it and stays as text: level 73 gives "73%".
    m_percentage->setText(QStringLiteral("%1%").arg(level));
    SetStyleSheet(m_percentage,
        QStringLiteral("font-size: 11px; font-weight: bold; color: %1;").arg(m_percentageColour));
    return low;
}

void VistrelTransponderView::OnDeviceModelUpdated(unsigned What)
{
    // The argument is a set of bits, one for each property number. An update that carries none of
    // these three is dropped before any widget is touched.
    constexpr unsigned relevant = (1u << DeviceModelInterface::SERIAL_NUMBER) | (1u << 11)
        | (1u << VistrelTimerTransponderModelInterface::BATTERY_STATUS);
    if (!(What & relevant)) {
        return;
    }
    // The shared pointer is held to the end of the method, so the controller cannot go away while
    // its model is being read.
    const std::shared_ptr<DeviceControllerInterface> controller = m_controller.lock();
    auto* model = controller ? qobject_cast<VistrelTimerTransponderModelInterface*>(controller->GetModel()) : nullptr;
    if (!model) {
        return;
    }
    m_serialLabel->setText(model->GetSerialNumberText());
    m_serialLabel->adjustSize();
    m_typeImage->hide();
    const bool low = UpdateBattery(model->GetBatteryStatus());
    // An ineligible transponder still shows its serial number and battery, but the tile cannot be
    // used. It returns before the selection controller is told and before the serial number is
    // coloured.
    if (!model->IsEligible()) {
        setEnabled(false);
        m_check->setEnabled(false);
        return;
    }
    setEnabled(true);
    m_check->setEnabled(true);
    if (m_selection) {
        m_selection->OnDeviceUpdated(m_serial);
    }
    SetStyleSheet(m_serialLabel, QStringLiteral("font-weight: bold; color: %1;").arg(low ? kGrey : kGreen));
}

// Expects the checkbox to be in its new state already, as that state decides between selecting and
// deselecting. If the properties are gone, the signal is still sent.
void VistrelTransponderView::OnPressed()
{
    const std::shared_ptr<DevicePropertiesInterface> properties = Properties();
    if (m_check->isChecked()) {
        if (properties) {
            properties->Select();
        }
        Q_EMIT Selected(m_serial);
    } else {
        if (properties) {
            properties->Deselect();
        }
        Q_EMIT Deselected(m_serial);
    }
    if (properties) {
        // The mark is flipped from its own state rather than copied from the checkbox, so the two
        // need not agree.
        if (properties->IsMarked()) {
            properties->ClearMarked();
        } else {
            properties->SetMarked();
        }
    }
}

bool VistrelTransponderView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != this) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Enter:
        if (isEnabled()) {
            ApplyStyles(true);
        }
        break;
    case QEvent::Leave:
        // A checked tile keeps its highlight when the mouse leaves, as the highlight also stands
        // for the selection.
        if (isEnabled() && !m_check->isChecked()) {
            ApplyStyles(false);
        }
        break;
    case QEvent::MouseButtonRelease:
        // Makes the whole tile act as the checkbox. A toggle from code emits no released signal,
        // so OnPressed() is called by hand, and after the toggle because it reads the new state.
        if (m_check->isEnabled()) {
            m_check->toggle();
            OnPressed();
        }
        break;
    default:
        break;
    }
    return false;
}

// Serves both the Selected and the Deselected signal of the properties, so it asks them for the
// current state. Properties that are gone count as not selected.
void VistrelTransponderView::UpdateSelection()
{
    const std::shared_ptr<DevicePropertiesInterface> properties = Properties();
    if (properties && properties->IsSelected()) {
        SetSelection();
    } else {
        ClearSelection();
    }
}

void VistrelTransponderView::SetSelection()
{
    ApplyStyles(true);
    m_check->setChecked(true);
    Q_EMIT Selected(m_serial);
    // With the next frame, so that selecting hundreds of tiles at once paints them once.
    update();
}

// Mirrors SetSelection(). The highlight goes even if the mouse is still over the tile, and comes
// back with the next Enter.
void VistrelTransponderView::ClearSelection()
{
    ApplyStyles(false);
    m_check->setChecked(false);
    Q_EMIT Deselected(m_serial);
    update();
}

void VistrelTransponderView::OnHighlightTimer()
{
    const int steps = kGlowDurationMs / kGlowIntervalMs;
    // Steps 0 to 29 change the shadow, and step 30 only stops the timer. At step 14 the share is
    // 15 / 30 = 0.5, so the blur is 20 - 8 = 12, as 7.5 rounds up, and the alpha is 85 - 15 = 70.
    const int k = m_glowStep++;
    if (k >= steps) {
        m_glowTimer->stop();
        return;
    }
    const double share = double(k + 1) / steps;
    m_shadow->setBlurRadius(kInitialBlur - std::lround(share * kBlurSpan));
    m_shadow->setColor(QColor(0, 0, 0, kInitialAlpha - int(std::lround(share * kAlphaSpan))));
    // Painted with the next frame: hundreds of new tiles glow at once, and painting each one as
    // its timer fires would draw its shadow and its neighbours' hundreds of times a second.
    update();
}

// Fetches the serial number's text from the model again; battery and eligibility are refreshed
// along with it.
void VistrelTransponderView::OnLanguageChanged() { OnDeviceModelUpdated(kAllChanges); }
