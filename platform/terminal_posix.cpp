// The console on POSIX systems: file descriptors, the terminal's window size
// and signals.
#include "terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

// Written from the signal handler, read by other threads: a lock-free atomic
// is safe for both.
std::atomic<int> interrupt_flag{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

bool handler_installed = false;
struct sigaction saved_sigint;
struct sigaction saved_sigterm;
struct sigaction saved_sighup;

extern "C" void on_interrupt(int) {
    interrupt_flag.fetch_add(1);
}

} // namespace

bool stderr_is_terminal() {
    return isatty(STDERR_FILENO) == 1;
}

int console_columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return DEFAULT_CONSOLE_COLUMNS;
    return size.ws_col;
}

bool console_can_redraw() {
    // Every terminal this program meets on these systems takes "\r" and the
    // ANSI erase.
    return stderr_is_terminal();
}

bool install_interrupt_handler() {
    if (handler_installed)
        return true;
    interrupt_flag.store(0);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // Restarted, so no read or wait elsewhere in the process sees EINTR.
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, &saved_sigint) != 0)
        return false;
    if (sigaction(SIGTERM, &action, &saved_sigterm) != 0) {
        sigaction(SIGINT, &saved_sigint, nullptr);
        return false;
    }
    // A closed terminal or a dropped ssh session: the same as Ctrl-C, so a
    // dump keeps its whole chunks and a flash says how far it got.
    if (sigaction(SIGHUP, &action, &saved_sighup) != 0) {
        sigaction(SIGINT, &saved_sigint, nullptr);
        sigaction(SIGTERM, &saved_sigterm, nullptr);
        return false;
    }
    handler_installed = true;
    return true;
}

void uninstall_interrupt_handler() {
    if (!handler_installed)
        return;
    sigaction(SIGINT, &saved_sigint, nullptr);
    sigaction(SIGTERM, &saved_sigterm, nullptr);
    sigaction(SIGHUP, &saved_sighup, nullptr);
    handler_installed = false;
}

bool interrupt_requested() {
    return interrupt_flag.load() != 0;
}

int interrupt_count() {
    return interrupt_flag.load();
}

void ignore_broken_pipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

bool StdoutDiversion::divert_to_stderr() {
    if (saved_stdout_ != -1)
        return true;
    std::fflush(stdout);
    saved_stdout_ = dup(STDOUT_FILENO);
    if (saved_stdout_ == -1)
        return false;
    if (dup2(STDERR_FILENO, STDOUT_FILENO) == -1) {
        close(saved_stdout_);
        saved_stdout_ = -1;
        return false;
    }
    return true;
}

void StdoutDiversion::restore() {
    if (saved_stdout_ == -1)
        return;
    std::fflush(stdout);
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    saved_stdout_ = -1;
}
