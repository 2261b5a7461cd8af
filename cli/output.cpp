#include "output.h"

#include "device.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <string>

namespace cli {

namespace {

const char *const RULE = "----------------------------------------";

} // namespace

void print_error(const QString &text) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

Output::Output(bool json) : json_(json) {}

void Output::firmware(const QString &name) {
    const QByteArray bytes = name.toLatin1();
    if (quiet_)
        return;
    const std::string text = firmware_line(std::string(bytes.constData(), size_t(bytes.size())));
    if (json_) {
        // Standard output holds the JSON object alone.
        std::fputs((text + '\n').c_str(), stderr);
        std::fflush(stderr);
        return;
    }
    std::fputs((text + '\n').c_str(), stdout);
    flush();
}

void Output::line(const QString &text) {
    lines_.append(text);
    if (json_ || quiet_)
        return;
    QString shown = text;
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    std::fputs(shown.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    flush();
}

void Output::rule() {
    if (!json_ && !quiet_) {
        std::puts(RULE);
        flush();
    }
    lines_.append(QStringLiteral("<hr>"));
}

void Output::finish(const QJsonObject &result) {
    if (!json_ || quiet_)
        return;
    QJsonObject out = result;
    out.insert(QStringLiteral("lines"), QJsonArray::fromStringList(lines_));
    if (json_lines_) {
        json_line(out);
        return;
    }
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Indented).constData(), stdout);
    flush();
}

void Output::json_line(const QJsonObject &object) {
    if (!json_)
        return;
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    flush();
}

// Standard output may be a pipe whose reader has gone (`| head`): the writes
// fail from then on, which is said once, and the job goes on, as a flash
// stopped half-way would leave a half-programmed cartridge.
void Output::flush() {
    if (std::fflush(stdout) == 0 || stdout_lost_)
        return;
    stdout_lost_ = true;
    print_error(QCoreApplication::translate(
        "Cli", "molvane-cli: standard output is closed; the job goes on, its lines are lost"));
}

} // namespace cli
