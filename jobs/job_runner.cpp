#include "job_runner.h"

#include "catalogue.h"
#include "compare_thread.h"
#include "device.h"
#include "device_claim.h"
#include "dump_report.h"
#include "dump_thread.h"
#include "flash_thread.h"
#include "image_digests.h"
#include "info_thread.h"
#include "majority_vote.h"
#include "native_path.h"
#include "rom_verify.h"
#include "visible_text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimer>

namespace {

// How often the runner looks at the device call in progress.
constexpr int DEFAULT_WATCH_MS = 500;

// Why a dump's file checks failed: the report's own error, or the checksum
// that contradicts the contents.
QString verification_failure(const VerifyReport &r) {
    if (!r.error.isEmpty())
        return r.error;
    if (r.checksum_checked && !r.checksum_matches)
        return JobRunner::tr("the header checksum does not match the contents");
    return JobRunner::tr("the file is not a ROM image");
}

void register_types() {
    qRegisterMetaType<JobResult>("JobResult");
    qRegisterMetaType<JobProgress>("JobProgress");
    qRegisterMetaType<JobKind>("JobKind");
    qRegisterMetaType<JobPlan>("JobPlan");
    qRegisterMetaType<JobPoint>("JobPoint");
    qRegisterMetaType<CellSpan>("CellSpan");
}

} // namespace

QString rate_text(double bytes_per_second) {
    return JobRunner::tr("%1 MB/s").arg(bytes_per_second / (1024.0 * 1024.0), 0, 'f', 1);
}

