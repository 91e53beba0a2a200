#pragma once

#include "model/DeviceScannerModel.h"

// The charger case's scanner model: the case's own identity and versions in the device fields,
// and a controller per transponder id in its map.
class V9ChargerCaseModelInterface : public DeviceScannerModel {
    Q_OBJECT
public:
    using DeviceScannerModel::DeviceScannerModel;
    ~V9ChargerCaseModelInterface() override = default;
};
