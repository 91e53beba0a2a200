#pragma once

#include <QByteArray>

// A timer transponder's reply as the cradle hands it over: command byte, the 4 serial bytes
// (little-endian) and the payload. A failed reply is the transponder's own request given back
// because the cradle did not confirm it.
struct TransponderReply {
    QByteArray bytes;
    bool failed = false;
};
