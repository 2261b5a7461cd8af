// Where molvane-cli's lines go: the log as text on standard output, or, with
// --json, one object at the end that carries every line.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace cli {

// One line on standard error, in the user's language.
void print_error(const QString &text);

// Standard output carries the log (or, with --json, only the final object);
// the firmware lines of discovery go to standard error in JSON mode.
class Output {
public:
    explicit Output(bool json);
    void line(const QString &text);
    // "FW:<name>" for one interface discovery read (name: its bytes, one per
    // character, as the runner gives them), control characters written out.
    void firmware(const QString &name);
    void rule();
    void finish(const QJsonObject &result);

private:
    void flush();

    bool json_;
    bool stdout_lost_ = false;
    QStringList lines_;
};

} // namespace cli
