/*
 * Shows one tile per transponder in a scrolling grid, with filter buttons above it and an empty
 * page while there are none. A found serial goes into m_pending first; a zero-interval timer then
 * turns pending entries into tiles in short slices, so a large batch does not block the event
 * loop. Each slice, loss or refresh ends in RebuildGrid, which places the tiles anew and picks the
 * page. The selection controller holds the selection and the filter counts, so it has to be
 * updated before the button texts are read from it.
 */
#include "VistrelTimer/View/VistrelDiscoveredDevices.h"

#include "VistrelTimer/SelectionController.h"
#include "VistrelTimer/View/VistrelHelpPanels.h"
#include "VistrelTimer/View/VistrelTransponderView.h"
#include "VistrelTimer/VistrelTimerCradleModel.h"
#include "core/LogCategories.h"
#include "gui/PixmapLoaders.h"
#include "gui/Translate.h"
#include "model/DeviceScannerInterface.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString kFilterStyle = QStringLiteral(
    "QPushButton{height: 40px;border-radius: 20px;background-color: rgb(255, 255, 255);border: 2px solid "
    "rgba(151, 151, 151, 0.16);font-family: Tahoma;font-size: 15px;font-weight: normal;font-style: "
    "normal;line-height: 1.3333333333333333;color: %1;padding-left: 15px;padding-right: "
    "15px;}QPushButton:checked{border: 2px solid %2;}QPushButton:hover{border: 2px solid %1;}");

// Time one event-loop turn may spend making tiles; at least one tile is made per turn.
constexpr qint64 kGrowthSliceNs = 2 * 1000 * 1000;
}

