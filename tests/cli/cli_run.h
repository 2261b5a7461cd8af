// Runs the molvane-cli under test (MOLVANE_CLI_PATH) and collects what it says.
#pragma once

#include <QProcess>
#include <QStringList>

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

} // namespace cli_test
