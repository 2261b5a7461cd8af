#include "dump_many.h"

#include "dump_session.h"
#include "exit_status.h"
#include "job_runner.h"
#include "options.h"
#include "output.h"
#include "progress_line.h"
#include "requests.h"
#include "terminal.h"
#include "visible_text.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace cli {

namespace {

// How often a Ctrl-C is looked for while the session waits.
constexpr int INTERRUPT_POLL_MS = 50;

QString kind_name(SessionRowKind kind) {
    switch (kind) {
    case SessionRowKind::Dumped:
        return QStringLiteral("dumped");
    case SessionRowKind::Repeat:
        return QStringLiteral("repeat");
    case SessionRowKind::Failed:
        break;
    }
    return QStringLiteral("failed");
}

QJsonObject row_json(const SessionRow &row) {
    QJsonObject o;
    o.insert("cartridge", row.number);
    o.insert("result", kind_name(row.kind));
    o.insert("title", visible_text(row.title));
    o.insert("serial", visible_text(row.serial));
    o.insert("size", double(row.size));
    o.insert("verdict", row.verdict);
    o.insert("sha1", row.hashes.sha1);
    o.insert("job_ms", double(row.job_ms));
    o.insert("file", row.file.isEmpty() ? QString() : visible_text(shown_path(row.file)));
    o.insert("proof", proof_name(row.proof));
    o.insert("unstable_chunks", row.unstable_chunks);
    if (!row.cause.isEmpty())
        o.insert("cause", row.cause);
    return o;
}

// "3 SUPER GAME (NSGE) 8 MiB dumped, catalogued: ... sha1 ... 12.3 s -> FILE"
QString row_text(const SessionRow &row) {
    QString text = QStringLiteral("%1 %2").arg(row.number).arg(kind_name(row.kind));
    if (!row.title.trimmed().isEmpty() || !row.serial.isEmpty())
        text += QStringLiteral(" %1 (%2)")
                    .arg(visible_text(row.title.trimmed()), visible_text(row.serial));
    if (row.size > 0)
        text += QStringLiteral(" %1 KB").arg(row.size / 1024);
    text += QStringLiteral(" %1").arg(row.verdict);
    if (!row.hashes.sha1.isEmpty())
        text += QStringLiteral(" sha1 %1").arg(row.hashes.sha1);
    text += QStringLiteral(" proof %1 %2 s")
                .arg(proof_name(row.proof))
                .arg(double(row.job_ms) / 1000.0, 0, 'f', 1);
    if (!row.file.isEmpty())
        text += QStringLiteral(" %1").arg(visible_text(shown_path(row.file)));
    return text;
}

// What the standard input thread reaches the session through. The thread
// outlives run_dump_many (a read in progress cannot be called off), so it
// never holds the session itself: the session is let go here before it is
// destroyed, and a line read after that reaches nothing.
class InputRelay {
public:
    explicit InputRelay(DumpSession *session) : session_(session) {}
    void let_go() {
        std::lock_guard<std::mutex> hold(mutex_);
        session_ = nullptr;
    }
    // Queues next() (or, with end_session, stop()) on the session's thread.
    // A call queued just before the session goes is dropped with it.
    void send(bool end_session) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (session_ == nullptr)
            return;
        DumpSession *session = session_;
        QMetaObject::invokeMethod(session, [session, end_session]() {
            if (end_session)
                session->stop();
            else
                session->next();
        });
    }

private:
    std::mutex mutex_;
    DumpSession *session_;
};

