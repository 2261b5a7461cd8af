#include "dump_session.h"

#include "dump_repeats.h"
#include "header_probe.h"
#include "job_runner.h"
#include "session_log.h"

#include "device.h"
#include "device_claim.h"
#include "n64_image.h"
#include "visible_text.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>

namespace {

// How often a running probe's device call is looked at.
constexpr int PROBE_WATCH_MS = 500;

void register_types() {
    qRegisterMetaType<SessionState>("SessionState");
    qRegisterMetaType<SessionRow>("SessionRow");
    qRegisterMetaType<SessionSummary>("SessionSummary");
}

// A folder the session can go on dumping into takes a new file.
bool folder_takes_files(const QString &folder, QString &error) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".molvane-XXXXXX")));
    if (probe.open())
        return true;
    error = probe.errorString();
    return false;
}

// The title of a cartridge the game table does not know: its header's name
// field, of it only what reads as plain text, as a dump into a folder names
// it (the bytes after the field are no part of the name). read_title, the
// name as Info read it, stands in when no header came with the dump.
QString name_field_title(const QByteArray &header, const QString &read_title) {
    QString title;
    if (header.size() >= ROM_NAME_OFFSET + ROM_NAME_LENGTH) {
        for (const char c : header.mid(ROM_NAME_OFFSET, ROM_NAME_LENGTH))
            if (c >= 0x20 && c < 0x7F)
                title += QLatin1Char(c);
    } else {
        for (const QChar c : read_title.left(ROM_NAME_LENGTH))
            if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
                title += c;
    }
    return title.trimmed();
}

} // namespace

QString proof_name(DumpProof proof) {
    switch (proof) {
    case DumpProof::None:
        break;
    case DumpProof::Catalogue:
        return QStringLiteral("catalogue");
    case DumpProof::SecondRead:
        return QStringLiteral("second read");
    case DumpProof::Repaired:
        return QStringLiteral("repaired");
    }
    return QStringLiteral("none");
}

QString session_verdict(const JobResult &result) {
    // Plain words a log keeps the same in every language, like the JSON's.
    if (!result.dump.repeat_of.isEmpty())
        return QStringLiteral("repeat of %1")
            .arg(visible_text(QFileInfo(result.dump.repeat_of).fileName()));
    if (result.outcome == JobOutcome::VerificationFailed)
        return QStringLiteral("checks failed: %1").arg(result.cause);
    if (!result.succeeded())
        return QStringLiteral("%1: %2").arg(outcome_name(result.outcome), result.cause);
    if (result.dump.looked_up && result.dump.match.found() && result.dump.match_over == 0)
        return QStringLiteral("catalogued: %1").arg(visible_text(result.dump.match.entry.name));
    return QStringLiteral("not catalogued");
}

DumpSession::DumpSession(JobRunner *runner, QObject *parent)
    : QObject(parent), runner_(runner), poll_timer_(new QTimer(this)),
      probe_watch_(new QTimer(this)), probe_(new HeaderProbeThread()),
      probe_clock_(std::make_unique<DeviceCallClock>()) {
    register_types();
    probe_->set_clock(probe_clock_.get());
    connect(poll_timer_, &QTimer::timeout, this, &DumpSession::poll);
    probe_watch_->setInterval(PROBE_WATCH_MS);
    connect(probe_watch_, &QTimer::timeout, this, [this]() {
        if (probe_clock_->waiting_ms() <= device_timeout_ms())
            return;
        // A stuck probe is left to come back on its own; the session waits
        // for Next, as it does for a device that is gone.
        probe_watch_->stop();
        probe_abandoned_ = true;
        // A Next that waited for this probe is not carried over to a later one.
        pending_take_ = false;
        if (waiting())
            set_state(SessionState::DeviceGone,
                      tr("The device did not answer; take the next cartridge to try again."));
    });
    connect(probe_, &HeaderProbeThread::probed, this,
            [this](int outcome, const QByteArray &header) { on_probe(outcome, header); });
    connect(runner_, &JobRunner::finished, this,
            [this](JobKind kind, const JobResult &result) { on_finished(int(kind), result); });
}

