/*
 * Creates the objects of the Kesh family and wires their dependencies together. The scanner is
 * built with its model, and that model later calls back here for each transponder's controller,
 * which needs the scanner to find the port's framing. The general factory and back office are only
 * passed on, not owned.
 */
#include "VistrelKesh/VistrelKeshFactory.h"

#include "VistrelKesh/KeshWebController.h"
#include "VistrelKesh/VistrelKeshDeviceScannerController.h"
#include "VistrelKesh/VistrelKeshDeviceScannerModel.h"
#include "VistrelKesh/VistrelKeshProtocolBase.h"
#include "VistrelKesh/VistrelKeshTransponderController.h"
#include "VistrelKesh/VistrelKeshTransponderDiscoveryProtocol.h"
#include "VistrelKesh/VistrelKeshTransponderModel.h"
#include "VistrelKesh/VistrelKeshTransponderProtocol.h"
#include "core/LogCategories.h"
#include "network/NetworkManagerInterface.h"

VistrelKeshFactory::VistrelKeshFactory(FactoryInterface* factory, BackOfficeInterface* backOffice)
    : m_factory(factory)
    , m_backOffice(backOffice)
{
    qCDebug(LogCategoryFactory) << "Created Vistrel Kesh factory";
}

VistrelKeshFactory::~VistrelKeshFactory() { qCDebug(LogCategoryFactory) << "Destroyed Vistrel Kesh factory"; }

DeviceControllerInterface* VistrelKeshFactory::CreateTransponderController(
    DeviceScannerInterface* scanner, SerialNumber_t serialNumber, bool flag)
{
    VistrelKeshTransponderModelInterface* model = CreateTransponderModel(serialNumber);
    // Only false marks the model eligible from the start; the scanner passes true on detection, so
    // those start unmarked.
    if (!flag) {
        model->MarkEligible();
    }
    // Only a Kesh scanner can supply a port's framing. With a null or different scanner the new
    // model has no other holder, so it is deleted before returning null.
    auto* keshScanner = qobject_cast<VistrelKeshDeviceScannerInterface*>(scanner);
    if (!keshScanner) {
        delete model;
        return nullptr;
    }
    // The framing is looked up once, here, so the scanner must already have recorded the serial
    // number for its port.
    auto* protocol = new VistrelKeshTransponderProtocol(
        keshScanner->GetProtocolForSerialNumber(serialNumber), this, model);
    return new VistrelKeshTransponderController(model, protocol, this, m_backOffice);
}

// The returned scanner takes ownership of the model created with it.
DeviceScannerInterface* VistrelKeshFactory::CreateDeviceScanner(DeviceScannerInterface* unused)
{
    Q_UNUSED(unused)
    return new VistrelKeshDeviceScannerController(this, new VistrelKeshDeviceScannerModel(this));
}

// Returns null, so callers must allow for a family without device properties.
DevicePropertiesInterface* VistrelKeshFactory::CreateDeviceProperties() { return nullptr; }

// Created without a parent, so the caller has to delete it; the same goes for the discovery
// protocol.
VistrelKeshProtocolBase* VistrelKeshFactory::CreateProtocolBase() { return new VistrelKeshProtocolBase(); }

VistrelKeshTransponderDiscoveryProtocol* VistrelKeshFactory::CreateDiscoveryProtocol()
{
    return new VistrelKeshTransponderDiscoveryProtocol();
}

VistrelKeshTransponderModelInterface* VistrelKeshFactory::CreateTransponderModel(SerialNumber_t serialNumber)
{
    return new VistrelKeshTransponderModel(serialNumber);
}

FactoryInterface* VistrelKeshFactory::GetFactory() { return m_factory; }

KeshWebController* VistrelKeshFactory::CreateKeshWebController(DeviceScannerModelInterface* scannerModel)
{
    return new KeshWebController(NetworkManagerInterface::Instance(), scannerModel);
}