// The scanner's model must really be a VistrelTimerCradleModel, as the static_cast does not check
// it. Transponders the model already knows are queued at the end, so a grid made after a
// reconnection fills itself.
VistrelDiscoveredDevices::VistrelDiscoveredDevices(DeviceScannerInterface* scanner, QWidget* parent)
    : QWidget(parent)
    , m_scanner(scanner)
    , m_model(static_cast<VistrelTimerCradleModel*>(scanner->GetDeviceScannerModel()))
    , m_grid(new QGridLayout())
    , m_selection(new SelectionController(m_model, this))
    , m_empty(new VistrelNoTranspondersDetected())
    , m_growth(new QTimer(this))
{
    setObjectName(QStringLiteral("VistrelDiscoveredDevices"));
    resize(1317, 502);
    setStyleSheet(QStringLiteral("QScrollBar:vertical {\n\twidth: 6px;\n\tborder: none;\n}\n\nQScrollBar:handle:vertical "
                                 "{\n  \tmin-height: 30px;\n  \tborder-radius: 3px;\n  \tbackground-color: rgba(27, 37, "
                                 "41, 25%);\n}"));
    auto* column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setContentsMargins(0, 27, 0, 0);

    auto* filterRow = new QFrame(this);
    filterRow->setObjectName(QStringLiteral("frame_2"));
    auto* filters = new QHBoxLayout(filterRow);
    filters->setObjectName(QStringLiteral("horizontalLayout"));
    filters->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_caption = new QLabel(filterRow);
    m_caption->setObjectName(QStringLiteral("tuvoLabel_BatchSelect"));
    m_caption->setTextFormat(Qt::RichText);
    m_caption->setStyleSheet(QStringLiteral("  height: 22px;\n  font-family: Tahoma;\n  font-size: 15px;\n  "
                                            "font-weight: bold;\n  font-style: normal;\n  line-height: "
                                            "1.4666666666666666;\n  color: rgb(27, 37, 41);"));
    filters->addWidget(m_caption);
    m_battery = new QPushButton(filterRow);
    m_battery->setObjectName(QStringLiteral("tuvoButton_Battery"));
    m_battery->setCheckable(true);
    m_battery->setStyleSheet(kFilterStyle.arg(QStringLiteral("rgb(227, 6, 19)"), QStringLiteral("rgba(227, 6, 19, 75%)")));
    filters->addWidget(m_battery);
    m_selectAll = new QPushButton(filterRow);
    m_selectAll->setObjectName(QStringLiteral("tuvoButton_SelectAll"));
    m_selectAll->setCheckable(true);
    m_selectAll->setStyleSheet(
        kFilterStyle.arg(QStringLiteral("rgb(27, 37, 41)"), QStringLiteral("rgba(27, 37, 41, 75%)")));
    filters->addWidget(m_selectAll);
    // Must come before UpdateFilterText is first called, since that writes to m_settings as well.
    AddSettingsButton(filters, parent);
    filters->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addWidget(filterRow);

    auto* deviceFrame = new QFrame(this);
    deviceFrame->setObjectName(QStringLiteral("DeviceOverview"));
    deviceFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* deviceRow = new QHBoxLayout(deviceFrame);
    deviceRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    deviceRow->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(deviceFrame);
    m_pages->setObjectName(QStringLiteral("stackedWidget"));
    m_pages->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    deviceRow->addWidget(m_pages);
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("page"));
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    pageRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    scroll->setMinimumWidth(1110);
    scroll->setMaximumWidth(1110);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignHCenter);
    auto* content = new QWidget();
    m_content = content;
    content->setObjectName(QStringLiteral("Overview"));
    content->setGeometry(0, 0, 1110, 410);
    content->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_grid->setVerticalSpacing(15);
    m_grid->setHorizontalSpacing(15);
    m_grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    content->setLayout(m_grid);
    scroll->setWidget(content);
    pageRow->addWidget(scroll);
    pageRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The order of the two addWidget calls on m_pages sets the indexes RebuildGrid relies on: 0 is
    // the page with the tiles, 1 the empty page. The stack also takes ownership of m_empty, which
    // was created without a parent.
    m_pages->addWidget(page);
    column->addWidget(deviceFrame);

    connect(this, &VistrelDiscoveredDevices::LanguageChanged, m_empty, &VistrelNoTranspondersDetected::Retranslate);
    m_caption->setText(Tr("tuvoLabel_BatchSelect"));
    connect(this, &VistrelDiscoveredDevices::LanguageChanged, m_selection, &SelectionController::OnLanguageChanged);
    UpdateFilterText();
    m_pages->addWidget(m_empty);
    m_pages->setCurrentIndex(1);

    // Connected ahead of OnLostDevices on purpose: Qt calls slots in the order of their
    // connection, so the selection lets go of the lost devices before their tiles are deleted.
    connect(m_model, &DeviceScannerModelInterface::RemovedLostDevices, m_selection,
        &SelectionController::OnDeselectDevices);
    connect(m_model, &DeviceScannerModelInterface::RemovedLostDevices, this, &VistrelDiscoveredDevices::OnLostDevices);
    connect(m_scanner, SIGNAL(DiscoveredDevices(int)), m_selection, SLOT(OnDiscoveredDevicesUpdate(int)));
    connect(m_scanner, &DeviceScannerInterface::FoundNewDevice, this, &VistrelDiscoveredDevices::OnDiscoveredDevice);
    connect(m_selection, &SelectionController::SelectedDevices, this, &VistrelDiscoveredDevices::SelectedDevices);
    connect(m_selection, &SelectionController::PotentialFilterCandidatesHasChanged, this,
        &VistrelDiscoveredDevices::UpdateFilterText);
    connect(m_battery, &QPushButton::released, this, &VistrelDiscoveredDevices::OnFilterButtonReleased);
    connect(m_selectAll, &QPushButton::released, this, &VistrelDiscoveredDevices::OnFilterButtonReleased);
    // Queued, so the serials emitted below are handled only after the constructor has returned and
    // the owner has had the chance to connect to SelectedDevices.
    connect(this, &VistrelDiscoveredDevices::FoundDiscoveredDevice, this, &VistrelDiscoveredDevices::OnDiscoveredDevice,
        Qt::QueuedConnection);
    // A single shot at interval 0 fires on the next turn of the event loop. OnGrowGrid starts it
    // again while entries remain, which lets input and painting in between.
    m_growth->setSingleShot(true);
    m_growth->setInterval(0);
    connect(m_growth, &QTimer::timeout, this, &VistrelDiscoveredDevices::OnGrowGrid);
    for (const SerialNumber_t serial : m_model->GetSerialNumbers()) {
        Q_EMIT FoundDiscoveredDevice(serial);
    }
}

// The tiles were given m_selection, a child that lives until the base class destructor deletes the
// children. Deleting the tiles here makes sure that they go first.
VistrelDiscoveredDevices::~VistrelDiscoveredDevices()
{
    for (auto& [serial, tile] : m_tiles) {
        delete tile;
    }
    m_tiles.clear();
}

