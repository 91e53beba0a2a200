#pragma once

#include <QDate>

#include <functional>

// The heartbeat keeps two process-wide values current: the connectivity flag (undecided, true or
// false) and the last server date. They live in the application settings; the heartbeat reaches
// them through these hooks, which main wires to the application settings. Unwired, a process-local
// store stands in (flag undecided, server date today's local date), so the heartbeat works alone.
namespace ServerStateAccess {
enum class Connectivity { Undecided, Online, Offline };

struct Hooks {
    // Stores the flag; true when the stored value changed (undecided to a value counts).
    std::function<bool(bool)> setConnected;
    std::function<Connectivity()> connectivity;
    // Stores the date; true when it differs from the stored one.
    std::function<bool(const QDate&)> setServerDate;
    std::function<QDate()> serverDate;
};

// Replaces the hooks; an empty member falls back to the process-local store.
void SetHooks(Hooks hooks);
// Back to the process-local store, reset to its start values.
void ResetForTests();

bool SetConnected(bool connected);
Connectivity GetConnectivity();
bool SetServerDate(const QDate& date);
QDate GetServerDate();
}
