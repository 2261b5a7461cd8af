// Two dumps at once from one process, each on its own interface, against
// each of them alone: whether one job core slows another down. Every dump
// reads once, with no checks and no report, as the throughput rows do.
//
// usage: two_dumps OUT_DIR DRIVE_A DRIVE_B     (MOLVANE_VOLUMES naming both)
// prints: seconds of A alone, B alone, then A and B run together
#include "job_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

DumpRequest plain_dump(const QString &path, const QString &drive) {
    DumpRequest request;
    request.path = path;
    request.device = drive;
    request.passes = 1;
    request.checks = false;
    request.report = false;
    return request;
}

// Runs a dump on each drive at once, one runner each; their seconds, or
// empty when one failed.
std::vector<double> dumps(const QString &out_dir, const QStringList &drives) {
    std::vector<std::unique_ptr<JobRunner>> runners;
    std::vector<double> seconds(size_t(drives.size()), -1);
    QElapsedTimer clock;
    int running = drives.size();
    bool failed = false;
    for (int i = 0; i < drives.size(); ++i) {
        runners.push_back(std::make_unique<JobRunner>());
        QObject::connect(runners.back().get(), &JobRunner::finished, runners.back().get(),
                         [&, i](JobKind, const JobResult &result) {
                             seconds[size_t(i)] = double(clock.nsecsElapsed()) / 1e9;
                             failed = failed || !result.succeeded();
                             if (!result.succeeded())
                                 std::fprintf(stderr, "two_dumps: %s\n", qPrintable(result.cause));
                             if (--running == 0)
                                 QCoreApplication::quit();
                         });
    }
    clock.start();
    for (int i = 0; i < drives.size(); ++i) {
        const QString out = QDir(out_dir).filePath(QStringLiteral("dump%1.z64").arg(i));
        QFile::remove(out);
        runners[size_t(i)]->start_dump(plain_dump(out, drives[i]));
    }
    QCoreApplication::exec();
    return failed ? std::vector<double>() : seconds;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: two_dumps OUT_DIR DRIVE_A DRIVE_B\n");
        return 2;
    }
    const QString out_dir = QString::fromLocal8Bit(argv[1]);
    const QString a = QString::fromLocal8Bit(argv[2]);
    const QString b = QString::fromLocal8Bit(argv[3]);
    const std::vector<double> alone_a = dumps(out_dir, {a});
    const std::vector<double> alone_b = dumps(out_dir, {b});
    const std::vector<double> together = dumps(out_dir, {a, b});
    if (alone_a.empty() || alone_b.empty() || together.empty())
        return 1;
    std::printf("%.6f %.6f %.6f %.6f\n", alone_a[0], alone_b[0], together[0], together[1]);
    return 0;
}
