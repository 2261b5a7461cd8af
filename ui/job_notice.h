// The words the desktop is told when a window's job ends: the job and how it
// went, short enough for a notification.
#pragma once

#include "job_result.h"
#include "job_runner.h"

#include <QCoreApplication>
#include <QString>

struct JobNotice {
    QString summary; // the job and its end: "Dump finished", "Flash failed"
    QString body;    // the verdict: "succeeded", "cartridge unchanged"; may be empty
    bool failed = false;

    // "Dump finished: succeeded", or the summary alone without a body.
    QString text() const;
};

JobNotice job_notice(JobKind job, const JobResult &result);

// The job's name as the title shows it while it runs: "Dump".
QString job_name(JobKind job);
