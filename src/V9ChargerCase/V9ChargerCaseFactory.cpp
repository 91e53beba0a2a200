/*
 * Assembles controllers from freshly made models and protocols, which the controllers take over.
 * The case's model also receives this factory and calls it back for each new transponder, so the
 * factory has to live as long as such a model can be asked for one.
 */
#include "V9ChargerCase/V9ChargerCaseFactory.h"

#include "V9ChargerCase/V9ChargerCaseController.h"
#include "V9ChargerCase/V9ChargerCaseModel.h"
#include "V9ChargerCase/V9ChargerCaseProtocol.h"
#include "V9ChargerCase/V9ChargerCaseTransponder.h"
#include "core/LogCategories.h"

V9ChargerCaseFactory::V9ChargerCaseFactory(FactoryInterface* factory)
    : m_factory(factory)
{
    qCDebug(LogCategoryFactory) << "Created V9 Charger Case factory";
}

V9ChargerCaseController* V9ChargerCaseFactory::CreateController(const QString& portName)
{
    auto* model = new V9ChargerCaseModel(this);
    auto* protocol = new V9ChargerCaseProtocol(model);
    return new V9ChargerCaseController(m_factory, model, protocol, portName);
}

DeviceControllerInterface* V9ChargerCaseFactory::CreateTransponderController(SerialNumber_t id)
{
    auto* model = new V9ChargerCaseTransponderModel(static_cast<qint32>(id));
    auto* protocol = new V9ChargerCaseTransponderProtocol();
    return new V9ChargerCaseTransponderController(model, protocol);
}
