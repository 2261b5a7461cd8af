/*
 * Runs the emulator program as a child process that serves a mount in a temporary folder, and
 * points MOLVANE_VOLUMES at it while the object lives. The constructor does all the setup and
 * returns early on failure, leaving the cause to errorText(). unmount() ends the process and
 * judges its exit code; the destructor calls it too, then restores the environment. The trace
 * methods read the file the emulator writes, from an offset that clearTrace() moves forward.
 */
#include "devsim_fixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MOUNT_WAIT_MS = 10000;
constexpr int EXIT_WAIT_MS = 10000;

} // namespace

QString DevsimMount::program() {
#ifdef MOLVANE_DEVSIM_PATH
    return QStringLiteral(MOLVANE_DEVSIM_PATH);
#else
    return QString();
#endif
}

// An empty result means available. The build and program checks come first, so /dev/fuse is
// examined only when need_fuse is set.
QString DevsimMount::unavailableReason(bool need_fuse) {
    const QString program = DevsimMount::program();
    if (program.isEmpty())
        return QStringLiteral("molvane-devsim is not built on this system");
    if (!QFileInfo(program).isExecutable())
        return QStringLiteral("molvane-devsim is missing: ") + program;
    if (!need_fuse)
        return QString();
    // A character device, not merely a path: root passes access() on anything.
    struct stat st;
    if (::stat("/dev/fuse", &st) != 0 || !S_ISCHR(st.st_mode) ||
        ::access("/dev/fuse", R_OK | W_OK) != 0)
        return QStringLiteral(
            "/dev/fuse is missing or not accessible, so the emulator cannot mount");
    return QString();
}

bool DevsimMount::required() {
    // Unset or non-numeric text reads as 0, so "1" turns this on but "true" does not.
    return qEnvironmentVariableIntValue("MOLVANE_REQUIRE_DEVSIM") != 0;
}

DevsimMount::DevsimMount(const QStringList &options, const QString &label) {
    // Saved before the first early return, because the destructor restores the variable even after
    // a failed setup. The flag is needed since qgetenv() gives an empty value for both unset and
    // empty.
    had_volumes_ = qEnvironmentVariableIsSet("MOLVANE_VOLUMES");
    saved_volumes_ = qgetenv("MOLVANE_VOLUMES");

    const QString program = DevsimMount::program();
    const QString unavailable = unavailableReason();
    if (!unavailable.isEmpty()) {
        // Set for every unavailable reason, including an absent program, and not just for
        // /dev/fuse.
        fuse_missing_ = true;
        error_ = unavailable;
        return;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("cannot create a temporary folder: ") + dir_.errorString();
        return;
    }
    mount_point_ = dir_.filePath(QStringLiteral("mnt"));
    trace_path_ = dir_.filePath(QStringLiteral("trace.jsonl"));
    stderr_path_ = dir_.filePath(QStringLiteral("devsim.err"));
    if (!QDir().mkpath(mount_point_)) {
        error_ = QStringLiteral("cannot create ") + mount_point_;
        return;
    }

    QStringList arguments{QStringLiteral("--label"), label};
    arguments << options << QStringLiteral("--trace") << trace_path_ << mount_point_;
    process_.setProgram(program);
    process_.setArguments(arguments);
    // Files, not pipes: nobody has to keep reading them while the test runs.
    process_.setStandardOutputFile(dir_.filePath(QStringLiteral("devsim.out")));
    process_.setStandardErrorFile(stderr_path_);
    process_.start();
    if (!process_.waitForStarted(MOUNT_WAIT_MS)) {
        error_ = QStringLiteral("cannot start ") + program + QStringLiteral(": ") +
                 process_.errorString();
        return;
    }
    running_ = true;

    // The folder itself exists before the mount does, so readiness is judged by a file inside it.
    const QString probe = path(QStringLiteral("VARDELIN.DMP"));
    QDeadlineTimer deadline(MOUNT_WAIT_MS);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(probe)) {
            mounted_ = true;
            break;
        }
        // Doubles as the 20 ms pause between probes, and ends the wait early if the emulator
        // exits. error_ then stays empty and errorText() returns just what the emulator wrote to
        // stderr.
        if (process_.waitForFinished(20)) {
            running_ = false;
            exit_code_ = process_.exitCode();
            break;
        }
    }
    if (!mounted_) {
        if (running_) {
            error_ = QStringLiteral("no answer from the mount within 10 s");
            unmount();
        }
        return;
    }
    // Set only once the mount answers, in the form label=folder, for example CARD=/tmp/x/mnt.
    qputenv("MOLVANE_VOLUMES", (label + QLatin1Char('=') + mount_point_).toUtf8());
}

