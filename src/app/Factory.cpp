#include "app/Factory.h"

#include "core/ElapsedTimer.h"
#include "core/File.h"
#include "core/LogCategories.h"
#include "core/Timer.h"
#include "network/BackOfficeController.h"

Factory::Factory() { qCDebug(LogCategoryFactory) << "Created base factory"; }

Factory::~Factory() { qCDebug(LogCategoryFactory) << "Destroyed base factory"; }

BackOfficeInterface* Factory::CreateBackOfficeController() { return new BackOfficeController(this); }

TimerInterface* Factory::CreateTimer(QObject* parent) { return new Timer(parent); }

ElapsedTimerInterface* Factory::CreateElapsedTimer() { return new ElapsedTimer(); }

FileInterface* Factory::CreateFile(const QString& path) { return new File(path); }