DumpSession::~DumpSession() {
    // A probe still running (the session ended before its watch gave it up)
    // is waited for as long as a device call may take, no longer.
    if (probe_->isRunning() && !probe_abandoned_)
        probe_abandoned_ = !probe_->wait(unsigned(std::max(device_timeout_ms(), 0)));
    // A probe stuck in a device call is let go rather than waited for: it
    // deletes itself once the call comes back.
    if (probe_->isRunning() && probe_abandoned_) {
        probe_->disconnect(this);
        connect(probe_, &QThread::finished, probe_, &QObject::deleteLater);
        // The stuck call still marks the clock: it is left to it, not freed.
        static_cast<void>(probe_clock_.release());
        return;
    }
    probe_->wait();
    delete probe_;
}

bool DumpSession::waiting() const {
    switch (state_) {
    case SessionState::Waiting:
    case SessionState::Done:
    case SessionState::Repeat:
    case SessionState::Failed:
    case SessionState::DeviceGone:
        return true;
    case SessionState::Idle:
    case SessionState::Reading:
    case SessionState::Dumping:
    case SessionState::Stopped:
        break;
    }
    return false;
}

QString DumpSession::log_path() const {
    return log_ ? log_->path() : QString();
}

SessionSummary DumpSession::summary() const {
    SessionSummary s;
    for (const SessionRow &row : rows_) {
        switch (row.kind) {
        case SessionRowKind::Dumped:
            ++s.dumped;
            s.bytes += row.size;
            break;
        case SessionRowKind::Repeat:
            ++s.repeats;
            break;
        case SessionRowKind::Failed:
            ++s.failed;
            break;
        }
    }
    s.ms = clock_.isValid() ? clock_.elapsed() : 0;
    return s;
}

void DumpSession::set_state(SessionState state, const QString &text) {
    if (state == state_ && text == state_text_)
        return;
    state_ = state;
    state_text_ = text;
    emit state_changed(state, text);
}

bool DumpSession::start(const DumpSessionRequest &request) {
    request_ = request;
    rows_.clear();
    error_.clear();
    stopping_ = false;
    pending_take_ = false;
    expecting_ = 0;
    seen_header_.clear();
    taken_header_.clear();
    log_.reset();
    clock_.start();
    const QFileInfo folder(request.folder);
    if (!folder.isDir()) {
        end_session(tr("Can not dump into %1: it is not a folder.")
                        .arg(visible_text(shown_path(request.folder))));
        return false;
    }
    request_.folder = folder.absoluteFilePath();
    repeats_ = std::make_shared<DumpRepeats>(request_.folder);
    if (!request_.log_name.isEmpty()) {
        log_ = std::make_unique<SessionLog>(QDir(request_.folder).filePath(request_.log_name));
        QString why;
        if (!log_->open(why)) {
            end_session(tr("The session log %1 can not be written: %2")
                            .arg(visible_text(shown_path(log_->path())), why));
            return false;
        }
    }
    set_state(SessionState::Waiting, tr("Insert the next cartridge."));
    if (request_.poll) {
        poll_timer_->start(std::max(request_.poll_ms, 100));
        QTimer::singleShot(0, this, &DumpSession::poll);
    }
    return true;
}

void DumpSession::next() {
    if (waiting())
        take();
}

void DumpSession::take() {
    // The probe holds the device's lock while it reads: the Info job would
    // find the device busy, so the cartridge is taken once it returns.
    if (probe_->isRunning()) {
        if (!probe_abandoned_) {
            pending_take_ = true;
            return;
        }
        // A probe given up still holds the device's lock: Info would fail
        // as busy. No cartridge is counted; the user is told again (the
        // same state, so emitted here rather than through set_state).
        state_ = SessionState::DeviceGone;
        state_text_ = tr("The device did not answer; take the next cartridge to try again.");
        emit state_changed(state_, state_text_);
        return;
    }
    pending_take_ = false;
    set_state(SessionState::Reading, tr("Reading the cartridge's header..."));
    InfoRequest info;
    info.device = request_.dump.device;
    expecting_ = int(JobKind::Info);
    runner_->start_info(info);
}

void DumpSession::stop() {
    if (!active())
        return;
    stopping_ = true;
    pending_take_ = false;
    if (expecting_ != 0 && runner_->running()) {
        // The job's end ends the session.
        runner_->stop();
        return;
    }
    end_session(QString());
}

