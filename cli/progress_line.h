// A job's progress on standard error: a bar on a terminal that can redraw a
// line, a line per 10 % otherwise.
#pragma once

#include <QElapsedTimer>

namespace cli {

class Progress {
public:
    // poll_phase_max: the maximum of a phase that counts status polls rather
    // than bytes (a flash's chip erase), or 0 when the job has none.
    explicit Progress(int poll_phase_max);

    void update(int value, int max);
    // Ends a bar that was drawn, so the next line starts on a line of its own.
    void done();

private:
    static constexpr int BAR_WIDTH = 30;
    static constexpr int MIN_BAR_WIDTH = 10;
    static constexpr int BAR_DECORATION = 7; // "[", "] " and "100%"

    bool redraw_;
    int poll_phase_max_;
    QElapsedTimer clock_;
    int max_ = -1;
    int last_decile_ = -1;
    int first_value_ = 0;
    qint64 phase_start_ms_ = 0;
    int last_percent_ = -1;
    double last_fraction_ = 0;
    qint64 last_draw_ms_ = 0;
    bool dirty_ = false;
};

} // namespace cli
