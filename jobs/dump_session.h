// A session of many dumps into one folder, one cartridge after another: the
// core both front ends drive. It waits for the next cartridge (the front
// end's next(), or, with polling on, a change of the header read while
// idle), then runs Info and a dump into the folder on the JobRunner it is
// given, exactly as a single dump into a folder runs, and ends each
// cartridge with a row and a line in the folder's session log. A cartridge
// whose bytes are already in the folder (dumped earlier in this session, or
// a file of the same size and SHA-1) is recognised before its dump takes a
// name: the copy is discarded, never written.
//
// The runner's own signals carry each job's lines and progress; the session
// adds its state, its rows and its summary. Everything happens on the
// thread the session lives on (the runner's).
#pragma once

#include "job_requests.h"
#include "job_result.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

class DeviceCallClock;
class HeaderProbeThread;
class JobRunner;
class QTimer;
class SessionLog;
class DumpRepeats;

// The default interval of the idle header poll.
constexpr int SESSION_POLL_MS = 3000;

// What a session is asked to do, whole.
struct DumpSessionRequest {
    // The folder every dump is named in (the catalogue's name, else the
    // header's, as a dump into a folder takes it).
    QString folder;
    // Each cartridge's dump: device, order, passes, checks, report. Its path
    // and into_folder are the session's (the folder); report_path is ignored
    // (each report goes beside its dump).
    DumpRequest dump;
    // Take the next cartridge when the header read while idle changes, as
    // well as on next(). Off: only next() takes one.
    bool poll = false;
    int poll_ms = SESSION_POLL_MS;
    // The session log's file name inside the folder; empty: no log.
    QString log_name = QStringLiteral("dump-session.csv");
};

// Where a session is.
enum class SessionState {
    Idle,       // not started, or ended
    Waiting,    // for the next cartridge ("Insert the next cartridge")
    Reading,    // the cartridge's header: the Info job
    Dumping,    // the dump job (progress comes from the runner's signals)
    Done,       // a cartridge dumped: its row is there; waiting again
    Repeat,     // the cartridge was one already in the folder; waiting again
    Failed,     // a cartridge failed (its row says why); waiting again
    DeviceGone, // the device went away; waiting (next() tries again)
    Stopped,    // ended: by stop(), or by a fault the folder cannot survive
};

// What became of one cartridge.
enum class SessionRowKind { Dumped, Repeat, Failed };

struct SessionRow {
    int number = 0; // 1, 2, ... in the order the cartridges were taken
    SessionRowKind kind = SessionRowKind::Failed;
    QDateTime finished; // UTC
    qint64 job_ms = 0;  // the dump's time (Info excluded)
    QString title, serial;
    qint64 size = 0; // bytes dumped
    // "catalogued: NAME", "not catalogued", "checks failed: ...", "failed: ..."
    // (plain text, outside names already made visible).
    QString verdict;
    FileHashes hashes; // empty unless digested
    QString file;      // the dump (Dumped), the file it repeats (Repeat); else empty
    DumpProof proof = DumpProof::None;
    int passes = 0;
    int unstable_chunks = 0;
    QString cause; // Failed: why
    // The dump job's whole result, for a front end that shows more.
    JobResult result;
};

struct SessionSummary {
    int dumped = 0;
    int repeats = 0;
    int failed = 0;
    qint64 bytes = 0; // of the dumps kept
    qint64 ms = 0;    // since the session began
};

// "Catalogued", "Repaired", ... of a proof, as the log and the rows say it.
QString proof_name(DumpProof proof);
// The log's and a row's verdict of a dump job's result.
QString session_verdict(const JobResult &result);

class DumpSession : public QObject {
    Q_OBJECT
public:
    // runner: the runner every job runs on; it must outlive the session and
    // run nothing else while the session is active.
    explicit DumpSession(JobRunner *runner, QObject *parent = nullptr);
    ~DumpSession() override;

    // Begins a session: checks the folder and opens its log. False, with
    // error() set and ended() emitted, when the folder cannot take dumps.
    bool start(const DumpSessionRequest &request);
    // Takes the cartridge in the slot now (ignored unless waiting).
    void next();
    // Ends the session: a dump under way is stopped (its ".partial" left as
    // a stopped dump leaves it), then ended() comes.
    void stop();

    bool active() const { return state_ != SessionState::Idle && state_ != SessionState::Stopped; }
    SessionState state() const { return state_; }
    // Waiting for the next cartridge (in Waiting, Done, Repeat, Failed or DeviceGone).
    bool waiting() const;
    const QVector<SessionRow> &rows() const { return rows_; }
    SessionSummary summary() const;
    // Why the session ended early (the folder or its log failed); empty otherwise.
    QString error() const { return error_; }
    // The title of the cartridge being dumped, as its header read gave it
    // (set before the state turns to Dumping); empty before that.
    QString cartridge_title() const {
        // The header's name field holds 20 characters; what Info read past
        // them (a field with no NUL) is no part of the name.
        return taken_identified_ ? taken_title_ : taken_title_.left(20).trimmed();
    }
    // The log's path (empty without one).
    QString log_path() const;

signals:
    // Every change of state, with a line for the user ("Insert the next
    // cartridge.", "Reading the cartridge's header...", a failure's cause).
    void state_changed(SessionState state, const QString &text);
    void row_added(const SessionRow &row);
    // Once per session, after its last row.
    void ended(const SessionSummary &summary);

private:
    void set_state(SessionState state, const QString &text);
    void take();
    void on_finished(int kind, const JobResult &result);
    void on_info(const JobResult &result);
    void on_dump(const JobResult &result);
    // False when the log could not take the row's line (the session ended).
    bool add_row(SessionRow row);
    void end_session(const QString &error);
    void wait_again(SessionState state, const QString &text);
    void poll();
    void on_probe(int outcome, const QByteArray &header);
    DumpRequest dump_request() const;

    JobRunner *runner_;
    DumpSessionRequest request_;
    SessionState state_ = SessionState::Idle;
    QVector<SessionRow> rows_;
    QString error_;
    QElapsedTimer clock_;
    std::unique_ptr<SessionLog> log_;
    // The SHA-1s of this session's dumps, and the folder's files hashed so far.
    std::shared_ptr<DumpRepeats> repeats_;
    // The header the poll last saw (empty: no cartridge, or not looked yet)
    // and the one of the cartridge last taken.
    QByteArray seen_header_;
    QByteArray taken_header_;
    QTimer *poll_timer_;
    QTimer *probe_watch_;
    HeaderProbeThread *probe_;
    std::unique_ptr<DeviceCallClock> probe_clock_;
    bool probe_abandoned_ = false;
    bool stopping_ = false;
    // next() came while the probe held the device.
    bool pending_take_ = false;
    // The JobKind of the job the session started and waits for (0: none).
    int expecting_ = 0;
    QString state_text_;
    QString taken_title_, taken_serial_;
    // The game table knew the cartridge taken (its title is the table's).
    bool taken_identified_ = false;
};

Q_DECLARE_METATYPE(SessionState)
Q_DECLARE_METATYPE(SessionRow)
Q_DECLARE_METATYPE(SessionSummary)