void DumpSession::on_finished(int kind, const JobResult &result) {
    if (kind != expecting_ || expecting_ == 0)
        return;
    expecting_ = 0;
    if (kind == int(JobKind::Info))
        on_info(result);
    else if (kind == int(JobKind::Dump))
        on_dump(result);
}

void DumpSession::on_info(const JobResult &result) {
    // A stop can reach the runner before stop() (Ctrl-C seen by the job
    // first): it is the session's stop all the same, no failed cartridge.
    if (stopping_ || result.outcome == JobOutcome::Stopped) {
        stopping_ = true;
        end_session(QString());
        return;
    }
    if (!result.succeeded()) {
        if (result.outcome == JobOutcome::DeviceGone ||
            result.info.outcome == InfoOutcome::NoDevice) {
            wait_again(SessionState::DeviceGone,
                       tr("The device is not there: %1 Connect it and take the next cartridge.")
                           .arg(result.cause));
            return;
        }
        if (result.info.outcome == InfoOutcome::NotRecognised) {
            // An empty slot, or a cartridge not pushed in: nothing to count.
            taken_header_.clear();
            wait_again(SessionState::Waiting,
                       tr("No cartridge was found; insert one and take it again."));
            return;
        }
        // Any other refusal (the device in use, an unstable header, ...)
        // fails this cartridge alone: the session waits for the next one.
        SessionRow row;
        row.kind = SessionRowKind::Failed;
        row.finished = QDateTime::currentDateTimeUtc();
        row.cause = result.cause;
        row.verdict = session_verdict(result);
        row.result = result;
        if (!add_row(row))
            return;
        wait_again(SessionState::Failed,
                   tr("The cartridge failed: %1 Insert the next cartridge.").arg(result.cause));
        return;
    }
    // A cartridge the game table does not know has its header's code for a
    // serial, and its name field's padding is no part of its title.
    taken_identified_ = result.info.outcome == InfoOutcome::Identified;
    taken_title_ = result.info.cartridge.title.trimmed();
    taken_serial_ = result.info.outcome == InfoOutcome::Identified ? result.info.cartridge.serial
                                                                   : result.info.cartridge.code;
    set_state(SessionState::Dumping, tr("Dumping the cartridge..."));
    expecting_ = int(JobKind::Dump);
    runner_->start_dump(dump_request());
}

DumpRequest DumpSession::dump_request() const {
    DumpRequest r = request_.dump;
    r.path = request_.folder;
    r.into_folder = true;
    r.report_path.clear();
    // The digests' SHA-1 is over the file's order, which is the big-endian
    // one the repeats are compared in unless another order was asked for.
    const bool big_endian = r.order == ByteOrder::Unknown || r.order == ByteOrder::Z64;
    const std::shared_ptr<DumpRepeats> repeats = repeats_;
    r.same_as = [repeats, big_endian](const QString &sha1, qint64 size, const QString &partial) {
        return repeats->same_as(partial, size, big_endian ? sha1 : QString());
    };
    return r;
}

