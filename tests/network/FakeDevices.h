#pragma once

#include "model/DeviceController.h"
#include "model/DeviceModel.h"
#include "model/DeviceScannerInterface.h"
#include "model/DeviceScannerModel.h"

#include <QJsonObject>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

// A device whose diagnostics section is one key of its own, so a report shows which devices it
// covers.
class KeyedDeviceModel : public DeviceModel {
    Q_OBJECT
public:
    explicit KeyedDeviceModel(qint32 serialNumber)
        : DeviceModel(serialNumber)
    {
    }
    static QString Key(qint32 serialNumber) { return QStringLiteral("device_%1").arg(serialNumber); }
    void ToJson(QJsonObject& json) const override
    {
        if (mapLockProbe) {
            readUnderMapLock = mapLockProbe();
        }
        json.insert(Key(GetSerialNumber()), GetSerialNumber());
        json.insert(QStringLiteral("shared"), GetSerialNumber());
    }

    // Tells whether the registry's map was locked while the model was read.
    std::function<bool()> mapLockProbe;
    mutable bool readUnderMapLock = false;
};

// A scanner model whose devices a test adds: each with a plain controller over a keyed model.
class FakeRegistry : public DeviceScannerModel {
    Q_OBJECT
public:
    DeviceControllerInterface* AddDevice(SerialNumber_t serialNumber)
    {
        m_models.push_back(std::make_unique<KeyedDeviceModel>(static_cast<qint32>(serialNumber)));
        m_models.back()->mapLockProbe = [this] { return MapLocked(); };
        m_controllers.push_back(std::make_unique<DeviceController>(m_models.back().get(), nullptr, nullptr));
        QMutexLocker lock(&m_mapMutex);
        m_deviceMap[serialNumber] = DeviceMapEntry { serialNumber, m_controllers.back().get(), nullptr };
        return m_controllers.back().get();
    }

    DeviceControllerInterface* GetOrCreateTransponderController(SerialNumber_t serialNumber, bool) override
    {
        return GetTransponderController(serialNumber);
    }
    DeviceControllerInterface* GetTransponderController(SerialNumber_t serialNumber) override
    {
        QMutexLocker lock(&m_mapMutex);
        const auto it = m_deviceMap.find(serialNumber);
        return it == m_deviceMap.end() ? nullptr : it->second.Controller;
    }
    void RemoveLostDevices(std::set<SerialNumber_t>) override { }
    void RemoveLostDevice(SerialNumber_t) override { }

    // The map's mutex is recursive, so only another thread can tell whether it is held.
    bool MapLocked() const
    {
        bool held = false;
        std::thread probe([this, &held] {
            held = !m_mapMutex.tryLock();
            if (!held) {
                m_mapMutex.unlock();
            }
        });
        probe.join();
        return held;
    }

private:
    std::vector<std::unique_ptr<KeyedDeviceModel>> m_models;
    std::vector<std::unique_ptr<DeviceController>> m_controllers;
};

// A scanner that only announces devices it is told about.
class FakeScanner : public DeviceScannerInterface {
    Q_OBJECT
public:
    explicit FakeScanner(FakeRegistry* registry)
        : DeviceScannerInterface(registry, nullptr, nullptr)
        , m_registry(registry)
    {
    }
    void Scan() override { }
    DeviceScannerModelInterface* GetDeviceScannerModel() override { return m_registry; }
    void OnSendMessage(QByteArray) override { }

private:
    FakeRegistry* m_registry;
};
