#pragma once

// The application as main starts it, for the scenarios that run the real screens: a back end of
// our own on loopback, the services, the log file with the default rules and the application's
// own factory (its real intervals); and the rows of a steady-state window.
#include "support/FakeBackEnd.h"

#include "app/Factory.h"
#include "core/Logging.h"
#include "gui/MainWindow.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// Steady state is measured after the start-up work (first heartbeat, version checks) is done.
constexpr int SettleMs = 5000;

// The application's log file and filter rules (without the screens), so the host logs what it
// logs in the field.
struct ApplicationLog {
    ApplicationLog();
    ~ApplicationLog();
    std::unique_ptr<LogSession> session;
};

struct Application {
    FakeBackEnd backEnd;
    std::unique_ptr<LogSession> log;
    std::unique_ptr<Factory> factory;
    std::unique_ptr<MainWindow> window;

    // The services, the log and the factory, in the folders of this process, with the shipped
    // language files beside it.
    bool StartServices();
    // And the main window on its start screen.
    bool Start();
    ~Application();
};

// CPU share, peak memory and log growth over one steady-state window of SteadySeconds(); a
// memory limit of 0 means no target. CPU counted by `excludedCpuMs` is left out (SteadyWindow).
void SteadyRows(const QString& what, double memoryLimitMb, const QString& cpuNote,
    const std::function<double()>& excludedCpuMs = {});

// How long the GUI thread's event loop went without turning: a precise 1 ms timer notes the gap
// between its shots. The probe's own wake-ups cost CPU, so it runs outside the CPU windows.
class GuiStallProbe : public QObject {
public:
    GuiStallProbe();
    void Start();
    void Stop();
    // The longest gap between two shots, in ms (the 1 ms interval included).
    double LongestMs() const { return m_longestMs; }
    // Gaps longer than the limit.
    int CountOver(double limitMs) const;

private:
    void OnShot();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    double m_longestMs = 0;
    QList<double> m_longGapsMs;
};
