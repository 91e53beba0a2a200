#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the thread that built the object, so that a request
// to end the process runs the application's normal shutdown. The signal handler only writes the
// signal number into a pipe; the notifier reads it in the event loop. One object at a time; its
// destructor restores the default actions.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Whether a termination signal has arrived, and the exit code it asks for (128 + the signal
    // number, as a shell reports a process ended by that signal).
    bool Requested() const { return m_requested; }
    int ExitCode() const { return m_exitCode; }

Q_SIGNALS:
    void TerminationRequested(int exitCode);

private:
    void OnSignalPipeReadable();

    QSocketNotifier* m_notifier = nullptr;
    bool m_requested = false;
    int m_exitCode = 0;
};
