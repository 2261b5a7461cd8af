// Records what a job tells beyond its lines: its plans, its points and the
// cartridge map its cell spans draw, as a front end would keep them.
#pragma once

#include "job_thread.h"

#include <QObject>
#include <QVector>

#include <mutex>

class JobMapRecorder {
public:
    // Connected directly, so it records on the worker as the job tells;
    // read it once the job has ended.
    explicit JobMapRecorder(JobThread &job) {
        connections_[0] = QObject::connect(
            &job, &JobThread::plan, &job,
            [this](const QByteArray &encoded) {
                const JobPlan plan = JobThread::plan_from(encoded);
                const std::lock_guard<std::mutex> lock(mutex_);
                // A map of another shape starts again; the same shape keeps its cells.
                if (plans_.isEmpty() || plans_.last().cells != plan.cells ||
                    plans_.last().cell_bytes != plan.cell_bytes)
                    map_ = QVector<CellState>(plan.cells, CellState::Pending);
                plans_ << plan;
            },
            Qt::DirectConnection);
        connections_[1] = QObject::connect(
            &job, &JobThread::step, &job,
            [this](int step, qint64 done, int pass, int passes, int index, int count) {
                const std::lock_guard<std::mutex> lock(mutex_);
                points_ << JobThread::point_from(step, done, pass, passes, index, count);
            },
            Qt::DirectConnection);
        connections_[2] = QObject::connect(
            &job, &JobThread::cells, &job,
            [this](int first, int count, int state) {
                const CellSpan span = JobThread::span_from(first, count, state);
                const std::lock_guard<std::mutex> lock(mutex_);
                for (int i = span.first; i < span.first + span.count; ++i) {
                    if (i < 0 || i >= map_.size())
                        ++outside_;
                    else
                        map_[i] = span.state;
                }
            },
            Qt::DirectConnection);
    }
    ~JobMapRecorder() {
        for (const QMetaObject::Connection &c : connections_)
            QObject::disconnect(c);
    }
    JobMapRecorder(const JobMapRecorder &) = delete;
    JobMapRecorder &operator=(const JobMapRecorder &) = delete;

    QVector<JobPlan> plans() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return plans_;
    }
    QVector<JobPoint> points() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return points_;
    }
    QVector<CellState> map() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return map_;
    }
    // Cells told of that the map does not have.
    int outside() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return outside_;
    }

private:
    mutable std::mutex mutex_;
    QVector<JobPlan> plans_;
    QVector<JobPoint> points_;
    QVector<CellState> map_;
    int outside_ = 0;
    QMetaObject::Connection connections_[3];
};

// The map as one letter per cell, for a readable comparison: P(ending),
// r(ead), .(proven), R(epaired), U(nstable), u(nchanged), e(rased),
// w(ritten), b (read back), F(ailed), =(equal), D(ifferent).
inline QString map_letters(const QVector<CellState> &map) {
    static const char letters[] = "Pr.RUuewbF=D";
    QString out;
    for (const CellState s : map)
        out += QLatin1Char(letters[int(s)]);
    return out;
}
