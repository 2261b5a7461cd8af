/*
 * Runs a job core and turns each callback of its sink into a Qt signal. Enums cross as ints and
 * the plan as serialized bytes; plan_from, point_from and span_from rebuild the typed values for a
 * receiver. The plan lambda writes its fields in the order plan_from reads them, so a change to
 * one needs the same change in the other.
 */
#include "job_thread.h"

#include <QDataStream>

JobThread::JobThread(QObject *parent) : QThread(parent) {}

JobPlan JobThread::plan_from(const QByteArray &encoded) {
    JobPlan p;
    QDataStream in(encoded);
    int works = 0;
    in >> p.cell_bytes >> p.cells >> p.total_bytes >> p.passes >> works;
    // Empty input leaves works at 0, so the plan comes back with no work entries; the status test
    // stops a count larger than the data from looping on.
    for (int i = 0; i < works && in.status() == QDataStream::Ok; ++i) {
        JobWork w;
        int step = 0;
        in >> step >> w.units >> w.chip_erase >> w.chip_sectors;
        w.step = JobStep(step);
        p.work.append(w);
    }
    return p;
}

JobPoint JobThread::point_from(int step, qint64 done, int pass, int passes, int index, int count) {
    JobPoint p;
    p.step = JobStep(step);
    p.done = done;
    p.pass = pass;
    p.passes = passes;
    p.index = index;
    p.count = count;
    return p;
}

CellSpan JobThread::span_from(int first, int count, int state) {
    return CellSpan{first, count, CellState(state)};
}

void JobThread::run_core(const Core &core) {
    // The sink lives in this call's frame, so core must not keep a reference to it after
    // returning.
    JobSink sink;
    sink.line = [this](const QString &text) { emit line(text); };
    sink.progress = [this](JobStage stage, qint64 done, qint64 total) {
        emit progress(int(stage), done, total);
    };
    sink.separator = [this]() { emit separator(); };
    sink.firmware = [this](const QString &name) { emit firmware(name); };
    sink.plan = [this](const JobPlan &p) {
        QByteArray encoded;
        QDataStream out(&encoded, QIODevice::WriteOnly);
        out << p.cell_bytes << p.cells << p.total_bytes << p.passes << p.work.size();
        for (const JobWork &w : p.work)
            out << int(w.step) << w.units << w.chip_erase << w.chip_sectors;
        emit plan(encoded);
    };
    sink.step = [this](const JobPoint &p) {
        emit step(int(p.step), p.done, p.pass, p.passes, p.index, p.count);
    };
    sink.cells = [this](const CellSpan &span) {
        emit cells(span.first, span.count, int(span.state));
    };
    sink.clock = clock_;
    result_ = core(sink, cancel_flag_);
    // Once everything above is in place for whoever reads it.
    emit ended(result_.succeeded());
}
