/*
 * Learns a job's speed from its progress points and applies it to the plan. point() credits the
 * time between two points to the units gained, cost() turns that into seconds per unit, and
 * fraction() and seconds_left() weigh the planned work with it. A new plan replaces only the plan,
 * keeping the units done and the rates; reset() has to come before the next job's points.
 */
#include "job_estimate.h"

#include <algorithm>
#include <cmath>

namespace {
// Below the end, the fraction stops short of whole: the job still has its
// last words to say (the checks, the rename).
constexpr double LAST_BEFORE_END = 0.999;
} // namespace

// Also puts last_ms_ back to -1, so a new job's first point is not timed against the old job's
// clock.
void JobEstimate::reset() {
    *this = JobEstimate();
}

void JobEstimate::set_plan(const JobPlan &plan) {
    plan_ = plan;
}

JobEstimate::Kind JobEstimate::kind_of(JobStep step) {
    switch (step) {
    case JobStep::Programming:
        return PROGRAM;
    case JobStep::Erasing:
        return ERASE;
    default:
        return READ;
    }
}

// A chip erase of 1 unit on a 128-sector chip weighs 128 sector erases. The floor of 1 keeps an
// unset sector count from making the erase weigh nothing.
double JobEstimate::units_of(const JobWork &work, qint64 units) {
    if (work.step == JobStep::Erasing && work.chip_erase)
        return double(units) * double(std::max<qint64>(work.chip_sectors, 1));
    return double(units);
}

qint64 JobEstimate::done_of(JobStep step) const {
    return done_[int(step)];
}

void JobEstimate::point(const JobPoint &point, qint64 now_ms) {
    const int step = int(point.step);
    const qint64 before = done_[step];
    if (point.done > before && last_ms_ >= 0 && now_ms > last_ms_ &&
        point.step != JobStep::Searching && point.step != JobStep::Checking) {
        // The time since the last point went into these units: the points
        // bracket each piece of work, so a step's first point (nothing done
        // yet) only starts its clock.
        qint64 units = point.done - before;
        double weighed = double(units);
        if (point.step == JobStep::Erasing) {
            for (const JobWork &w : plan_.work)
                if (w.step == JobStep::Erasing)
                    weighed = units_of(w, units);
        }
        // Every kind's rate is total time over total units, so it is an average over the job so
        // far, not the latest speed.
        const Kind kind = kind_of(point.step);
        measured_units_[kind] += weighed;
        measured_ms_[kind] += double(now_ms - last_ms_);
    }
    // A point reporting less than before cannot take progress back, yet its time still becomes the
    // start of the next interval.
    done_[step] = std::max(before, point.done);
    last_ = point;
    last_ms_ = now_ms;
}

void JobEstimate::finish(bool succeeded) {
    finished_ = true;
    succeeded_ = succeeded;
}

bool JobEstimate::measured() const {
    for (int k = 0; k < KINDS; ++k)
        if (measured_units_[k] > 0 && measured_ms_[k] > 0)
            return true;
    return false;
}

// A measured kind uses its own rate. Otherwise the read rate is derived from programming, then
// erasing, then the nominal speed, and scaled up again: programming measured at 6 s per MiB
// implies reading at 2 s per MiB and 2 s per sector erase.
double JobEstimate::cost(Kind kind) const {
    const auto rate = [this](Kind k) {
        return measured_units_[k] > 0 && measured_ms_[k] > 0
                   ? measured_ms_[k] / 1000.0 / measured_units_[k]
                   : -1.0;
    };
    double read = rate(READ);
    if (read < 0 && rate(PROGRAM) > 0)
        read = rate(PROGRAM) / PROGRAM_VS_READ;
    if (read < 0 && rate(ERASE) > 0)
        read = rate(ERASE) / ERASE_READ_BYTES;
    if (read < 0)
        read = 1.0 / NOMINAL_READ_BYTES_PER_SECOND;
    switch (kind) {
    case READ:
        return read;
    case PROGRAM:
        return rate(PROGRAM) > 0 ? rate(PROGRAM) : read * PROGRAM_VS_READ;
    case ERASE:
        return rate(ERASE) > 0 ? rate(ERASE) : read * ERASE_READ_BYTES;
    case KINDS:
        break;
    }
    return read;
}

double JobEstimate::fraction() const {
    if (finished_ && succeeded_)
        return 1.0;
    double total = 0, done = 0;
    for (const JobWork &w : plan_.work) {
        const double each = cost(kind_of(w.step));
        total += units_of(w, w.units) * each;
        // Capped at the planned units, so a step that overruns its plan cannot hide work left in
        // another. With nothing measured, 1 MiB read and 1 MiB to program weigh 1 and 3, so
        // finishing the read gives 0.25.
        done += units_of(w, std::min(done_of(w.step), w.units)) * each;
    }
    if (total <= 0)
        return 0;
    return std::min(done / total, LAST_BEFORE_END);
}

qint64 JobEstimate::seconds_left(qint64 now_ms) const {
    if (finished_)
        return 0;
    // Nominal rates serve to compare kinds of work, not to promise a time, so the answer is -1
    // until something is measured.
    if (!measured())
        return -1;
    double left = 0;
    for (const JobWork &w : plan_.work) {
        const qint64 rest = std::max<qint64>(0, w.units - done_of(w.step));
        left += units_of(w, rest) * cost(kind_of(w.step));
    }
    // The work in progress since the last point counts down the rest.
    if (last_ms_ >= 0 && now_ms > last_ms_)
        left -= double(now_ms - last_ms_) / 1000.0;
    // Rounded up, so 0.2 s left shows as 1; a step running past its estimate stays at 0 instead of
    // going negative.
    return qint64(std::ceil(std::max(0.0, left)));
}
