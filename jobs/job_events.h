// What a job tells while it runs beyond its lines: its plan of work (how much
// of each kind it expects to do, and the cells of the cartridge map), the
// step it is on, and what happened to each cell of the map. A front end
// draws the job panel and the map from these alone; tests record them.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

#include <cstdint>

// The step a job is on, as the job panel names it.
enum class JobStep {
    Searching,   // looking for the device, reading the header
    Reading,     // a dump's first pass, a flash's look at the cartridge before it writes
    Proving,     // a dump's later passes, read against the file
    Repairing,   // reading an unstable chunk many more times
    Comparing,   // compare: reading the cartridge against a file
    Erasing,     // a sector erase (index/count name it) or the whole chip (count 0)
    Programming, // writing the image
    ReadingBack, // reading programmed chunks against the image
    Checking,    // the file checks at the end
};

// One kind of work a job expects to do, and how much of it: bytes, except
// for Erasing, which counts erases (sectors, or 1 for a chip erase).
struct JobWork {
    JobStep step = JobStep::Reading;
    qint64 units = 0;
    // Erasing only: the one unit is a whole chip's erase, which costs as
    // much as erasing every sector.
    bool chip_erase = false;
    qint64 chip_sectors = 0; // the chip's sector count, for a chip erase's cost
};

// What a cell of the cartridge map went through last. Dumps use Read,
// Proven, Repaired and Unstable; flashes Unchanged, Erased, Written,
// ReadBack and Failed; compares Equal and Different.
enum class CellState : int {
    Pending = 0,
    Read,
    Proven,
    Repaired,
    Unstable,
    Unchanged,
    Erased,
    Written,
    ReadBack,
    Failed,
    Equal,
    Different,
};

// The job's plan: the work it expects, and the map's cells (each cell_bytes
// of the cartridge from its start; the last may be shorter). A job sends a
// new plan when it learns more (a flash once it has compared); the map's
// cells stay as they are when cell_bytes and the count are unchanged.
struct JobPlan {
    QVector<JobWork> work;
    qint64 cell_bytes = 0;
    int cells = 0;
    qint64 total_bytes = 0; // the cartridge bytes the map covers
    int passes = 0;         // a dump's full reads planned (1 or more); 0 for other jobs
};

// Where the job is: the step, and for that step the units done of its
// planned units (cumulative over the job: a second Proving pass counts on
// from the first one's end). pass/passes name a dump pass ("pass 2 of 2");
// index/count an erase ("sector 3 of 12", 1-based).
struct JobPoint {
    JobStep step = JobStep::Searching;
    qint64 done = 0;
    int pass = 0, passes = 0;
    int index = 0, count = 0;
};

// Cells first .. first + count - 1 of the map are now in state.
struct CellSpan {
    int first = 0;
    int count = 0;
    CellState state = CellState::Pending;
};

Q_DECLARE_METATYPE(JobPlan)
Q_DECLARE_METATYPE(JobPoint)
Q_DECLARE_METATYPE(CellSpan)
