#pragma once

#include <QMetaType>
#include <QtGlobal>

#include <set>

// A device serial number: the key of every device map and the argument of every device signal.
using SerialNumber_t = quint32;

Q_DECLARE_METATYPE(std::set<SerialNumber_t>)

// Lets queued signals carry serial numbers and sets of them under the names the signals use.
inline void RegisterSerialNumberMetaTypes()
{
    qRegisterMetaType<SerialNumber_t>("SerialNumber_t");
    qRegisterMetaType<std::set<SerialNumber_t>>("std::set<SerialNumber_t>");
}
