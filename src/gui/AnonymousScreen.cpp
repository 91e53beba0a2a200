#include "gui/AnonymousScreen.h"

#include "core/LogCategories.h"
#include "gui/ConnectDevice.h"
#include "model/DeviceModelInterface.h"
#include "model/DeviceScannerModelInterface.h"

#include <QVBoxLayout>

AnonymousScreen::AnonymousScreen(const PageMap& pages, FactoryInterface* factory, QWidget* parent)
    : QWidget(parent)
    , m_pages(pages)
{
    setObjectName(QStringLiteral("AnonymousScreen"));
    m_connectDevice = new ConnectDevice(factory, this);
    connect(this, &AnonymousScreen::LanguageChanged, m_connectDevice, &ConnectDevice::OnLanguageChanged);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_connectDevice->hide();

    for (const auto& [model, page] : m_pages) {
        if (model) {
            connect(model, &DeviceModelInterface::Updated, this, &AnonymousScreen::OnDeviceModelUpdated);
        }
        if (page) {
            m_layout->addWidget(page);
            page->hide();
        }
    }
    ShowActivePage();
}

AnonymousScreen::~AnonymousScreen() { delete m_connectDevice; }

void AnonymousScreen::OnDeviceModelUpdated(unsigned What)
{
    if (What & (1u << DeviceModelInterface::NUMBER_OF_ITEMS)) {
        ShowActivePage();
    }
}

void AnonymousScreen::ShowActivePage()
{
    QWidget* chosen = nullptr;
    for (const auto& [model, page] : m_pages) {
        if (model && model->GetItemCount() != 0) {
            if (page) {
                m_connectDevice->hide();
                chosen = page;
            }
            break;
        }
    }
    if (!chosen) {
        qCDebug(LogCategoryGeneral) << "Starting device helper screen";
        chosen = m_connectDevice;
    }

    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
        }
        delete item;
    }
    m_layout->addWidget(chosen);
    chosen->show();
    m_activePage = chosen;
}
