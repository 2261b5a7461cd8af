// What the job tests share: a recorder of a worker's signals, a translator
// that marks every text of one context, and a guard that restores an
// environment variable.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTranslator>

#include <functional>
#include <mutex>

// Every signal of one job in the order emitted: "line:<text>",
// "progress:<ile>/<max>", "ended:<err>". The connections are direct, so the
// hook runs on the worker right inside the signal (before the job goes on)
// and can press Stop or change a file at an exact point of the job.
struct JobEvents {
    QStringList events;
    QStringList lines;    // the shown texts alone
    QStringList progress; // "ile/max" alone
    int result = -1;      // ended(succeeded) as 1 or 0; -2 when the job did not end in time
    int ends = 0;         // how many ended signals came (exactly one per job)
};

template <typename Job>
JobEvents record_job(Job &job, int timeout_ms,
                     const std::function<void(Job &, const QString &)> &hook = {}) {
    JobEvents log;
    // The worker fills log and the test reads it after wait(). wait() orders
    // the two, but inside a Qt the thread sanitizer does not see; the lock,
    // taken last on the worker when the thread finishes, states the hand-off
    // where it can see it.
    std::recursive_mutex mutex; // a hook may make the job emit again
    auto record = [&](const QString &event) {
        log.events << event;
        if (hook)
            hook(job, event);
    };
    const QMetaObject::Connection connections[] = {
        QObject::connect(
            &job, &Job::line, &job,
            [&](const QString &line) {
                const std::lock_guard<std::recursive_mutex> lock(mutex);
                log.lines << line;
                record(QStringLiteral("line:") + line);
            },
            Qt::DirectConnection),
        QObject::connect(
            &job, &Job::progress, &job,
            [&](int, qint64 done, qint64 total) {
                const std::lock_guard<std::recursive_mutex> lock(mutex);
                const QString p = QString::number(done) + QLatin1Char('/') + QString::number(total);
                log.progress << p;
                record(QStringLiteral("progress:") + p);
            },
            Qt::DirectConnection),
        QObject::connect(
            &job, &Job::ended, &job,
            [&](bool succeeded) {
                const std::lock_guard<std::recursive_mutex> lock(mutex);
                log.result = succeeded ? 1 : 0;
                ++log.ends;
                record(QStringLiteral("ended:") + QString::number(log.result));
            },
            Qt::DirectConnection),
        // Emitted on the worker after run() returned: taking the lock there
        // orders everything the job did before the test's own lock below.
        QObject::connect(
            &job, &QThread::finished, &job,
            [&]() { const std::lock_guard<std::recursive_mutex> lock(mutex); },
            Qt::DirectConnection),
    };
    job.start();
    if (!job.wait(timeout_ms)) {
        // Never leave a running thread behind: the test fails on the result.
        job.canceled();
        job.wait();
        const std::lock_guard<std::recursive_mutex> lock(mutex);
        log.result = -2;
        log.events << QStringLiteral("<job did not end>");
    }
    for (const QMetaObject::Connection &c : connections)
        QObject::disconnect(c);
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    return log;
}

// Marks every text of one translation context, so a test sees which parts of
// a line went through the translation and which were added as they stand.
class MarkingTranslator : public QTranslator {
public:
    explicit MarkingTranslator(const char *context) : context_(context) {}
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char * = nullptr,
                      int = -1) const override {
        if (qstrcmp(context, context_) != 0)
            return QString();
        return QStringLiteral("[") + QString::fromUtf8(source) + QStringLiteral("]");
    }

private:
    const char *context_;
};

// Sets (or, with a null value, removes) an environment variable and restores
// it on scope exit, even when the test fails half-way.
class EnvGuard {
public:
    explicit EnvGuard(const char *name, const QByteArray &value = QByteArray())
        : name_(name), had_(qEnvironmentVariableIsSet(name)), value_(qgetenv(name)) {
        if (!value.isNull())
            qputenv(name_, value);
    }
    ~EnvGuard() {
        if (had_)
            qputenv(name_, value_);
        else
            qunsetenv(name_);
    }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

private:
    const char *name_;
    bool had_;
    QByteArray value_;
};