QString minutes_seconds(qint64 seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString left_text(qint64 seconds) {
    return JobRunner::tr("%1 left").arg(minutes_seconds(seconds));
}

QString outcome_name(JobOutcome outcome) {
    switch (outcome) {
    case JobOutcome::Success:
        return QStringLiteral("success");
    case JobOutcome::Failed:
        break;
    case JobOutcome::Stopped:
        return QStringLiteral("canceled");
    case JobOutcome::DeviceGone:
        return QStringLiteral("device gone");
    case JobOutcome::Abandoned:
        return QStringLiteral("abandoned");
    case JobOutcome::CheckMismatch:
        return QStringLiteral("check mismatch");
    case JobOutcome::Different:
        return QStringLiteral("different");
    case JobOutcome::Unstable:
        return QStringLiteral("unstable");
    case JobOutcome::VerificationFailed:
        return QStringLiteral("verification failed");
    case JobOutcome::DeviceBusy:
        return QStringLiteral("device busy");
    }
    return QStringLiteral("failure");
}

JobRunner::JobRunner(QObject *parent)
    : QObject(parent), dump_thread_(new DumpThread()), flash_thread_(new FlashThread()),
      info_thread_(new InfoThread()), compare_thread_(new CompareThread()),
      watchdog_(new QTimer(this)), call_clock_(std::make_unique<DeviceCallClock>()) {
    register_types();
    connect_job_worker(dump_thread_, JobKind::Dump);
    connect_job_worker(flash_thread_, JobKind::Flash);
    connect_job_worker(compare_thread_, JobKind::Compare);
    connect_job_worker(info_thread_, JobKind::Info);
    watchdog_->setInterval(DEFAULT_WATCH_MS);
    connect(watchdog_, &QTimer::timeout, this, &JobRunner::watch);
    // The job waits for the answer; no device call is open meanwhile, so
    // the watchdog leaves it alone however long the user takes.
    connect(flash_thread_, &FlashThread::question, this,
            [this](const QString &text) { flash_thread_->answer(!ask || ask(text)); });
}

JobRunner::~JobRunner() {
    // The workers have no parent: a QThread must not be deleted while it runs.
    finish();
    delete info_thread_;
    delete dump_thread_;
    delete flash_thread_;
    delete compare_thread_;
}

void JobRunner::connect_job_worker(JobThread *worker, JobKind kind) {
    worker->set_call_clock(call_clock_.get());
    connect(worker, &JobThread::firmware, this, &JobRunner::firmware);
    // The worker's signals reach the runner's thread in the order they were
    // sent: every line and progress report before the job's end.
    connect(worker, &JobThread::line, this, &JobRunner::on_line);
    connect(worker, &JobThread::separator, this, &JobRunner::separator);
    connect(worker, &JobThread::progress, this, [this](int stage, qint64 done, qint64 total) {
        on_progress(JobStage(stage), done, total);
    });
    connect(worker, &JobThread::plan, this,
            [this](const QByteArray &encoded) { on_plan(JobThread::plan_from(encoded)); });
    connect(worker, &JobThread::step, this,
            [this](int step, qint64 done, int pass, int passes, int index, int count) {
                on_step(JobThread::point_from(step, done, pass, passes, index, count));
            });
    connect(worker, &JobThread::cells, this, [this](int first, int count, int state) {
        if (!abandoned_)
            emit cells(JobThread::span_from(first, count, state));
    });
    connect(worker, &JobThread::ended, this,
            [this, worker, kind](bool) { on_worker_ended(kind, worker->result()); });
    // On the worker itself, right before it looks at its flag again.
    connect(
        worker, &JobThread::progress, worker,
        [this, worker](int, qint64, qint64) {
            if (stop_requested && stop_requested())
                worker->canceled();
        },
        Qt::DirectConnection);
}

void JobRunner::set_catalogue(const Catalogue *catalogue) {
    catalogue_ = catalogue;
}

const Catalogue &JobRunner::catalogue() const {
    return catalogue_ != nullptr ? *catalogue_ : Catalogue::builtin();
}

void JobRunner::set_watch_interval(int ms) {
    watchdog_->setInterval(ms);
}

void JobRunner::start_info(const InfoRequest &request) {
    settle_previous_job();
    info_thread_->set_request(request);
    info_thread_->set_catalogue(&catalogue());
    begin(JobKind::Info);
    info_thread_->start(QThread::NormalPriority);
}

void JobRunner::start_dump(const DumpRequest &request) {
    settle_previous_job();
    dump_request_ = request;
    dump_thread_->set_request(request);
    dump_thread_->set_catalogue(&catalogue());
    begin(JobKind::Dump);
    dump_thread_->start(QThread::NormalPriority);
}

void JobRunner::start_flash(const FlashRequest &request) {
    settle_previous_job();
    flash_thread_->set_request(request);
    flash_thread_->set_asking(bool(ask));
    begin(JobKind::Flash);
    flash_thread_->start(QThread::NormalPriority);
}

void JobRunner::start_compare(const CompareRequest &request) {
    settle_previous_job();
    compare_thread_->set_request(request);
    begin(JobKind::Compare);
    compare_thread_->start(QThread::NormalPriority);
}

void JobRunner::settle_previous_job() {
    // The previous worker emits its last signal just before run() returns; a
    // start request while it is still returning would be silently ignored.
    wait_for_workers();
    // Its end may still wait in the queue (a start that came before the
    // runner took it): it is reported now, to the runner and to whoever else
    // listens to the worker on this thread, before the next run overwrites
    // the worker's findings, and before the old job's end could mark the new
    // one ended.
    if (job_ != JobKind::None || abandoned_)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

void JobRunner::begin(JobKind job) {
    job_ = job;
    ++serial_;
    abandoned_ = false;
    late_lines_marked_ = false;
    stage_total_ = -1;
    last_ = JobProgress();
    last_.stage = JobStage::Identify;
    estimate_.reset();
    job_clock_.start();
    job_started_ = QDateTime::currentDateTimeUtc();
    watchdog_->start();
    emit started(job);
}

void JobRunner::wait_for_workers() {
    info_thread_->wait();
    dump_thread_->wait();
    flash_thread_->wait();
    compare_thread_->wait();
}

void JobRunner::stop() {
    // Info is over in a few reads and has no step to stop at.
    for (JobThread *worker :
         {static_cast<JobThread *>(dump_thread_), static_cast<JobThread *>(flash_thread_),
          static_cast<JobThread *>(compare_thread_)})
        if (worker->isRunning())
            worker->canceled();
}

void JobRunner::finish() {
    stop();
    wait_for_workers();
}

void JobRunner::on_line(const QString &text) {
    // A job given up as stuck whose call came back after all: what it says
    // now is marked as late, not read as a new job's.
    if (abandoned_ && !late_lines_marked_) {
        late_lines_marked_ = true;
        emit line(tr("The device answered after all; the abandoned job goes on:"));
    }
    emit line(text);
}

void JobRunner::on_progress(JobStage stage, qint64 done, qint64 total) {
    if (stage != stage_ || total != stage_total_ || done < stage_base_) {
        stage_ = stage;
        stage_total_ = total;
        stage_base_ = done;
        stage_clock_.start();
    }
    JobProgress p;
    p.stage = stage;
    p.done = done;
    p.total = total;
    p.stage_ms = stage_clock_.elapsed();
    if (p.counts_bytes() && p.stage_ms > 0 && done > stage_base_) {
        p.bytes_per_second = double(done - stage_base_) * 1000.0 / double(p.stage_ms);
        p.seconds_left = qint64(double(total - done) / p.bytes_per_second);
    }
    last_ = p;
    emit_progress();
}

void JobRunner::on_plan(const JobPlan &plan) {
    if (abandoned_ || !running())
        return;
    estimate_.set_plan(plan);
    emit this->plan(plan);
}

void JobRunner::on_step(const JobPoint &point) {
    if (abandoned_ || !running())
        return;
    estimate_.point(point, job_clock_.elapsed());
    emit_progress();
}

void JobRunner::emit_progress() {
    // Before its first stage report a job has no stage figures to carry
    // (Searching, Info): the front ends' bars take a total of 0 as busy.
    if (stage_total_ < 0)
        return;
    // The stage's own figures as last reported, and the whole job's now.
    JobProgress p = last_;
    p.point = estimate_.last_point();
    p.job_ms = job_clock_.elapsed();
    p.job_fraction = estimate_.fraction();
    p.job_seconds_left = estimate_.seconds_left(p.job_ms);
    emit progress(p);
}

void JobRunner::close_progress(bool succeeded) {
    // The end's figures, never an estimate of work that will not be done.
    estimate_.finish(succeeded);
    emit_progress();
}

void JobRunner::on_worker_ended(JobKind kind, const JobResult &worker_result) {
    // An abandoned job's end was reported when it was given up; its worker
    // coming back only frees the device.
    if (abandoned_) {
        abandoned_ = false;
        emit settled();
        return;
    }
    if (job_ != kind)
        return;
    watchdog_->stop();
    JobResult result = worker_result;
    if (kind == JobKind::Dump && result.succeeded()) {
        judge_dump(result);
        say_proof(result);
        // A repeat kept no file for a report to go beside.
        if (dump_request_.report && result.dump.repeat_of.isEmpty())
            report_dump(result);
    }
    close_job(kind, result);
}

void JobRunner::judge_dump(JobResult &result) {
    // Only a cartridge whose code the catalogue lists, or a dump asked to be
    // checked, was digested on the way.
    if (!result.dump.digests)
        return;
    if (dump_request_.checks) {
        result.dump.verified = true;
        result.dump.verification = verify_digested(*result.dump.digests, result.dump.file_order);
        for (const QString &l : result.dump.verification.lines())
            emit line(l);
        // The file was written, but it is no good as a ROM image (a cartridge
        // badly seated, dirty contacts): nobody must take it for a dump.
        if (!result.dump.verification.ok()) {
            result.outcome = JobOutcome::VerificationFailed;
            result.cause = verification_failure(result.dump.verification);
        }
    }
    result.dump.looked_up = true;
    result.dump.match = identify(catalogue(), *result.dump.digests, result.dump.match_over);
    emit line(catalogue_line(result.dump.match, result.dump.match_over));
}

void JobRunner::say_proof(const JobResult &result) {
    // Neither a catalogued dump's SHA-1 nor a second read vouches for it: a
    // dirty contact could have changed any byte the checks do not cover.
    if (result.dump.proof == DumpProof::None && result.dump.passes == 1)
        emit line(tr("Unproven: the cartridge was read once and no catalogued dump's SHA-1 "
                     "vouches for these bytes; a second read (--passes 2) would prove them."));
    // Said with the closing lines, where a reader looks for the verdict: the
    // bits a majority decided are the likeliest values, not proven ones.
    if (result.dump.proof == DumpProof::Repaired) {
        int bits = 0;
        for (const UnstableChunk &u : result.dump.unstable_chunks)
            bits += u.bits;
        emit line(tr("Repaired, not proven: the second read differed in %1 chunks; each was read "
                     "%2 times and each of its bits that read differently (%3 in all) was "
                     "decided by at least %4 of those reads. The file holds the decided values; "
                     "clean the cartridge's edge contacts and dump it again to prove it.")
                      .arg(result.dump.unstable_chunks.size())
                      .arg(MAJORITY_READS)
                      .arg(bits)
                      .arg(MAJORITY));
    }
}

void JobRunner::report_dump(JobResult &result) {
    DumpReport &r = result.dump.report;
    r.program = QStringLiteral("Molvane %1 (%2)")
                    .arg(QStringLiteral(MOLVANE_VERSION),
                         QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    r.tool = QStringLiteral("Molvane");
    r.tool_version = QStringLiteral(MOLVANE_VERSION);
    r.dumper = dump_request_.dumper.trimmed();
    r.os = QStringLiteral("%1 (%2)").arg(QSysInfo::prettyProductName(),
                                         QSysInfo::currentCpuArchitecture());
    r.device_name = visible_text(result.device_name);
    r.device_drive = visible_text(readable_path(result.device_drive));
    r.started = job_started_;
    r.job_ms = job_clock_.elapsed();
    if (result.dump.digests)
        r.hashes = result.dump.digests->file_hashes();
    write_dump_report(result, dump_request_.report_path);
    if (!r.path.isEmpty())
        emit line(tr("Report: %1").arg(visible_text(r.path)));
    else
        emit line(tr("The dump's report was not written: %1").arg(visible_text(r.error)));
}

void JobRunner::close_job(JobKind kind, JobResult &result) {
    result.started = job_started_;
    result.job_ms = job_clock_.elapsed();
    // Info closes with its own rule; a dump or a flash with its outcome.
    close_progress(result.succeeded());
    if (kind != JobKind::Info) {
        emit line(result.succeeded() ? tr(">Success!") : tr(">Failure!"));
        emit separator();
    }
    job_ = JobKind::None;
    emit finished(kind, result);
}

void JobRunner::watch() {
    if (!running() || abandoned_)
        return;
    if (give_up_requested && give_up_requested()) {
        give_up();
        return;
    }
    if (stop_requested && stop_requested())
        stop();
    if (call_clock_->waiting_ms() > device_timeout_ms())
        give_up();
}

void JobRunner::give_up() {
    // The worker is inside a read or write the device never answers. The job
    // fails here; should the call come back after all, it stops at once.
    watchdog_->stop();
    const JobKind kind = job_;
    stop();
    abandoned_ = true;
    JobResult result;
    result.outcome = JobOutcome::Abandoned;
    result.cause = tr("The device did not answer; the job was abandoned.");
    result.started = job_started_;
    result.job_ms = job_clock_.elapsed();
    close_progress(false);
    emit line(result.cause);
    // Info closes with its rule alone, given up or not.
    if (kind != JobKind::Info)
        emit line(tr(">Failure!"));
    emit separator();
    job_ = JobKind::None;
    emit finished(kind, result);
}
