// Mounts molvane-devsim for one test: a fresh temporary folder, a trace
// file beside it, MOLVANE_VOLUMES pointing at it, and an unmount that
// happens even when the test fails.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

#include <atomic>

class DevsimMount {
public:
    // options: molvane-devsim options (e.g. {"--rom", path} or {"--flash", "--chip-id",
    // "0x227E0001"}). Mounts in a fresh temporary folder, waits (10 s at most) until it answers,
    // sets MOLVANE_VOLUMES="<label>=<mountpoint>", and traces into a temporary file.
    explicit DevsimMount(const QStringList &options,
                         const QString &label = QStringLiteral("N64SIM"));
    ~DevsimMount(); // unmounts (even when the test failed) and restores MOLVANE_VOLUMES
    DevsimMount(const DevsimMount &) = delete;

    // The emulator executable, or empty when it was not built.
    static QString program();
    // Why the emulator cannot run here (not built, or, when need_fuse, no
    // usable /dev/fuse); empty when it can.
    static QString unavailableReason(bool need_fuse = true);
    // MOLVANE_REQUIRE_DEVSIM=1 (scripts/test sets it): an emulator that cannot
    // run fails the test instead of skipping it.
    static bool required();
    DevsimMount &operator=(const DevsimMount &) = delete;

    bool isMounted() const { return mounted_; }
    // true -> DEVSIM_UNAVAILABLE(errorText())
    bool fuseMissing() const { return fuse_missing_; }
    QString errorText() const; // why it is not mounted (the emulator's stderr)
    QString mountPoint() const { return mount_point_; }
    QString path(const QString &file) const { return mount_point_ + QLatin1Char('/') + file; }
    QString tracePath() const { return trace_path_; }
    QString workDir() const {
        return dir_.path();
    } // a temporary folder outside the mount, for test files

    QVector<QJsonObject> trace() const;    // every trace line since the last clearTrace()
    QVector<QJsonObject> commands() const; // only the {"ev":"cmd"} lines
    void clearTrace();
    // Stops the emulator and waits for it to exit, so --save FILE is written.
    // True when it exited normally with status 0. Copes with an emulator that
    // has already gone (after detach()).
    bool unmount();
    // Takes the mount away as a pulled drive does, while a job may be using it:
    // a lazy unmount (fusermount3 -uz) that leaves the bare mount folder. The
    // emulator goes on serving the files that are still open and exits once
    // the last is closed. True when fusermount3 succeeded.
    bool detach();
    int exitCode() const { return exit_code_; }
    // The emulator's process, for a test that stops it answering (SIGSTOP).
    qint64 processId() const { return process_.processId(); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString mount_point_;
    QString trace_path_;
    QString stderr_path_;
    QString error_;
    qint64 trace_from_ = 0;
    bool mounted_ = false;
    bool fuse_missing_ = false;
    bool running_ = false;
    std::atomic<bool> detached_{false}; // detach() may run on a job's thread
    int exit_code_ = -1;
    QByteArray saved_volumes_;
    bool had_volumes_ = false;
};

// In a test function, when the emulator cannot run here: a skip that names
// the reason in a developer's run, a failure under MOLVANE_REQUIRE_DEVSIM=1, so
// a machine without FUSE cannot pass the suite by skipping its device tests.
#define DEVSIM_UNAVAILABLE(reason)                                                                 \
    do {                                                                                           \
        const QString devsim_reason_ = (reason);                                                   \
        if (DevsimMount::required())                                                               \
            QFAIL(qPrintable(QStringLiteral("MOLVANE_REQUIRE_DEVSIM is set: ") + devsim_reason_)); \
        QSKIP(qPrintable(devsim_reason_ +                                                          \
                         QStringLiteral(" (MOLVANE_REQUIRE_DEVSIM=1 makes this a failure)")));     \
    } while (false)

// In a test function: DEVSIM_UNAVAILABLE when the emulator cannot run, QFAILs
// when the mount fails, otherwise leaves a mounted DevsimMount called name.
#define DEVSIM_MOUNT(name, ...)                                                                    \
    DevsimMount name(__VA_ARGS__);                                                                 \
    do {                                                                                           \
        if (name.fuseMissing())                                                                    \
            DEVSIM_UNAVAILABLE(name.errorText());                                                  \
        if (!name.isMounted())                                                                     \
            QFAIL(                                                                                 \
                qPrintable(QStringLiteral("molvane-devsim did not mount: ") + name.errorText()));  \
    } while (false)
