/*
 * Words a job's end for the user. job_notice() combines a summary, a verdict and a failed flag
 * from the job's kind and its result, and JobNotice::text() joins the first two into one line. The
 * wording sits in a file-local class, which job_name() opens to the rest of the program.
 */
#include "job_notice.h"

#include <QStringList>

namespace {

// The texts' context: the words are this file's own.
class Words {
    // Gives this plain class a static tr() in the "JobNotice" context. JobNotice::text() names the
    // same context by hand, so the two must change together or translations are no longer found.
    Q_DECLARE_TR_FUNCTIONS(JobNotice)

public:
    static QString cartridge_state(const JobResult &result);
    static QString summary(JobKind job, JobOutcome outcome);
    static QString verdict(JobKind job, const JobResult &result);
    static QString name(JobKind job);
};

// What a flash that did not finish left on the cartridge: the first thing
// its owner needs to know.
QString Words::cartridge_state(const JobResult &result) {
    return result.flash.cartridge_changed
               ? tr("cartridge changed, it does not hold the whole image")
               : tr("cartridge unchanged");
}

QString Words::summary(JobKind job, JobOutcome outcome) {
    // Tested before finished below; an outcome that is neither gets the failed wording.
    const bool stopped = outcome == JobOutcome::Stopped;
    // A compare that found differences did its work: it finished.
    const bool finished = outcome == JobOutcome::Success || outcome == JobOutcome::Different;
    switch (job) {
    case JobKind::Dump:
        return stopped ? tr("Dump stopped") : finished ? tr("Dump finished") : tr("Dump failed");
    case JobKind::Flash:
        return stopped ? tr("Flash stopped") : finished ? tr("Flash finished") : tr("Flash failed");
    case JobKind::Compare:
        return stopped    ? tr("Compare stopped")
               : finished ? tr("Compare finished")
                          : tr("Compare failed");
    case JobKind::Info:
    case JobKind::None:
        break;
    }
    return finished ? tr("Info finished") : tr("Info failed");
}

// Outcomes that return here have their whole text; those that break collect parts, to which a
// flash adds the cartridge's state. A flash whose device went away after writing began, with
// cartridge_changed set, gives "the device has gone, cartridge changed, it does not hold the whole
// image".
QString Words::verdict(JobKind job, const JobResult &result) {
    QStringList parts;
    switch (result.outcome) {
    case JobOutcome::Success:
        if (job == JobKind::Dump && result.dump.proof == DumpProof::Repaired)
            return tr("succeeded with repaired chunks, clean the contacts");
        if (job == JobKind::Compare)
            return tr("the cartridge holds the file");
        return tr("succeeded");
    case JobOutcome::Different:
        return tr("the cartridge differs from the file");
    case JobOutcome::Unstable:
        return tr("the cartridge read differently each time, clean the contacts");
    case JobOutcome::VerificationFailed:
        return tr("the file is no good ROM image");
    case JobOutcome::CheckMismatch:
        parts << tr("read back different");
        break;
    case JobOutcome::Stopped:
        if (job != JobKind::Flash)
            return tr("stopped by you");
        // A stopped flash adds no words of its own: the summary already says it stopped, so the
        // body is just the cartridge's state.
        break;
    case JobOutcome::DeviceGone:
        parts << tr("the device has gone");
        break;
    case JobOutcome::DeviceBusy:
        parts << tr("another program holds the device");
        break;
    case JobOutcome::Abandoned:
        parts << tr("the device did not answer");
        break;
    case JobOutcome::Failed:
        // The flash's state says more than its cause; the others have only that.
        if (job != JobKind::Flash && !result.cause.isEmpty())
            parts << result.cause;
        break;
    }
    if (job == JobKind::Flash)
        parts << cartridge_state(result);
    // Empty when a job other than a flash failed without a cause; JobNotice::text() allows for
    // that.
    return parts.join(QStringLiteral(", "));
}

QString Words::name(JobKind job) {
    switch (job) {
    case JobKind::Dump:
        return tr("Dump");
    case JobKind::Flash:
        return tr("Flash");
    case JobKind::Compare:
        return tr("Compare");
    case JobKind::Info:
    case JobKind::None:
        break;
    }
    return tr("Info");
}

} // namespace

QString JobNotice::text() const {
    // Without a body the summary stands alone, with no colon left hanging.
    if (body.isEmpty())
        return summary;
    // Both values go in through one arg() call, so a "%1" inside a cause is kept as text and not
    // replaced.
    return QCoreApplication::translate("JobNotice", "%1: %2").arg(summary, body);
}

JobNotice job_notice(JobKind job, const JobResult &result) {
    JobNotice notice;
    notice.summary = Words::summary(job, result.outcome);
    notice.body = Words::verdict(job, result);
    // Finding a difference or being stopped by the user is no failure, so neither sets the flag
    // that JobDesktop passes on to the notification and the sound.
    notice.failed = !result.succeeded() && result.outcome != JobOutcome::Different &&
                    result.outcome != JobOutcome::Stopped;
    // A success a dirty contact nearly spoiled is worth the warning sound too.
    if (job == JobKind::Dump && result.succeeded() && result.dump.proof == DumpProof::Repaired)
        notice.failed = true;
    return notice;
}

QString job_name(JobKind job) {
    return Words::name(job);
}
