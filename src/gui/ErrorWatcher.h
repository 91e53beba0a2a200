#pragma once

#include <QTimer>

// Single-shot watchdog of a long device operation: a card starts it when the operation begins and
// learns from its timeout that the operation has not finished in time.
class ErrorWatcher : public QTimer {
public:
    using ErrorType = int;
    static constexpr ErrorType NONE = 0;
    static constexpr ErrorType FIRMWARE_UPGRADE = 2;

    ErrorWatcher();
    ~ErrorWatcher() override;

    void Start(ErrorType type);
    void Stop();
    // True once per start of a firmware-upgrade watch; clears the pending type.
    bool TakeErrorType2();
    ErrorType PendingType() const { return m_pendingType; }

    // The table's interval of a type in milliseconds (0 when the type has none).
    static int TimeoutMs(ErrorType type);
    // Lets tests watch with a short interval; a negative value restores the table's entry.
    static void OverrideTimeoutMsForTests(ErrorType type, int milliseconds);

private:
    ErrorType m_pendingType = NONE;
};
