// A job's progress on standard error: a bar on a terminal that can redraw a
// line, a line per 10 % otherwise.
#pragma once

#include "job_runner.h"

#include <QElapsedTimer>

namespace cli {

class Progress {
public:
    Progress();

    // The runner's report: a byte stage gets its rate and time left, a
    // chip erase (polls on a nominal scale) neither.
    void update(const JobProgress &p);
    // Ends a bar that was drawn, so the next line starts on a line of its own.
    void done();

private:
    static constexpr int BAR_WIDTH = 30;
    static constexpr int MIN_BAR_WIDTH = 10;
    static constexpr int BAR_DECORATION = 7; // "[", "] " and "100%"

    void draw(const JobProgress &p, double fraction);

    bool redraw_;
    QElapsedTimer clock_;
    JobStage stage_ = JobStage::Identify;
    qint64 max_ = -1;
    int last_decile_ = -1;
    int last_percent_ = -1;
    qint64 last_draw_ms_ = 0;
    bool dirty_ = false;
};

} // namespace cli
