// Runs the molvane-cli under test (MOLVANE_CLI_PATH) and collects what it says.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

extern char **environ;
#endif

namespace cli_test {

constexpr int CHUNK = 0x20000; // one transfer chunk

struct Run {
    int exit_code = -1;
    QString out;
    QString err;
};

inline Run run_cli(const QStringList &args, int timeout_ms = 120000,
                   const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral(MOLVANE_CLI_PATH));
    p.setArguments(args);
    p.start();
    Run r;
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    // On Windows the C runtime writes text with CR LF line ends; the lines
    // compared here are the same either way.
    r.out = QString::fromUtf8(p.readAllStandardOutput())
                .replace(QLatin1String("\r\n"), QLatin1String("\n"));
    r.err = QString::fromUtf8(p.readAllStandardError())
                .replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return r;
}

inline QStringList job_lines(const QString &out) {
    QStringList lines;
    for (const QString &l : out.split('\n', Qt::SkipEmptyParts))
        if (!l.startsWith("FW:"))
            lines << l;
    return lines;
}

#ifndef _WIN32
// The environment of this process with the entries of extra put over it.
inline QByteArrayList environment_with(const QByteArrayList &extra) {
    QByteArrayList env = extra;
    for (char **e = environ; *e != nullptr; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        if (std::none_of(extra.begin(), extra.end(),
                         [&](const QByteArray &x) { return x.startsWith(name); }))
            env << entry;
    }
    return env;
}

// Starts argv[0] (a path) with these argument bytes (QProcess would pass them
// through a QString) and standard output and error on out_fd and err_fd.
// The pid, or -1.
inline pid_t spawn_program(QByteArrayList argv_bytes, QByteArrayList env, int out_fd, int err_fd) {
    std::vector<char *> argv, envp;
    for (QByteArray &a : argv_bytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// The molvane-cli under test, as spawn_program.
inline pid_t spawn_cli(QByteArrayList args, const QByteArrayList &env, int out_fd, int err_fd) {
    args.prepend(QByteArray(MOLVANE_CLI_PATH));
    return spawn_program(args, env, out_fd, err_fd);
}

// The wait status of pid once it ends, or -1 (and the process killed) after
// timeout_ms. Events are processed meanwhile.
inline int wait_for(pid_t pid, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (t.elapsed() > timeout_ms) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        QTest::qWait(20);
    }
    return status;
}

// Reads fd to its end.
inline QByteArray read_all(int fd) {
    QByteArray all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, int(n));
    return all;
}
#endif

} // namespace cli_test