DevsimMount::~DevsimMount() {
    unmount();
    if (had_volumes_)
        qputenv("MOLVANE_VOLUMES", saved_volumes_);
    else
        qunsetenv("MOLVANE_VOLUMES");
}

QString DevsimMount::errorText() const {
    QString text = error_;
    QFile err(stderr_path_);
    if (!stderr_path_.isEmpty() && err.open(QIODevice::ReadOnly)) {
        const QString emulator = QString::fromLocal8Bit(err.readAll()).trimmed();
        if (!emulator.isEmpty())
            text = text.isEmpty() ? emulator : text + QStringLiteral(": ") + emulator;
    }
    return text;
}

// Later calls skip the shutdown and return the same verdict, so a test may call this before the
// destructor does.
bool DevsimMount::unmount() {
    if (running_) {
        // After detach() the emulator ends by itself once the last file on the
        // detached mount is closed; a SIGTERM that arrived while it was
        // already on its way out would kill it instead.
        if (detached_ && process_.state() != QProcess::NotRunning)
            process_.waitForFinished(EXIT_WAIT_MS);
        // SIGTERM makes the emulator leave its loop, unmount and save.
        if (process_.state() != QProcess::NotRunning)
            process_.terminate();
        // Each step is harsher: SIGTERM, then a lazy unmount, then a kill, with up to 10 s of
        // waiting after each.
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(EXIT_WAIT_MS)) {
            QProcess::execute(QStringLiteral("fusermount3"),
                              {QStringLiteral("-u"), QStringLiteral("-z"), mount_point_});
            if (!process_.waitForFinished(EXIT_WAIT_MS)) {
                process_.kill();
                process_.waitForFinished(EXIT_WAIT_MS);
            }
        }
        running_ = false;
        mounted_ = false;
        // A crash or kill counts as -1, since exitCode() is meaningful only after a normal exit.
        exit_code_ = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        if (exit_code_ != 0)
            qWarning("molvane-devsim exited with %d: %s", exit_code_, qPrintable(errorText()));
    }
    return exit_code_ == 0;
}

// Detaches the mount lazily, so files already open keep working. running_ stays set, leaving
// unmount() to wait for the process and collect its exit code.
bool DevsimMount::detach() {
    if (!mounted_)
        return false;
    detached_ = true;
    return QProcess::execute(QStringLiteral("fusermount3"),
                             {QStringLiteral("-u"), QStringLiteral("-z"), mount_point_}) == 0;
}

QVector<QJsonObject> DevsimMount::trace() const {
    QVector<QJsonObject> lines;
    QFile file(trace_path_);
    if (trace_path_.isEmpty() || !file.open(QIODevice::ReadOnly))
        return lines;
    file.seek(trace_from_);
    QByteArray text = file.readAll();
    // With no newline at all, lastIndexOf() gives -1 and the text is cut to length 0.
    text.truncate(text.lastIndexOf('\n') + 1); // a line still being written is not an event yet
    const QList<QByteArray> raw = text.split('\n');
    for (const QByteArray &line : raw) {
        if (line.trimmed().isEmpty())
            continue;
        lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

QVector<QJsonObject> DevsimMount::commands() const {
    QVector<QJsonObject> out;
    for (const QJsonObject &line : trace())
        if (line.value(QStringLiteral("ev")).toString() == QLatin1String("cmd"))
            out.append(line);
    return out;
}

void DevsimMount::clearTrace() {
    // Only the read offset moves; the file is left intact because the emulator may still be
    // writing to it.
    trace_from_ = QFileInfo(trace_path_).size();
}
