#pragma once

#include <QMetaType>
#include <QtGlobal>

// A device serial number; registered as a meta type at start-up so queued signals can carry it.
using SerialNumber_t = quint32;
