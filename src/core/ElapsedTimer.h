#pragma once

#include "core/ElapsedTimerInterface.h"

#include <QElapsedTimer>

// A monotonic stopwatch, not running until the first Start.
class ElapsedTimer : public ElapsedTimerInterface {
    Q_OBJECT
public:
    explicit ElapsedTimer(QObject* parent = nullptr);

    void Start() override;
    // -1 before the first Start.
    qint64 Elapsed() const override;

private:
    QElapsedTimer m_timer;
};