void DumpSession::on_dump(const JobResult &result) {
    if (result.dump.header.size() >= CART_HEADER_SIZE)
        taken_header_ = result.dump.header.left(CART_HEADER_SIZE);
    if (result.outcome == JobOutcome::Stopped) {
        // Stopped by the user: no cartridge failed, the session ends.
        end_session(QString());
        return;
    }
    SessionRow row;
    row.finished = QDateTime::currentDateTimeUtc();
    row.job_ms = result.job_ms;
    row.title =
        taken_identified_ ? taken_title_ : name_field_title(result.dump.header, taken_title_);
    row.serial = taken_serial_;
    row.size = result.bytes_done;
    row.proof = result.dump.proof;
    row.passes = result.dump.passes;
    row.unstable_chunks = result.dump.unstable_chunks.size();
    if (!result.dump.report.hashes.sha1.isEmpty())
        row.hashes = result.dump.report.hashes;
    else if (result.dump.digests)
        row.hashes = result.dump.digests->file_hashes();
    row.verdict = session_verdict(result);
    row.result = result;
    SessionState next = SessionState::Failed;
    QString text;
    if (!result.dump.repeat_of.isEmpty()) {
        row.kind = SessionRowKind::Repeat;
        row.file = result.dump.repeat_of;
        next = SessionState::Repeat;
        text = tr("The same cartridge as %1: not written again. Insert the next cartridge.")
                   .arg(visible_text(shown_path(row.file)));
    } else if (result.succeeded()) {
        row.kind = SessionRowKind::Dumped;
        row.file = result.dump.file;
        const bool big_endian = result.dump.file_order == ByteOrder::Z64;
        repeats_->add(big_endian && !row.hashes.sha1.isEmpty() ? row.hashes.sha1
                                                               : DumpRepeats::image_sha1(row.file),
                      row.file);
        next = SessionState::Done;
        text =
            tr("Dumped as %1. Insert the next cartridge.").arg(visible_text(shown_path(row.file)));
    } else {
        row.kind = SessionRowKind::Failed;
        row.file = result.dump.file; // a dump whose checks failed is kept
        row.cause = result.cause;
        if (result.outcome == JobOutcome::DeviceGone)
            next = SessionState::DeviceGone;
        text = tr("The cartridge failed: %1 Insert the next cartridge.").arg(result.cause);
    }
    if (!add_row(row))
        return;
    if (stopping_) {
        end_session(QString());
        return;
    }
    if (row.kind == SessionRowKind::Failed) {
        // A folder that refuses files now refuses every cartridge after this
        // one: the session ends saying so instead of failing each in turn.
        QString why;
        if (!folder_takes_files(request_.folder, why)) {
            end_session(tr("The folder %1 can no longer be written: %2")
                            .arg(visible_text(shown_path(request_.folder)), why));
            return;
        }
    }
    wait_again(next, text);
}

bool DumpSession::add_row(SessionRow row) {
    row.number = rows_.size() + 1;
    rows_.append(row);
    emit row_added(rows_.last());
    if (!log_)
        return true;
    QString why;
    if (log_->append(session_log_fields(rows_.last()), why))
        return true;
    end_session(tr("The session log %1 can not be written: %2")
                    .arg(visible_text(shown_path(log_->path())), why));
    return false;
}

void DumpSession::wait_again(SessionState state, const QString &text) {
    if (stopping_) {
        end_session(QString());
        return;
    }
    set_state(state, text);
    if (pending_take_) {
        pending_take_ = false;
        take();
    }
}

void DumpSession::end_session(const QString &error) {
    poll_timer_->stop();
    probe_watch_->stop();
    pending_take_ = false;
    error_ = error;
    set_state(SessionState::Stopped, error.isEmpty() ? tr("The session has ended.") : error);
    emit ended(summary());
}

void DumpSession::poll() {
    if (!waiting() || probe_->isRunning() || runner_->running())
        return;
    probe_abandoned_ = false;
    probe_->set_device(request_.dump.device);
    probe_watch_->start();
    probe_->start();
}

void DumpSession::on_probe(int outcome, const QByteArray &header) {
    probe_watch_->stop();
    if (probe_abandoned_) {
        // It came back after all; the next poll may run again.
        probe_abandoned_ = false;
        return;
    }
    if (pending_take_) {
        pending_take_ = false;
        if (waiting())
            take();
        return;
    }
    if (!waiting())
        return;
    switch (ProbeOutcome(outcome)) {
    case ProbeOutcome::Cartridge:
        seen_header_ = header;
        // The cartridge last taken still in the slot is not taken again;
        // pulled and pushed back in, it is (and found to be a repeat).
        if (header != taken_header_) {
            taken_header_ = header;
            take();
        }
        return;
    case ProbeOutcome::Empty:
        seen_header_.clear();
        taken_header_.clear();
        if (state_ == SessionState::DeviceGone)
            set_state(SessionState::Waiting, tr("Insert the next cartridge."));
        return;
    case ProbeOutcome::NoDevice:
        set_state(SessionState::DeviceGone,
                  tr("The device is not there; connect it and insert the next cartridge."));
        return;
    case ProbeOutcome::Busy:
    case ProbeOutcome::Unstable:
    case ProbeOutcome::Failed:
        // Looked at again at the next poll.
        return;
    }
}