// Queues a tile for the serial. The same serial can arrive twice, from the scanner and from the
// constructor's own list, so one that already has a tile or is pending is ignored. A serial whose
// controller or properties the model cannot supply is logged and skipped.
void VistrelDiscoveredDevices::OnDiscoveredDevice(SerialNumber_t serial)
{
    std::shared_ptr<DeviceControllerInterface> controller = m_model->ShareTransponderController(serial);
    std::shared_ptr<DevicePropertiesInterface> properties = m_model->ShareDeviceProperties(serial);
    if (!controller || !properties) {
        qCCritical(LogCategoryGeneral) << "Not creating a UI for Vistrel" << serial << " because of with invalid arguments"
                                       << controller.get() << properties.get();
        return;
    }
    if (m_tiles.count(serial) || m_pending.count(serial)) {
        return;
    }
    // The entry holds only weak references, so a waiting tile does not keep a lost transponder's
    // objects alive; OnGrowGrid tests whether they have expired.
    m_pending.emplace(serial, PendingTile { controller, properties });
    // Reports that come in one burst are served together, once the event loop turns.
    if (!m_growth->isActive()) {
        m_growth->start();
    }
}

void VistrelDiscoveredDevices::OnGrowGrid()
{
    QElapsedTimer slice;
    slice.start();
    bool added = false;
    // The clock counts only once a tile was added. If a tile takes 0.5 ms, the loop stops after
    // four, at 2 ms; if one takes 5 ms, each turn still makes one, so the queue always shrinks.
    // Expired entries do not count as added.
    while (!m_pending.empty() && (!added || slice.nsecsElapsed() < kGrowthSliceNs)) {
        const auto next = m_pending.begin();
        const SerialNumber_t serial = next->first;
        // Copied before the erase, which destroys the entry that next points to.
        const PendingTile pending = next->second;
        m_pending.erase(next);
        // A transponder lost before its turn leaves nothing to show.
        if (pending.controller.expired() || pending.properties.expired()) {
            continue;
        }
        auto* tile = new VistrelTransponderView(pending.controller, pending.properties, serial, m_selection, m_content);
        connect(this, &VistrelDiscoveredDevices::LanguageChanged, tile, &VistrelTransponderView::OnLanguageChanged);
        m_selection->NotifyFilters(serial);
        m_tiles.emplace(serial, tile);
        qCDebug(LogCategoryGeneral) << "Added VistrelTransponderView for" << serial;
        tile->show();
        added = true;
    }
    // The grid is laid out once for the whole slice, not once per tile.
    if (added) {
        RebuildGrid();
        UpdateFilterText();
    }
    if (!m_pending.empty()) {
        m_growth->start();
    }
}

// Drops lost transponders whether they already have a tile or still wait for one. Erasing the
// pending entry matters, because otherwise the next slice could still take up a device already
// reported lost.
void VistrelDiscoveredDevices::OnLostDevices(std::set<SerialNumber_t> devices)
{
    for (const SerialNumber_t serial : devices) {
        m_pending.erase(serial);
        const auto it = m_tiles.find(serial);
        if (it != m_tiles.end()) {
            m_grid->removeWidget(it->second);
            delete it->second;
            m_tiles.erase(it);
        }
        qCDebug(LogCategoryGeneral) << "Removed VistrelTransponderView for" << serial;
    }
    // Comes before UpdateFilterText, which reads its counts from the selection controller and
    // would otherwise still include the lost devices.
    m_selection->RemoveLostDevices(devices);
    UpdateFilterText();
    RebuildGrid();
    repaint();
}

// Empties the layout and fills it again from m_tiles, so a removed tile leaves no gap. It also
// chooses the page: the empty one without tiles, the grid otherwise.
void VistrelDiscoveredDevices::RebuildGrid()
{
    // The layout items of the tiles already placed are put back in their new places rather than
    // made again: adding a widget anew searches the whole layout for it, which made a large grid
    // slow to grow.
    QHash<QWidget*, QLayoutItem*> placed;
    placed.reserve(m_grid->count());
    // Goes from the back, since taking an item shifts the index of those behind it. takeAt hands
    // over ownership, so each item must be placed again or deleted; deleting an item leaves its
    // widget alone.
    for (int index = m_grid->count() - 1; index >= 0; --index) {
        QLayoutItem* item = m_grid->takeAt(index);
        if (item->widget()) {
            placed.insert(item->widget(), item);
        } else {
            delete item;
        }
    }
    if (m_tiles.empty()) {
        qDeleteAll(placed);
        m_pages->setCurrentIndex(1);
        return;
    }
    m_pages->setCurrentIndex(0);
    for (const auto& [serial, tile] : m_tiles) {
        // The layout was emptied above, so its count is the number of tiles placed so far and
        // gives the next free cell. If m_columns were 4, index 5 would go to row 1, column 1.
        const int index = m_grid->count();
        // take also removes the entry from the hash, so what remains after the loop belongs to no
        // tile. A tile not laid out before yields null and is added as a new widget.
        QLayoutItem* item = placed.take(tile);
        if (item) {
            m_grid->addItem(item, index / m_columns, index % m_columns);
        } else {
            m_grid->addWidget(tile, index / m_columns, index % m_columns);
        }
    }
    // Items of widgets that are no tile any more.
    qDeleteAll(placed);
    // The content widget has a fixed size policy, so it is resized here to fit the new number of
    // rows.
    m_content->adjustSize();
}

