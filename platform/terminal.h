// The console the command-line front end talks to: whether a person watches
// standard error, how wide the terminal is, whether a line can be redrawn in
// place, Ctrl-C, and moving standard output aside for a machine-readable result.
#pragma once

constexpr int DEFAULT_CONSOLE_COLUMNS = 80; // when the width cannot be asked

// True when standard error is a terminal (not a file or a pipe).
bool stderr_is_terminal();

// Columns of the terminal behind standard error, or DEFAULT_CONSOLE_COLUMNS
// when it is not a terminal or does not say.
int console_columns();

// True when standard error is a terminal that takes "\r" back to the start of
// the line and understands the ANSI erase to the end of the line, so a
// progress bar can be redrawn in place. On Windows this switches the console
// to virtual terminal processing where it can be; where it cannot, callers
// print plain lines instead.
bool console_can_redraw();

// From install until uninstall, Ctrl-C (and a termination request: SIGTERM
// and a hang-up, SIGHUP, on POSIX; Ctrl-Break and closing the console window
// on Windows) no longer ends the process; it only records the request, which
// stays set until the next install. The handler does nothing else, so whoever
// waits for the work polls interrupt_requested() and stops the work itself.
// interrupt_count() tells how many requests came since the install: a second
// one means the user will not wait for the work to stop. Uninstall puts back
// what was there before. Not nested: one install at a time.
bool install_interrupt_handler();
void uninstall_interrupt_handler();
bool interrupt_requested();
int interrupt_count();

// From here on a write to a pipe whose reader has gone fails with an error
// (EPIPE) instead of ending the process (SIGPIPE on POSIX; Windows has no
// such signal and needs nothing). For the whole process, never undone: a job
// must not die half-way because whoever read its output went away.
void ignore_broken_pipe();

// While diverted, whatever is written to standard output goes to standard
// error instead; restore() (or the destructor) gives standard output back.
// Both flush the C stream first, so nothing written before lands on the
// wrong side.
class StdoutDiversion {
public:
    StdoutDiversion() = default;
    ~StdoutDiversion() { restore(); }
    StdoutDiversion(const StdoutDiversion &) = delete;
    StdoutDiversion &operator=(const StdoutDiversion &) = delete;

    bool divert_to_stderr(); // false when standard output could not be moved
    void restore();          // nothing when not diverted

private:
    int saved_stdout_ = -1; // a duplicate of the original standard output
};
