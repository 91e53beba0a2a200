/*
 * Shows one card per Kesh transponder in a scrolling flow layout. Devices already in the scanner's
 * model and those found later both pass through OnDiscoveredDevice, and OnLostDevice takes a card
 * away. m_cards, keyed by serial number, decides which cards exist and in what order; Relayout
 * refills the layout from it after each change.
 */
#include "VistrelKesh/View/VistrelKeshDeviceOverview.h"

#include "VistrelKesh/View/VistrelKeshTransponderView.h"
#include "VistrelKesh/VistrelKeshTransponderController.h"
#include "core/LogCategories.h"
#include "gui/FlowLayout.h"
#include "model/DeviceScannerInterface.h"
#include "model/DeviceScannerModelInterface.h"

#include <QScrollArea>
#include <QVBoxLayout>

// Q_INIT_RESOURCE declares an external function, which inside a namespace would be looked up under
// the wrong name and fail to link.
static void InitKeshViewResourcesOutsideNamespace() { Q_INIT_RESOURCE(keshview); }

namespace {
void InitKeshViewResources()
{
    // A static local is initialized once, so further overviews do not register the resources
    // again.
    static const bool done = [] {
        InitKeshViewResourcesOutsideNamespace();
        return true;
    }();
    Q_UNUSED(done)
}
}

VistrelKeshDeviceOverview::VistrelKeshDeviceOverview(
    DeviceScannerInterface* scanner, VistrelKeshFactory* factory, QWidget* parent)
    : QWidget(parent)
    , m_scanner(scanner)
    , m_factory(factory)
{
    InitKeshViewResources();
    setObjectName(QStringLiteral("VistrelKeshDeviceOverview"));
    resize(400, 300);
    setWindowTitle(QStringLiteral("Form"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setFrameShadow(QFrame::Plain);
    // Lets the grid follow the width of the viewport, which the flow layout needs to wrap its
    // cards.
    scrollArea->setWidgetResizable(true);
    scrollArea->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    m_grid = new QWidget();
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_grid->setGeometry(0, 0, 400, 300);
    m_grid->setStyleSheet(QStringLiteral("QWidget#Grid{\n background-color:rgb(243, 244, 244); \n}"));
    // The scroll area takes ownership of the grid, which was created without a parent.
    scrollArea->setWidget(m_grid);
    layout->addWidget(scrollArea);
    m_flowLayout = new FlowLayout(m_grid, 20, 20, 20);

    if (!m_scanner) {
        return;
    }
    // Connected before the walk over known devices below; a device that arrives both ways is
    // caught by the m_cards check.
    connect(m_scanner, &DeviceScannerInterface::FoundNewDevice, this,
        &VistrelKeshDeviceOverview::OnDiscoveredDevice);
    DeviceScannerModelInterface* model = m_scanner->GetDeviceScannerModel();
    if (model) {
        connect(model, &DeviceScannerModelInterface::RemovedLostDevice, this,
            &VistrelKeshDeviceOverview::OnLostDevice);
        model->ForEachDevice(
            [this](DeviceMapEntry& entry, void*) { OnDiscoveredDevice(entry.SerialNumber); }, {}, nullptr);
    }
}

VistrelKeshDeviceOverview::~VistrelKeshDeviceOverview() = default;

QList<VistrelKeshTransponderView*> VistrelKeshDeviceOverview::Cards() const
{
    QList<VistrelKeshTransponderView*> cards;
    for (int i = 0; i < m_flowLayout->count(); ++i) {
        if (auto* card = qobject_cast<VistrelKeshTransponderView*>(m_flowLayout->itemAt(i)->widget())) {
            cards.append(card);
        }
    }
    return cards;
}

void VistrelKeshDeviceOverview::OnDiscoveredDevice(SerialNumber_t SerialNumber)
{
    DeviceScannerModelInterface* model = m_scanner ? m_scanner->GetDeviceScannerModel() : nullptr;
    auto* controller = qobject_cast<VistrelKeshTransponderControllerInterface*>(
        model ? model->GetTransponderController(SerialNumber) : nullptr);
    if (!controller) {
        qCWarning(LogCategoryVistrelKeshGeneral)
            << "Not creating the UI because controller is empty for" << SerialNumber;
        return;
    }
    // A serial number from 0x80000000 on becomes a negative key. OnLostDevice makes the same cast,
    // and the two must stay alike for a card to be found again.
    const qint32 key = static_cast<qint32>(SerialNumber);
    if (m_cards.count(key) != 0) {
        return;
    }
    auto* card = new VistrelKeshTransponderView(controller, m_factory, m_grid);
    connect(this, &VistrelKeshDeviceOverview::LanguageChanged, card,
        &VistrelKeshTransponderView::OnLanguageChanged);
    m_cards.emplace(key, card);
    qCDebug(LogCategoryVistrelKeshGeneral) << "Added Vistrel Kesh TransponderView for" << SerialNumber;
    Relayout();
    // A child widget added to a parent that is already visible stays hidden until it is shown.
    card->show();
    m_flowLayout->update();
}

void VistrelKeshDeviceOverview::OnLostDevice(SerialNumber_t SerialNumber)
{
    const auto it = m_cards.find(static_cast<qint32>(SerialNumber));
    if (it != m_cards.end()) {
        // The layout lets go of the card before it is deleted, and the map entry goes last because
        // the iterator is still needed. For an unknown serial number nothing is deleted.
        m_flowLayout->removeWidget(it->second);
        delete it->second;
        m_cards.erase(it);
    }
    qCDebug(LogCategoryVistrelKeshGeneral) << "Removed Vistrel Kesh TransponderView for" << SerialNumber;
    Relayout();
    update();
}

void VistrelKeshDeviceOverview::Relayout()
{
    // takeAt hands the item over, so it is deleted here; the card it refers to lives on and is
    // added again below. The loop ends when no item is left.
    while (QLayoutItem* item = m_flowLayout->takeAt(0)) {
        delete item;
    }
    for (const auto& [serial, card] : m_cards) {
        m_flowLayout->addWidget(card);
    }
}
