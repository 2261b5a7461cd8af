// How far a whole job is and how long the rest of it takes, from its plan of
// work and the points it reports: every kind of work weighed by what it
// costs. Reads of every kind share one rate; programming and erasing have
// rates of their own once seen, and nominal ratios to the read rate before.
// Plain C++ on a clock handed in, so a table of cases can drive it.
#pragma once

#include "job_events.h"

#include <QtGlobal>

class JobEstimate {
public:
    // What programming a byte costs against reading one, and what one sector
    // erase costs in bytes read, until the job has measured them: a NOR
    // sector of 128 KiB takes about 0.5 to 1 s to erase, far longer than
    // reading it over USB, and programming is slower than reading.
    static constexpr double PROGRAM_VS_READ = 3.0;
    static constexpr double ERASE_READ_BYTES = 1024.0 * 1024.0;
    // Only for weighing the kinds against each other before anything is
    // measured; never shown as a time.
    static constexpr double NOMINAL_READ_BYTES_PER_SECOND = 1024.0 * 1024.0;

    // A new job, nothing planned.
    void reset();
    // The plan, again when the job learns more: the work done so far stays.
    void set_plan(const JobPlan &plan);
    // The job is at point, now_ms since it began.
    void point(const JobPoint &point, qint64 now_ms);
    // The job has ended: nothing is left, and the fraction stays where it
    // got to unless it succeeded.
    void finish(bool succeeded);

    const JobPoint &last_point() const { return last_; }
    // 0 to 1 over all the planned work; 1 only once finished with success.
    double fraction() const;
    // The seconds the rest of the planned work takes at the rates measured,
    // now_ms since the job began; -1 while no rate is known, 0 once ended.
    qint64 seconds_left(qint64 now_ms) const;

private:
    enum Kind { READ = 0, PROGRAM, ERASE, KINDS };
    static Kind kind_of(JobStep step);
    // Seconds per unit of kind (a byte; an erase of one sector).
    double cost(Kind kind) const;
    bool measured() const;
    // Units of work of the plan's entry: a chip erase counts as its sectors.
    static double units_of(const JobWork &work, qint64 units);
    qint64 done_of(JobStep step) const;

    JobPlan plan_;
    // Units done of each step, cumulative as the points report them.
    qint64 done_[int(JobStep::Checking) + 1] = {};
    // What each kind has measured: its units and the time they took.
    double measured_units_[KINDS] = {};
    double measured_ms_[KINDS] = {};
    JobPoint last_;
    qint64 last_ms_ = -1;
    bool finished_ = false;
    bool succeeded_ = false;
};
