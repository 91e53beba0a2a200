/*
 * Declares how the objects that serve a Kesh port are obtained: callers can hold the abstract
 * interface, while the concrete class also keeps a general factory and the back office. A port
 * starts with the discovery protocol, and the serial number it reports is what the calls for a
 * transponder's model and controller take. The product types are forward declarations here, so a
 * caller must include a product's own header before using or deleting it.
 */
#pragma once

#include "model/SerialNumber.h"

class BackOfficeInterface;
class DeviceControllerInterface;
class DevicePropertiesInterface;
class DeviceScannerInterface;
class DeviceScannerModelInterface;
class FactoryInterface;
class KeshWebController;
class VistrelKeshProtocolBase;
class VistrelKeshTransponderDiscoveryProtocol;
class VistrelKeshTransponderModelInterface;

class VistrelKeshFactoryInterface {
public:
    // Lets a factory be deleted through a pointer to this interface.
    virtual ~VistrelKeshFactoryInterface() = default;

    virtual DeviceControllerInterface* CreateTransponderController(
        DeviceScannerInterface* scanner, SerialNumber_t serialNumber, bool flag)
        = 0;
    // C++ takes a default argument from the static type of the call, so this one is repeated in
    // the override; the two must stay equal.
    virtual DeviceScannerInterface* CreateDeviceScanner(DeviceScannerInterface* unused = nullptr) = 0;
    virtual DevicePropertiesInterface* CreateDeviceProperties() = 0;
    virtual VistrelKeshProtocolBase* CreateProtocolBase() = 0;
    virtual VistrelKeshTransponderDiscoveryProtocol* CreateDiscoveryProtocol() = 0;
    virtual VistrelKeshTransponderModelInterface* CreateTransponderModel(SerialNumber_t serialNumber) = 0;
    virtual FactoryInterface* GetFactory() = 0;
    virtual KeshWebController* CreateKeshWebController(DeviceScannerModelInterface* scannerModel) = 0;
};

// Makes every object of the Kesh family; what it makes belongs to the caller.
class VistrelKeshFactory : public VistrelKeshFactoryInterface {
public:
    // Neither is owned.
    VistrelKeshFactory(FactoryInterface* factory, BackOfficeInterface* backOffice);
    ~VistrelKeshFactory() override;

    // The scanner must be a Kesh scanner; a flag of false marks the new transponder at once.
    DeviceControllerInterface* CreateTransponderController(
        DeviceScannerInterface* scanner, SerialNumber_t serialNumber, bool flag) override;
    DeviceScannerInterface* CreateDeviceScanner(DeviceScannerInterface* unused = nullptr) override;
    DevicePropertiesInterface* CreateDeviceProperties() override;
    VistrelKeshProtocolBase* CreateProtocolBase() override;
    VistrelKeshTransponderDiscoveryProtocol* CreateDiscoveryProtocol() override;
    VistrelKeshTransponderModelInterface* CreateTransponderModel(SerialNumber_t serialNumber) override;
    FactoryInterface* GetFactory() override;
    KeshWebController* CreateKeshWebController(DeviceScannerModelInterface* scannerModel) override;

    // Not in the interface, so code that holds a VistrelKeshFactoryInterface pointer cannot reach
    // the back office this way.
    BackOfficeInterface* GetBackOffice() const { return m_backOffice; }

private:
    FactoryInterface* m_factory;
    BackOfficeInterface* m_backOffice;
};
