/*
 * Describes the two firmware images of the timer family, one for the cradle and one for the
 * transponders, by handing Target three fixed strings each: a name, a version path and an .upd
 * file name.
 */
#pragma once

#include "network/FirmwareTargets.h"

// The cradle's firmware.
class VistrelTimerCommunicatorTarget : public Target {
public:
    VistrelTimerCommunicatorTarget()
        : Target(QStringLiteral("VistrelTimerCommunicator"),
            QStringLiteral("version/vistrelTimer/communicator"),
            QStringLiteral("vistreltimer_communicator.upd"))
    {
    }
};

// The timer transponders' firmware.
class VistrelTimerTransponderTarget : public Target {
public:
    VistrelTimerTransponderTarget()
        : Target(QStringLiteral("VistrelTimer"), QStringLiteral("version/vistrelTimer/transponder"),
            QStringLiteral("vistreltimer_transponder.upd"))
    {
    }
};
