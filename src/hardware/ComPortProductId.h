#pragma once

#include <QtGlobal>

// The USB product ids, under the maker's vendor id (serial/UsbVendor.h), that COM-port observers
// register for.
enum ComPortProductId_t : quint16 {
    PRODUCT_ID_KESH = 2, // a Kesh transponder, one per port
    PRODUCT_ID_TARVO = 10, // the Tarvo's serial port, which the CAN link opens
    PRODUCT_ID_CHARGER_CASE = 12, // the V9 charger case
};
