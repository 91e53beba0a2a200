/*
 * Carries a signal from its handler to the event loop through a non-blocking pipe, which is
 * file-wide because the handler is given only a number. The pipe is made before the handlers are
 * installed, and the destructor resets them before closing it.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int pipeFds[2] = { -1, -1 };

constexpr int HandledSignals[] = { SIGTERM, SIGINT };

extern "C" void OnTerminationSignal(int signalNumber)
{
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request, so a lost byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}
}

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without a pipe no handler is installed, and the signals keep their earlier actions.
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::OnSignalPipeReadable);

    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : HandledSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : HandledSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    delete m_notifier;
    for (int& fd : pipeFds) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

void TerminationSignals::OnSignalPipeReadable()
{
    unsigned char byte = 0;
    // Empties the pipe so that the notifier does not fire again for old bytes. Only the first
    // counts: SIGTERM, 15, gives 143.
    while (::read(pipeFds[0], &byte, 1) == 1) {
        if (!m_requested) {
            m_requested = true;
            m_exitCode = 128 + byte;
            emit TerminationRequested(m_exitCode);
        }
    }
}
