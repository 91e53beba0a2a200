/*
 * Gives the CC board its log category and its own JSON section, "corvane_cc".
 */
#include "model/CorvaneCCData.h"

#include "core/LogCategories.h"

CorvaneCCSpecification::CorvaneCCSpecification()
    : V9DeviceSpecification(LogCategoryDeviceCorvaneCc)
{
}

void CorvaneCCSpecification::ToJson(QJsonObject& json) const
{
    WriteSection(json, QStringLiteral("corvane_cc"));
}