// Makes the two checkable buttons exclude each other and derives the filter from the one left
// checked. A second click on a checked button unchecks it, which gives NO_FILTER. A null sender
// matches neither button, so both are unchecked and the filter is cleared. setChecked does not
// emit released, so this does not call itself again.
void VistrelDiscoveredDevices::ApplyFilterFrom(QObject* sender)
{
    for (QPushButton* button : { m_battery, m_selectAll }) {
        if (button != sender) {
            button->setChecked(false);
        }
    }
    if (sender == m_selectAll && m_selectAll->isChecked()) {
        m_filter = SelectionControllerInterface::SELECT_ALL;
    } else if (sender == m_battery && m_battery->isChecked()) {
        m_filter = SelectionControllerInterface::BATTERY_LOW;
    } else {
        m_filter = SelectionControllerInterface::NO_FILTER;
    }
    // The filter is also kept in m_filter, so RefreshTiles can apply the same one again after the
    // settings change.
    m_selection->ApplyFilter(m_filter, false);
    repaint();
}

// sender() is valid only inside a slot that a signal has called, so this must not be called
// directly; OnClearSelection passes null instead.
void VistrelDiscoveredDevices::OnFilterButtonReleased() { ApplyFilterFrom(sender()); }

void VistrelDiscoveredDevices::OnClearSelection() { ApplyFilterFrom(nullptr); }

// The parent is known here only as a QWidget, so the slot is looked up by its signature at run
// time. A parent without OnConfigurePressed gets a button that does nothing, and no failed
// connect. Renaming that slot would break the link without a compile error.
void VistrelDiscoveredDevices::AddSettingsButton(QHBoxLayout* filters, QWidget* overview)
{
    m_settings = new QPushButton(filters->parentWidget());
    m_settings->setObjectName(QStringLiteral("tuvoButton_Settings"));
    m_settings->setStyleSheet(
        kFilterStyle.arg(QStringLiteral("rgb(141, 146, 148)"), QStringLiteral("rgba(141, 146, 148, 75%)")));
    m_settings->setIcon(QIcon(RenderSvgPixmap(QSize(20, 20), QStringLiteral(":/settings"))));
    m_settings->setIconSize(QSize(20, 20));
    filters->addWidget(m_settings);
    // The screen that holds the grid opens the view settings.
    if (overview && overview->metaObject()->indexOfSlot("OnConfigurePressed()") >= 0) {
        connect(m_settings, SIGNAL(pressed()), overview, SLOT(OnConfigurePressed()));
    }
}

void VistrelDiscoveredDevices::RefreshTiles()
{
    for (const auto& [serial, tile] : m_tiles) {
        // ~0u has every bit set, so the update is not limited to a single property.
        tile->OnDeviceModelUpdated(~0u);
    }
    m_selection->ApplyFilter(m_filter, true);
    UpdateFilterText();
    RebuildGrid();
}

// The counts in the button texts come from the selection controller at the moment of the call, so
// each change to its devices has to be made before this. The controller also triggers it through
// PotentialFilterCandidatesHasChanged.
void VistrelDiscoveredDevices::UpdateFilterText()
{
    m_settings->setText(Tr("tuvoButton_Settings"));
    m_selectAll->setText(
        Tr("tuvoButton_SelectAll").arg(m_selection->GetFilterCandidateCount(SelectionControllerInterface::SELECT_ALL)));
    m_battery->setText(
        Tr("tuvoButton_Battery").arg(m_selection->GetFilterCandidateCount(SelectionControllerInterface::BATTERY_LOW)));
}

// Rewrites the texts this widget owns. The tiles, the empty page and the selection controller
// follow through the LanguageChanged signal; a tile made later is connected to it in OnGrowGrid.
void VistrelDiscoveredDevices::OnLanguageChanged()
{
    m_caption->setText(Tr("tuvoLabel_BatchSelect"));
    UpdateFilterText();
    Q_EMIT LanguageChanged();
}
