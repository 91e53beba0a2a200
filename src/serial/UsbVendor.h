#pragma once

#include <QtGlobal>

// The USB vendor id under which every one of the maker's serial devices is listed; the product id
// then tells the devices apart.
constexpr quint16 QuelixUsbVendorId = 0x1209;
