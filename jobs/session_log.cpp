/*
 * Turns a dump session's row into a CSV line and appends it to the log file. session_log_columns
 * and session_log_fields are matched by position alone, so a column added, moved or removed in one
 * must change in the other. SessionLog sends both open() and append() through write(), which opens
 * and closes the file on each call; open() goes first because it puts the header in.
 */
#include "session_log.h"

#include "dump_session.h"

#include "native_path.h"
#include "visible_text.h"

#include <QFile>
#include <QFileInfo>

QString csv_field(const QString &text) {
    const bool quoted = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                        text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
    if (!quoted)
        return text;
    // Doubling comes before the outer quotes are added, or those would be doubled too: a"b becomes
    // "a""b".
    QString doubled = text;
    doubled.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QString csv_line(const QStringList &fields) {
    QStringList out;
    out.reserve(fields.size());
    for (const QString &f : fields)
        out << csv_field(f);
    return out.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

QStringList session_log_columns() {
    return {
        QStringLiteral("date"),      QStringLiteral("file"),     QStringLiteral("title"),
        QStringLiteral("serial"),    QStringLiteral("size"),     QStringLiteral("crc32"),
        QStringLiteral("md5"),       QStringLiteral("sha1"),     QStringLiteral("sha256"),
        QStringLiteral("verdict"),   QStringLiteral("proof"),    QStringLiteral("unstable_chunks"),
        QStringLiteral("interface"), QStringLiteral("firmware"), QStringLiteral("program")};
}

// A size of zero or less gives an empty field, while zero unstable chunks is written as 0.
QStringList session_log_fields(const SessionRow &row) {
    // The file by its name alone: the log lies in the folder with it.
    const QString file = row.file.isEmpty() ? QString() : QFileInfo(row.file).fileName();
    return {row.finished.toUTC().toString(Qt::ISODate),
            visible_text(file),
            visible_text(row.title),
            visible_text(row.serial),
            row.size > 0 ? QString::number(row.size) : QString(),
            row.hashes.crc32,
            row.hashes.md5,
            row.hashes.sha1,
            row.hashes.sha256,
            row.verdict,
            proof_name(row.proof),
            QString::number(row.unstable_chunks),
            visible_text(readable_path(row.result.device_drive)),
            visible_text(row.result.device_name),
            QStringLiteral("Molvane %1").arg(QStringLiteral(MOLVANE_VERSION))};
}

bool SessionLog::open(QString &error) {
    // An empty line in append mode tests that the file can be opened for writing and leaves its
    // contents alone.
    if (QFileInfo::exists(path_))
        return write(QString(), false, error);
    return write(csv_line(session_log_columns()), true, error);
}

bool SessionLog::append(const QStringList &fields, QString &error) {
    return write(csv_line(fields), false, error);
}

bool SessionLog::write(const QString &line, bool create, QString &error) {
    // Opened for each line: a log deleted or replaced mid-session is made
    // again rather than written through a handle to a file nobody sees.
    QFile file(path_);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
    // NewOnly makes the open fail if the file appeared after open() looked for it, so no header
    // lands in the middle of an existing log.
    if (create)
        mode |= QIODevice::NewOnly;
    if (!file.open(mode)) {
        error = file.errorString();
        return false;
    }
    const QByteArray bytes = line.toUtf8();
    // A short write counts as a failure, and the flush brings out errors that buffering would hold
    // back.
    if (!bytes.isEmpty() && (file.write(bytes) != bytes.size() || !file.flush())) {
        error = file.errorString();
        return false;
    }
    file.close();
    // close() returns nothing, so a failure in it shows only through error().
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}
