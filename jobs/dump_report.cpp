#include "dump_report.h"

#include "destination.h"
#include "device.h"
#include "device_file.h"
#include "dump_facts.h"
#include "file_names.h"
#include "native_path.h"
#include "visible_text.h"
#include "volumes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// The report's first line: it tells a report of this program's from any
// other file, which a report beside a dump may never replace.
const char REPORT_TITLE[] = "Molvane dump report";
// How many numbered names a report beside a dump tries.
constexpr int MAX_COPIES = 999;

QString field(const QString &label, const QString &value) {
    return QStringLiteral("%1 %2").arg(label + QLatin1Char(':'), -18).arg(value);
}

// A fact's lines: a field's "Label: value", a group's fields in turn, and a
// list's items indented under it (depth 0 is a field, each list deeper).
void fact_lines(const Fact &fact, int depth, QStringList &out) {
    const QString indent(2 * depth, QLatin1Char(' '));
    if (depth == 0) {
        if (fact.label.isEmpty()) {
            // A group whose fields are fields of the report's own.
            if (fact.kind == Fact::Kind::Group)
                for (const Fact &f : fact.items)
                    fact_lines(f, 0, out);
            return;
        }
        out << field(fact.label, fact.shown);
    } else if (!fact.shown.isEmpty()) {
        out << indent + fact.shown;
    }
    if (fact.kind == Fact::Kind::List) {
        for (const Fact &item : fact.items)
            fact_lines(item, depth + 1, out);
        if (!fact.more.isEmpty())
            out << indent + QStringLiteral("  ") + fact.more;
    } else if (depth > 0 && fact.kind == Fact::Kind::Group) {
        // An item's own lists go under its line.
        for (const Fact &f : fact.items)
            if (f.kind == Fact::Kind::List)
                fact_lines(f, depth, out);
    }
}

// Whether the file at path is a report of this program's.
bool is_own_report(const QString &path) {
    QFile f;
    if (!open_image_file(f, path))
        return false;
    // Reading at most 64 bytes keeps this cheap on a huge file without line breaks. The whole
    // trimmed line has to equal the title, so a line that merely starts with it does not count.
    return f.readLine(64).trimmed() == QByteArray(REPORT_TITLE);
}

} // namespace

QString report_refusal(const QString &path, const QString &device_drive) {
    const FileKind kind = file_kind(native_path(path).constData(), true);
    if (kind == FileKind::Directory)
        return QCoreApplication::translate("DumpReport", "it is a folder");
    if (kind == FileKind::Other)
        return QCoreApplication::translate("DumpReport", "it is not a regular file");
    const QString folder = QFileInfo(path).absolutePath();
    if (file_kind(native_path(folder).constData(), true) != FileKind::Directory)
        return QCoreApplication::translate("DumpReport", "its folder does not exist");
    // A file on the device's drive is sent to it, or lost when it answers.
    if (!device_drive.isEmpty() &&
        same_volume(native_path(folder).toStdString(), native_path(device_drive).toStdString()))
        return QCoreApplication::translate("DumpReport", "it is on the device's own drive");
    return QString();
}

namespace {

QString write_problem(WholeWrite result, const QString &why) {
    switch (result) {
    case WholeWrite::Written:
    // Taken gives no text here because the numbering loop handles it before calling, by moving on
    // to the next name.
    case WholeWrite::Taken:
        break;
    case WholeWrite::Busy:
        return QCoreApplication::translate("DumpReport", "another job is writing to it");
    case WholeWrite::PartialReplaced:
        return QCoreApplication::translate("DumpReport",
                                           "its .partial file was replaced while it was written");
    case WholeWrite::Failed:
        return why;
    }
    return QString();
}

} // namespace

QString dump_report_text(const JobResult &job) {
    QStringList out;
    out << QLatin1String(REPORT_TITLE);
    for (const FactBlock &block : dump_facts(job)) {
        out << QString();
        for (const Fact &f : block)
            fact_lines(f, 0, out);
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString report_path_beside(const QString &dump_file) {
    const QFileInfo info(dump_file);
    static const QStringList rom_suffixes = {QStringLiteral("z64"), QStringLiteral("v64"),
                                             QStringLiteral("n64"), QStringLiteral("bin"),
                                             QStringLiteral("rom")};
    // Only a known ROM suffix, in any letter case, is dropped. "Game.Z64" gives "Game.txt", but
    // "Game v1.1" keeps its full name and gives "Game v1.1.txt" instead of losing the ".1".
    const QString stem =
        rom_suffixes.contains(info.suffix().toLower()) ? info.completeBaseName() : info.fileName();
    return QDir(info.path()).filePath(stem + QStringLiteral(".txt"));
}

void write_dump_report(JobResult &job, const QString &explicit_path) {
    DumpReport &r = job.dump.report;
    const QByteArray text = dump_report_text(job).toUtf8();
    QString why;
    if (!explicit_path.isEmpty()) {
        r.error = report_refusal(explicit_path, job.device_drive);
        // Whatever the name, never over the dump it describes.
        if (r.error.isEmpty() && same_file(native_path(explicit_path).toStdString(),
                                           native_path(job.dump.file).toStdString()))
            r.error = QCoreApplication::translate("DumpReport", "it is the dump itself");
        if (r.error.isEmpty())
            r.error = write_problem(write_whole_file(explicit_path, text, false, why), why);
        if (r.error.isEmpty())
            r.path = explicit_path;
        return;
    }
    const QString first = report_path_beside(job.dump.file);
    const QString stem = QFileInfo(first).completeBaseName();
    const QDir folder = QFileInfo(first).dir();
    for (int copy = 1; copy <= MAX_COPIES; ++copy) {
        const QString path = folder.filePath(numbered_name(stem, copy, QStringLiteral(".txt")));
        const FileKind kind = file_kind(native_path(path).constData(), false);
        const bool own = kind == FileKind::Regular && is_own_report(path);
        if (kind != FileKind::Missing && !own)
            continue;
        if (copy == 1) {
            r.error = report_refusal(path, job.device_drive);
            if (!r.error.isEmpty())
                return;
        }
        const WholeWrite result = write_whole_file(path, text, !own, why);
        if (result == WholeWrite::Taken)
            continue;
        r.error = write_problem(result, why);
        if (r.error.isEmpty())
            r.path = path;
        return;
    }
    r.error = QCoreApplication::translate("DumpReport", "every name up to \"%1\" is taken")
                  .arg(numbered_name(stem, MAX_COPIES, QStringLiteral(".txt")));
}
