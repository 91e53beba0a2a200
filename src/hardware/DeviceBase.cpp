#include "hardware/DeviceBase.h"

bool DeviceBase::SetDetected()
{
    // Taken before the flag is set; afterwards the answer would always be false.
    const bool wasClear = !m_detected;
    m_detected = true;
    return wasClear;
}
