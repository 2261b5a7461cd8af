/*
 * Carries a dump's reports to the sink and its ending into the JobResult. Each sink callback is
 * optional and tested before use. The plan's size, proof flag and repair bytes are remembered
 * between calls, so that a later repair can send the whole plan again.
 */
#include "dump_context.h"

#include "device.h"
#include "device_claim.h"
#include "device_file.h"

void DumpContext::show(const QString &text) const {
    if (sink_.line)
        sink_.line(text);
}

void DumpContext::tell_plan(qint64 size, bool proof_left) {
    // Stored before the sink is tested, because plan_repair repeats the plan from these two
    // values.
    plan_size_ = size;
    proof_left_ = proof_left;
    if (!sink_.plan)
        return;
    const int passes = proof_left ? passes_ : 1;
    JobPlan plan;
    plan.work.append({JobStep::Reading, size, false, 0});
    // The first read has its own entry, so two passes add size once here, and one pass adds
    // nothing.
    if (passes > 1)
        plan.work.append({JobStep::Proving, size * (passes - 1), false, 0});
    if (repair_bytes_ > 0)
        plan.work.append({JobStep::Repairing, repair_bytes_, false, 0});
    plan.cell_bytes = CHUNK_SIZE;
    // Rounds up, so a last partial chunk gets its own cell: CHUNK_SIZE + 1 bytes make 2 cells.
    plan.cells = int((size + CHUNK_SIZE - 1) / CHUNK_SIZE);
    plan.total_bytes = size;
    plan.passes = passes;
    sink_.plan(plan);
}

void DumpContext::plan_repair(qint64 bytes) {
    repair_bytes_ += bytes;
    tell_plan(plan_size_, proof_left_);
}

void DumpContext::tell_step(JobStep step, qint64 done, int pass) const {
    if (!sink_.step)
        return;
    JobPoint point;
    point.step = step;
    point.done = done;
    if (pass > 0) {
        point.pass = pass;
        point.passes = passes_;
    }
    sink_.step(point);
}

void DumpContext::tell_cells(qint64 from, qint64 bytes, CellState state) const {
    if (!sink_.cells || bytes <= 0)
        return;
    const int first = int(from / CHUNK_SIZE);
    // The last byte's own cell: from 0, CHUNK_SIZE bytes give last 0 and a count of 1, not 2.
    const int last = int((from + bytes - 1) / CHUNK_SIZE);
    sink_.cells({first, last - first + 1, state});
}

void DumpContext::progress(qint64 done, qint64 total, JobStage stage) const {
    if (sink_.progress)
        sink_.progress(stage, done, total);
}

bool DumpContext::fail(const QString &text) {
    show(text);
    return end(failure(), text);
}

bool DumpContext::end(JobOutcome outcome, const QString &cause) {
    result_.outcome = outcome;
    result_.cause = cause;
    // Lets a step end the job and report failure in one statement, as fail does.
    return false;
}

JobOutcome DumpContext::failure() const {
    // Only the device this job holds counts: before it is found there is no
    // drive to have gone.
    return device_found_ && link_ != nullptr && link_->gone() ? JobOutcome::DeviceGone
                                                              : JobOutcome::Failed;
}

QString DumpContext::os_cause(const OutputFile &file) {
    return tr("Cause: %1").arg(QString::fromStdString(file.error_text()));
}

QString DumpContext::device_cause() const {
    QString gone = link_ != nullptr ? device_gone_text(*link_) : QString();
    return gone.isEmpty() ? tr("Cause: the device stopped answering.") : gone;
}
