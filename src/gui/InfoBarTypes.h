#pragma once

#include <QMetaType>

namespace InfoBarTypes {
Q_NAMESPACE

// The bar a screen asks the info-bar controller for.
enum InfoBarType_t {
    TransponderFirmwareAvailable = 1,
    CradleFirmwareAvailable = 2, // suppresses the transponder bar while it exists
    ScannerConnectionLost = 3,
    ScannerConnectionRestored = 4, // hides the bar of ScannerConnectionLost
};
Q_ENUM_NS(InfoBarType_t)

} // namespace InfoBarTypes

Q_DECLARE_METATYPE(InfoBarTypes::InfoBarType_t)
