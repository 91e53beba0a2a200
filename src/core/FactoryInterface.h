#pragma once

#include <QString>

class QObject;
class BackOfficeInterface;
class TimerInterface;
class ElapsedTimerInterface;
class FileInterface;

// Creates the process's long-lived objects and replaceable helpers; every object it makes belongs
// to the caller. Each library adds the creation methods of its own objects here as it lands.
class FactoryInterface {
public:
    virtual ~FactoryInterface() = default;

    // A new back-office controller given this factory.
    virtual BackOfficeInterface* CreateBackOfficeController() = 0;

    virtual TimerInterface* CreateTimer(QObject* parent) = 0;
    virtual ElapsedTimerInterface* CreateElapsedTimer() = 0;
    virtual FileInterface* CreateFile(const QString& path) = 0;
};
