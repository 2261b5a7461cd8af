// The console on Windows: console modes, the screen buffer's window and the
// console control handler.
#include "terminal.h"

#include <windows.h>

#include <io.h>

#include <atomic>
#include <cstdio>

namespace {

// Set on the thread the system starts for a console event, read by others.
std::atomic<int> interrupt_flag{0};

// Closing the console window ends the process as soon as the handler returns,
// and the system allows it only a few seconds. The handler holds on (for less
// than that) until the work it stopped is over, so a file being written is
// closed whole. Set while no handler is installed; never closed, as the
// handler thread may still wait on it while the process ends.
HANDLE work_over = nullptr;
constexpr DWORD CLOSE_GRACE_MS = 4000;

bool handler_installed = false;

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        interrupt_flag.fetch_add(1);
        return TRUE; // handled: the process goes on and stops the work itself
    case CTRL_CLOSE_EVENT:
        interrupt_flag.fetch_add(1);
        if (work_over != nullptr)
            WaitForSingleObject(work_over, CLOSE_GRACE_MS);
        return TRUE;
    default:
        return FALSE; // log-off and shutdown: the default handling
    }
}

HANDLE stderr_handle() {
    return GetStdHandle(STD_ERROR_HANDLE);
}

} // namespace

bool stderr_is_terminal() {
    // A console handle has a console mode; a file, a pipe or NUL does not.
    DWORD mode = 0;
    return GetConsoleMode(stderr_handle(), &mode) != 0;
}

int console_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(stderr_handle(), &info))
        return DEFAULT_CONSOLE_COLUMNS;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : DEFAULT_CONSOLE_COLUMNS;
}

bool console_can_redraw() {
    const HANDLE console = stderr_handle();
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode))
        return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
        return true;
    // Consoles before virtual terminal processing refuse the mode; they would
    // print the escape sequences as text.
    return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool install_interrupt_handler() {
    if (handler_installed)
        return true;
    if (work_over == nullptr) {
        work_over = CreateEventW(nullptr, TRUE, FALSE, nullptr); // manual reset
        if (work_over == nullptr)
            return false;
    }
    ResetEvent(work_over);
    interrupt_flag.store(0);
    if (!SetConsoleCtrlHandler(on_console_event, TRUE))
        return false;
    handler_installed = true;
    return true;
}

void uninstall_interrupt_handler() {
    if (!handler_installed)
        return;
    SetEvent(work_over);
    SetConsoleCtrlHandler(on_console_event, FALSE);
    handler_installed = false;
}

bool interrupt_requested() {
    return interrupt_flag.load() != 0;
}

int interrupt_count() {
    return interrupt_flag.load();
}

void ignore_broken_pipe() {
    // A write to a pipe whose reader has gone already fails with an error
    // here; there is no signal to ignore.
}

bool StdoutDiversion::divert_to_stderr() {
    if (saved_stdout_ != -1)
        return true;
    std::fflush(stdout);
    saved_stdout_ = _dup(_fileno(stdout));
    if (saved_stdout_ == -1)
        return false;
    if (_dup2(_fileno(stderr), _fileno(stdout)) == -1) {
        _close(saved_stdout_);
        saved_stdout_ = -1;
        return false;
    }
    return true;
}

void StdoutDiversion::restore() {
    if (saved_stdout_ == -1)
        return;
    std::fflush(stdout);
    _dup2(saved_stdout_, _fileno(stdout));
    _close(saved_stdout_);
    saved_stdout_ = -1;
}
