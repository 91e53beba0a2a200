/*
 * Declares a V9 device model that adds no fields, only its own ToJson.
 */
#pragma once

#include "model/V9DeviceData.h"

// The Corvane's CC board.
class CorvaneCCSpecification : public V9DeviceSpecification {
    Q_OBJECT
public:
    CorvaneCCSpecification();
    ~CorvaneCCSpecification() override = default;

    void ToJson(QJsonObject& json) const override;
};