void put_line(const QString &text) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int run_dump_many(const Options &opt, const Catalogue &catalogue, Output &out,
                  QJsonObject &result) {
    // The rows and the summary are one object a line, as a stream of them
    // is read.
    if (opt.json)
        out.use_json_lines();
    JobRunner runner;
    runner.set_catalogue(&catalogue);
    runner.stop_requested = []() { return interrupt_requested(); };
    runner.give_up_requested = []() { return interrupt_count() >= 2; };
    runner.set_watch_interval(INTERRUPT_POLL_MS);

    DumpSessionRequest request;
    request.folder = opt.file;
    request.dump = dump_request(opt);
    request.poll = opt.poll;
    if (opt.poll_seconds > 0)
        request.poll_ms = int(opt.poll_seconds * 1000);

    DumpSession session(&runner);
    QEventLoop loop;
    // A bar of its own for each dump: its counts start again from nothing.
    std::unique_ptr<Progress> progress = std::make_unique<Progress>();
    QObject::connect(&runner, &JobRunner::progress, &loop,
                     [&](const JobProgress &p) { progress->update(p); });
    QObject::connect(&session, &DumpSession::state_changed, &loop,
                     [&](SessionState state, const QString &text) {
                         progress->done();
                         if (state == SessionState::Dumping)
                             progress = std::make_unique<Progress>();
                         print_error(text);
                         if (state == SessionState::Waiting || state == SessionState::Done ||
                             state == SessionState::Repeat || state == SessionState::Failed ||
                             state == SessionState::DeviceGone) {
                             if (!opt.poll)
                                 print_error(QStringLiteral(
                                     "Press Enter to take the next cartridge (end of input or "
                                     "Ctrl-C ends the session)."));
                         }
                     });
    QObject::connect(&session, &DumpSession::row_added, &loop, [&](const SessionRow &row) {
        progress->done();
        put_line(opt.json ? QString::fromUtf8(
                                QJsonDocument(row_json(row)).toJson(QJsonDocument::Compact))
                          : row_text(row));
    });
    QObject::connect(&session, &DumpSession::ended, &loop, [&]() { loop.quit(); });

    // Standard input is read on a thread of its own: a read that waits for
    // a line blocks it alone, on every system. It is left to the process's
    // end, as a read in progress cannot be called off. With --poll the
    // header takes the cartridges: end of input (cron, a closed stdin) is
    // no end of the session, only Ctrl-C is.
    const auto relay = std::make_shared<InputRelay>(&session);
    struct LetGo {
        std::shared_ptr<InputRelay> relay;
        ~LetGo() { relay->let_go(); }
    } const let_go{relay};
    std::thread([relay, poll = opt.poll]() {
        char line[256];
        while (std::fgets(line, sizeof line, stdin) != nullptr)
            relay->send(false);
        if (!poll)
            relay->send(true);
    }).detach();

    QTimer interrupts;
    interrupts.setInterval(INTERRUPT_POLL_MS);
    QObject::connect(&interrupts, &QTimer::timeout, &loop, [&]() {
        if (interrupt_requested())
            session.stop();
    });
    interrupts.start();

    if (session.start(request))
        loop.exec();
    progress->done();
    interrupts.stop();

    const SessionSummary s = session.summary();
    result.insert("dumped", s.dumped);
    result.insert("repeats", s.repeats);
    result.insert("failed", s.failed);
    result.insert("bytes", double(s.bytes));
    result.insert("session_ms", double(s.ms));
    if (!session.log_path().isEmpty())
        result.insert("log", visible_text(shown_path(session.log_path())));
    if (!session.error().isEmpty())
        result.insert("error", session.error());
    if (!opt.json)
        put_line(QStringLiteral("Summary: %1 dumped, %2 repeats, %3 failed, %4 KB in %5 s")
                     .arg(s.dumped)
                     .arg(s.repeats)
                     .arg(s.failed)
                     .arg(s.bytes / 1024)
                     .arg(double(s.ms) / 1000.0, 0, 'f', 1));
    // Whatever came after the session's end (a Ctrl-C after the last dump)
    // leaves the status it earned.
    if (!session.error().isEmpty() || s.failed > 0)
        return EXIT_FAILED;
    return EXIT_OK;
}

} // namespace cli
