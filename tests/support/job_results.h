// The jobs' typed results in tests: a result as one line, so a test states
// how a job ended in a single comparison and a mismatch reads as the two
// endings side by side; and the Info report run on its worker.
#pragma once

#include "info_thread.h"
#include "job_result.h"

#include <QString>
#include <QStringList>

#include <mutex>

inline QString outcome_label(JobOutcome outcome) {
    switch (outcome) {
    case JobOutcome::Success:
        return QStringLiteral("Success");
    case JobOutcome::Failed:
        return QStringLiteral("Failed");
    case JobOutcome::Stopped:
        return QStringLiteral("Stopped");
    case JobOutcome::DeviceGone:
        return QStringLiteral("DeviceGone");
    case JobOutcome::Abandoned:
        return QStringLiteral("Abandoned");
    case JobOutcome::CheckMismatch:
        return QStringLiteral("CheckMismatch");
    case JobOutcome::Different:
        return QStringLiteral("Different");
    case JobOutcome::Unstable:
        return QStringLiteral("Unstable");
    case JobOutcome::VerificationFailed:
        return QStringLiteral("VerificationFailed");
    case JobOutcome::DeviceBusy:
        return QStringLiteral("DeviceBusy");
    }
    return QStringLiteral("JobOutcome(%1)").arg(int(outcome));
}

// "<outcome> <bytes done>/<total>: <cause>"
inline QString job_ending(const JobResult &result) {
    return QStringLiteral("%1 %2/%3: %4")
        .arg(outcome_label(result.outcome))
        .arg(result.bytes_done)
        .arg(result.total)
        .arg(result.cause);
}

// What the Info report showed on its worker (its lines, "<separator>" for the
// rule) and what the worker made of it.
struct InfoRun {
    QStringList blocks;
    InfoOutcome outcome = InfoOutcome::NoDevice;
    JobResult result;
};

// As record_job does for the other jobs, a lock taken on the worker once the
// thread has finished states the hand-off of what it filled in where the
// thread sanitizer sees it.
inline InfoRun run_info_thread() {
    InfoRun run;
    std::mutex mutex;
    InfoThread info;
    const auto add = [&](const QString &block) {
        const std::lock_guard<std::mutex> lock(mutex);
        run.blocks << block;
    };
    QObject::connect(&info, &InfoThread::line, &info, add, Qt::DirectConnection);
    QObject::connect(
        &info, &InfoThread::separator, &info, [&] { add(QStringLiteral("<separator>")); },
        Qt::DirectConnection);
    QObject::connect(
        &info, &QThread::finished, &info, [&] { const std::lock_guard<std::mutex> lock(mutex); },
        Qt::DirectConnection);
    info.start();
    info.wait();
    const std::lock_guard<std::mutex> lock(mutex);
    run.outcome = info.result().info.outcome;
    run.result = info.result();
    return run;
}
