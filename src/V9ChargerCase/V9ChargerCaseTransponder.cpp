/*
 * Hands model and protocol to the base controller and owns them, deleting both before the base
 * class destructor runs.
 */
#include "V9ChargerCase/V9ChargerCaseTransponder.h"

V9ChargerCaseTransponderController::V9ChargerCaseTransponderController(
    V9ChargerCaseTransponderModel* model, V9ChargerCaseTransponderProtocol* protocol)
    : TransponderController(model, protocol, nullptr)
    , m_ownedModel(model)
    , m_ownedProtocol(protocol)
{
}

V9ChargerCaseTransponderController::~V9ChargerCaseTransponderController() = default;
