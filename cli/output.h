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
    // From here on, with --json, every object is one line of its own (a
    // watch prints one per round and its summary last), and finish() too
    // prints its object on one line.
    void use_json_lines() { json_lines_ = true; }
    // Keeps every line to itself (lines() has them) and prints nothing, not
    // even the firmware lines or the final object: a watch's rounds, which
    // the watch sums up in a line of its own.
    void keep_quiet() { quiet_ = true; }
    const QStringList &lines() const { return lines_; }
    // One object on a line of its own, at once (with --json only).
    void json_line(const QJsonObject &object);

private:
    void flush();

    bool json_;
    bool json_lines_ = false;
    bool quiet_ = false;
    bool stdout_lost_ = false;
    QStringList lines_;
};

} // namespace cli
