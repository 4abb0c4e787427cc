#include "app/process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace dez {

namespace {

// The one flag of the process: written by the signal handler, read by every run.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void on_stop_signal(int sig) {
    int none = 0;
    if (stop_signal.compare_exchange_strong(none, sig)) return;
    // Asked twice: the default action, delivered once this handler returns.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void hold_standard_descriptors() {
    const int flags[3] = {O_RDONLY, O_RDONLY, O_WRONLY};
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is fd itself, since the ones below it are open by now.
        const int got = open("/dev/null", flags[fd]);
        if (got >= 0 && got != fd) close(got);
    }
}

std::atomic<int>* catch_stop_signals() {
    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    // Reads and writes of the report go on across the signal; the run checks the flag itself.
    sa.sa_flags = SA_RESTART;
    // A signal that the process was started ignoring (SIGINT of a background job) stays so.
    for (const int sig : {SIGINT, SIGTERM}) {
        struct sigaction was = {};
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
    return &stop_signal;
}

}  // namespace dez
