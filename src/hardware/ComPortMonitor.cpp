/*
 * Polls the serial ports on a repeating timer and turns the difference between two looks into
 * arrival and removal reports. A look keeps the ports of one vendor whose product id has an entry
 * in m_observers, compares their names with m_previousPorts, stores the new list and then emits
 * signals on the registered observers. Registration fills m_observers and also hooks the
 * observer's destruction, because the sets hold raw pointers.
 */
#include "hardware/ComPortMonitor.h"

#include "core/FactoryInterface.h"
#include "core/LogCategories.h"
#include "core/SettingKeys.h"
#include "core/TimerInterface.h"
#include "hardware/ComPortObserverInterface.h"
#include "serial/SerialPortInterface.h"
#include "serial/UsbVendor.h"

#include <vector>

namespace {
int PollIntervalMs()
{
    const QVariant stored = ReadSetting(SettingKeys::ScanQuelixDevicesIntervalMs);
    bool ok = false;
    const int interval = stored.toInt(&ok);
    // A stored "abc" fails the conversion and 0 or -5 fails the range test, so they end in the
    // default; 250 is returned as it stands.
    if (ok && interval > 0) {
        return interval;
    }
    // A zero or unreadable interval would list the ports without pause.
    const int fallback = SettingKeys::ScanQuelixDevicesIntervalMs.defaultValue().toInt();
    qCWarning(LogCategoryGeneral) << "Ignoring the COM port scan interval" << stored.toString() << "using"
                                  << fallback;
    return fallback;
}
}

ComPortMonitor::ComPortMonitor(FactoryInterface* factory, QObject* parent)
    : ComPortMonitorInterface(parent)
    , m_factory(factory)
    , m_timer(factory->CreateTimer(this))
    , m_lister(factory->CreateSerialPort(nullptr))
{
    qCDebug(LogCategoryGeneral) << "Created ComPortMonitor::ComPortMonitor()";
    connect(m_timer.get(), &TimerInterface::TimeOut, this, &ComPortMonitor::OnCheckComPorts);
    m_timer->SetSingleShot(false);
    // The interval is read once, here; a setting changed later does not reach a running monitor.
    m_timer->SetInterval(PollIntervalMs());
    m_timer->Start();
}

ComPortMonitor::~ComPortMonitor()
{
    m_observers.clear();
    m_previousPorts.clear();
    m_lister.reset();
    m_timer.reset();
}

void ComPortMonitor::AddObserver(ComPortObserverInterface* observer)
{
    if (!observer) {
        return;
    }
    // The first registration for a product id creates its set, and the presence of that entry
    // makes OnCheckComPorts track the id.
    auto& observers = m_observers[observer->GetProductId()];
    // A repeated registration stops here, before a second destroyed connection is made.
    if (!observers.insert(observer).second) {
        return;
    }
    // Observers are not ours; one that goes away without unregistering must not be reported to.
    connect(observer, &QObject::destroyed, this, [this, observer] { Forget(observer); });
}

void ComPortMonitor::RemoveObserver(ComPortObserverInterface* observer)
{
    if (!observer) {
        return;
    }
    const auto it = m_observers.find(observer->GetProductId());
    if (it != m_observers.end() && it->second.erase(observer) > 0) {
        disconnect(observer, &QObject::destroyed, this, nullptr);
    }
}

void ComPortMonitor::Forget(ComPortObserverInterface* observer)
{
    // The product id cannot be asked of an object being destroyed: look in every set.
    for (auto& entry : m_observers) {
        entry.second.erase(observer);
    }
}

void ComPortMonitor::OnCheckComPorts()
{
    std::map<QString, quint16> currentPorts;
    for (const auto& port : m_lister->GetPorts()) {
        if (port->GetVendorIdentifier() != QuelixUsbVendorId) {
            continue;
        }
        const quint16 productId = port->GetProductIdentifier();
        // Skipped ports stay out of m_previousPorts too, so one plugged in before the first
        // observer of its product id registers is reported at the next look.
        if (m_observers.count(productId) == 0) {
            continue;
        }
        currentPorts.emplace(port->GetPortName(), productId);
    }

    std::vector<std::pair<QString, quint16>> added;
    std::vector<std::pair<QString, quint16>> removed;
    // With COM3 and COM4 known and COM4 and COM7 listed now, COM7 is added, COM3 is removed and
    // COM4 is not reported.
    for (const auto& [name, productId] : currentPorts) {
        if (m_previousPorts.count(name) == 0) {
            added.emplace_back(name, productId);
        }
    }
    for (const auto& [name, productId] : m_previousPorts) {
        if (currentPorts.count(name) == 0) {
            removed.emplace_back(name, productId);
        }
    }
    // Stored before anything is reported, so a slot that leads back into this method compares with
    // the new list and does not repeat the reports.
    m_previousPorts = std::move(currentPorts);

    // A copy of the set, since an observer may register or leave from its slot; one that was
    // removed meanwhile is skipped.
    const auto report = [this](const QString& name, quint16 productId, bool detected) {
        const auto it = m_observers.find(productId);
        if (it == m_observers.end()) {
            return;
        }
        const std::set<ComPortObserverInterface*> observers = it->second;
        for (ComPortObserverInterface* observer : observers) {
            const auto now = m_observers.find(productId);
            if (now == m_observers.end() || now->second.count(observer) == 0) {
                continue;
            }
            if (detected) {
                emit observer->DeviceDetected(name);
            } else {
                emit observer->DeviceLost(name);
            }
        }
    };
    // Arrivals go first: a device that moved from COM3 to COM7 between two looks is detected on
    // COM7 before it is lost on COM3.
    for (const auto& [name, productId] : added) {
        report(name, productId, true);
    }
    for (const auto& [name, productId] : removed) {
        report(name, productId, false);
    }
}
