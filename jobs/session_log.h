// A dump session's log: a CSV file in the collection folder with one line
// per cartridge, which a spreadsheet or a database import reads as it is.
// Lines are only ever appended (one write each, flushed at once), so a
// session cut short keeps every line it wrote, and a log several sessions
// wrote stays one table: the header line is written only when the file is
// made.
#pragma once

#include <QString>
#include <QStringList>

struct SessionRow;

// One field as RFC 4180 wants it: quoted, with its quotes doubled, when it
// holds a comma, a quote or a line break (or begins or ends with a space).
QString csv_field(const QString &text);
// The fields as one line, ending in CR LF.
QString csv_line(const QStringList &fields);

// The log's columns, and a row's fields under them.
QStringList session_log_columns();
QStringList session_log_fields(const SessionRow &row);

class SessionLog {
public:
    explicit SessionLog(QString path) : path_(std::move(path)) {}

    QString path() const { return path_; }
    // Makes the file with its header line, or checks that an existing one
    // can be appended to; false with the system's words in error.
    bool open(QString &error);
    // Appends one line; false with the system's words in error (nothing, or
    // at worst a torn last line, was written).
    bool append(const QStringList &fields, QString &error);

private:
    bool write(const QString &line, bool create, QString &error);

    const QString path_;
};
