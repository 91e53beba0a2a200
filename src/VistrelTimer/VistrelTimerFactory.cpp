/*
 * Builds the objects for the cradle and its transponders and wires them together through
 * constructor arguments. For a device the model and the uploader come first, then the protocol
 * that is given both, then the controller that receives all three. The products are returned as
 * plain pointers, so the caller has to see to their lifetime; VistrelTimerCradleModel, for
 * example, wraps controllers and properties in shared pointers.
 */
#include "VistrelTimer/VistrelTimerFactory.h"

#include "VistrelTimer/MessageQueueHandler.h"
#include "VistrelTimer/ProductManagerConnector.h"
#include "VistrelTimer/SelectionController.h"
#include "VistrelTimer/VistrelCradleController.h"
#include "VistrelTimer/VistrelCradleProtocol.h"
#include "VistrelTimer/VistrelCradleUpgrade.h"
#include "VistrelTimer/VistrelTimerCradleModel.h"
#include "VistrelTimer/VistrelTimerTransponderController.h"
#include "VistrelTimer/VistrelTimerTransponderDeviceProperties.h"
#include "VistrelTimer/VistrelTimerTransponderModel.h"
#include "VistrelTimer/VistrelTimerTransponderProtocol.h"
#include "VistrelTimer/VistrelTransponderUpgrade.h"
#include "core/LogCategories.h"
#include "core/SettingKeys.h"

VistrelTimerFactory::VistrelTimerFactory(FactoryInterface* factory)
    : m_factory(factory)
{
    qCDebug(LogCategoryFactory) << "Created Vistrel Timer factory";
}

VistrelTimerFactory::~VistrelTimerFactory()
{
    qCDebug(LogCategoryFactory) << "Destroyed Vistrel Timer factory";
}

DeviceControllerInterface* VistrelTimerFactory::CreateTransponderController(
    DeviceScannerInterface* scanner, SerialNumber_t serialNumber, bool flag)
{
    auto* model = new VistrelTimerTransponderModel(qint32(serialNumber));
    // The test is inverted: false marks the model eligible before the protocol and the controller
    // receive it, true leaves it as constructed.
    if (!flag) {
        model->MarkEligible();
    }
    auto* uploader = new VistrelTimerFirmwareUpgrade(serialNumber, m_factory);
    auto* protocol = new VistrelTimerTransponderProtocol(scanner, model, uploader);
    return new VistrelTimerTransponderController(model, protocol, uploader);
}

DeviceScannerInterface* VistrelTimerFactory::CreateDeviceScanner(BackOfficeInterface* owner)
{
    // The model keeps this factory as a raw pointer and calls it for new transponders, so the
    // factory must outlive that use.
    auto* model = new VistrelTimerCradleModel(this);
    // Protocol and controller get the same uploader, so that block requests reach the object that
    // holds the image. It has no parent, since Qt refuses to move a child object to another thread
    // and this one lives on the "ProtocolThread".
    auto* uploader = new CradleFirmwareUpgradeProtocol();
    auto* protocol = new VistrelCradleProtocol(model, uploader);
    return new VistrelCradleController(protocol, m_factory, this, model, owner, uploader);
}

DevicePropertiesInterface* VistrelTimerFactory::CreateDeviceProperties()
{
    bool ok = false;
    int lostDevice = ReadSetting(SettingKeys::VistrelTimerLostDevice).toInt(&ok);
    // `ok` is tested rather than the value, so a stored 0 is kept and only a setting that does not
    // read as an integer falls back to the default.
    if (!ok) {
        lostDevice = SettingKeys::VistrelTimerLostDevice.defaultValue().toInt();
    }
    return new VistrelTimerTransponderDeviceProperties(lostDevice);
}

MessageQueueHandlerInterface* VistrelTimerFactory::CreateMessageQueueHandler()
{
    return new MessageQueueHandler();
}

SelectionControllerInterface* VistrelTimerFactory::CreateSelectionController(
    DeviceScannerModelInterface* model)
{
    return new SelectionController(model);
}

ProductManagerConnectorInterface* VistrelTimerFactory::CreateProductManagerConnector(
    DeviceScannerModelInterface* model, const QString& host, int port)
{
    return new ProductManagerConnector(model, host, port);
}

VistrelTimerFirmwareUpgradeControllerInterface* VistrelTimerFactory::CreateFirmwareUpgradeController(
    DeviceScannerInterface* scanner)
{
    return new VistrelTimerFirmwareUpgradeController(qobject_cast<VistrelCradleController*>(scanner));
}

VistrelTimerFirmwareUpgradeControllerInterface* VistrelTimerFactory::CreateCradleFirmwareUpgradeController(
    DeviceScannerInterface* scanner)
{
    // A scanner of another type, like a null one, becomes null in the cast; the controller then
    // connects to nothing and its StartUpgrade ends in Failed.
    return new CradleFirmwareUpgradeController(qobject_cast<VistrelCradleController*>(scanner));
}
