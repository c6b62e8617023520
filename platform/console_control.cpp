// Signals taken by sigwait on a thread of their own, and a stdin wait that a pipe can end.
#include "platform/console_control.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

// Read end, then write end; both stay -1 while there is no pipe.
int wakePipe[2] = {-1, -1};

sigset_t consoleSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void makeWakePipe()
{
    // An existing pipe is kept, so either caller may come first. Non-blocking mode keeps a wake-up
    // from hanging on a full pipe.
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
}

} // namespace

void blockConsoleSignals()
{
    const sigset_t set = consoleSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void installConsoleControlHandler(std::function<void()> handler)
{
    makeWakePipe();
    // sigwait needs the signals blocked, and the new thread inherits this mask.
    blockConsoleSignals();
    const sigset_t set = consoleSignals();
    std::thread([set, handler = std::move(handler)] {
        for (;;) {
            int signal = 0;
            // The handler runs as ordinary thread code, not in signal context, so it may lock or
            // allocate. Signals are handled one after another.
            if (sigwait(&set, &signal) == 0)
                handler();
        }
    }).detach();
}

void wakeConsoleWait()
{
    if (wakePipe[1] >= 0) {
        const char byte = 1;
        // The byte is never read back, so later waits return at once too.
        [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    }
}

void waitForConsoleLine()
{
    makeWakePipe();
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    for (;;) {
        // Without a pipe only stdin is polled, and fds[1].revents stays 0.
        const int ready = ::poll(fds, wakePipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[1].revents & POLLIN))
            return;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            char c = 0;
            // Reading one byte per round leaves input after the newline unread: "ab\n" takes three
            // rounds.
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n <= 0 || c == '\n' || (fds[0].revents & POLLNVAL))
                return;
        }
    }
}
