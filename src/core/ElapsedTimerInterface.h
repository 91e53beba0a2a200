/*
 * An abstract stopwatch, derived from QObject so that a parent can own it.
 */
#pragma once

#include <QObject>

class ElapsedTimerInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ElapsedTimerInterface() override = default;

    virtual void Start() = 0;
    // Milliseconds since the last Start.
    virtual qint64 Elapsed() const = 0;
};
