#pragma once

#include "hardware/CorvaneBoardDetector.h"

class CorvaneCCSpecification;

// Follows the Corvane's CAN board (bus 5, requests on 0x757, replies on 0x775). Its section 5
// carries nothing the application keeps; the reply only ends the walk.
class CorvaneCCDetector : public CorvaneBoardDetector {
    Q_OBJECT
public:
    static constexpr int LastSection = 5;

    CorvaneCCDetector(CanComm* link, CorvaneCCSpecification* model);

    CorvaneCCSpecification* GetSpecification() const { return m_specification; }

private:
    CorvaneCCSpecification* m_specification;
};
