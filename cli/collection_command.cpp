/*
 * Holds a folder against the catalogue and reports what it finds twice, as text lines through
 * Output and as fields of the JSON result. run_collection() scans once; the JSON rows, the printed
 * groups, the renames and the fixdat all work from that one CollectionScan. The JSON rows stand in
 * the order of scan.rows, because rename_files() goes back to a row by its index there. They enter
 * the result only after the renames, as the object takes the array as it is at that moment. The
 * rename and fixdat steps each return a bool, and the two together decide the exit status.
 */
#include "collection_command.h"

#include "collection.h"
#include "exit_status.h"
#include "file_names.h"
#include "native_path.h"
#include "options.h"
#include "output.h"
#include "rom_verify.h"
#include "visible_text.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace cli {

namespace {

// The order's file extension without its first character. Unknown is answered separately, in words
// that fit the brackets of an Unknown row's line.
QString order_text(ByteOrder order) {
    return order == ByteOrder::Unknown ? QStringLiteral("no byte order")
                                       : byte_order_extension(order).mid(1);
}

// Where an entry came from, as the line shows it: nothing for the built-in
// catalogue, the DAT's name for a DAT's.
QString source_text(const CatalogueEntry &e) {
    if (e.source == QLatin1String("built-in"))
        return QString();
    return QStringLiteral(" [%1]").arg(visible_text(e.source));
}

// The values go in through one arg() call per line, which replaces all markers in a single pass: a
// file name that itself contains "%2" is printed as it is.
QString row_line(const CollectionRow &row) {
    const QString note = collection_note_text(row);
    const QString tail = note.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(note);
    switch (row.status) {
    case CollectionStatus::Have:
        return QStringLiteral("  %1%2%3").arg(shown_path(row.name), source_text(row.entry), tail);
    case CollectionStatus::Misnamed:
        return QStringLiteral("  %1: is %2%3; its name would be %4%5")
            .arg(shown_path(row.name), visible_text(row.entry.name), source_text(row.entry),
                 visible_text(row.suggested_name), tail);
    case CollectionStatus::Unknown:
        // The brackets are already taken by size and order here, so the note follows a colon
        // instead of using tail.
        return QStringLiteral("  %1 (%2, %3)%4")
            .arg(shown_path(row.name), size_text(row.size), order_text(row.order),
                 note.isEmpty() ? QString() : QStringLiteral(": ") + note);
    // No file stands behind a missing row, so the line is built from the catalogue entry's name.
    case CollectionStatus::Missing:
        return QStringLiteral("  %1 (%2)%3")
            .arg(visible_text(row.entry.name), size_text(row.size), source_text(row.entry));
    }
    return QString();
}

// Optional keys are left out when they have no value, so a reader must test for them; status and
// size are in every row. Names go in raw, without the visible_text() of the printed lines.
QJsonObject row_json(const CollectionRow &row) {
    QJsonObject o;
    o.insert("status", collection_status_name(row.status));
    if (!row.name.isEmpty())
        o.insert("name", row.name);
    if (row.in_archive)
        o.insert("in_archive", true);
    if (row.has_entry) {
        o.insert("entry", row.entry.name);
        o.insert("source", row.entry.source);
    }
    if (!row.suggested_name.isEmpty())
        o.insert("suggested_name", row.suggested_name);
    // A JSON number is a double, exact for sizes up to 2^53 bytes.
    o.insert("size", double(row.size));
    if (row.order != ByteOrder::Unknown)
        o.insert("order", order_text(row.order));
    // The CRC-32 depends on the SHA-1 here: a row without the one shows neither.
    if (!row.sha1.isEmpty()) {
        o.insert("sha1", row.sha1);
        o.insert("crc32", row.crc32);
    }
    const QString note = collection_note_text(row);
    if (!note.isEmpty())
        o.insert("note", note);
    return o;
}

// Renames every misnamed file that can be; its line says what became of each.
// False when the system refused one.
bool rename_files(const CollectionScan &scan, Output &out, QJsonArray &rows) {
    bool all_well = true;
    // By index, not by range, because i also picks the JSON row to amend.
    for (int i = 0; i < scan.rows.size(); ++i) {
        const CollectionRow &row = scan.rows[i];
        if (row.status != CollectionStatus::Misnamed)
            continue;
        QString why;
        const RenameOutcome outcome = rename_misnamed(row, why);
        QString line, said;
        switch (outcome) {
        case RenameOutcome::Renamed:
            line = QStringLiteral("Renamed %1 to %2.");
            said = QStringLiteral("renamed");
            break;
        case RenameOutcome::Exists:
            line = QStringLiteral("Not renamed %1: a file named %2 is already there.");
            said = QStringLiteral("exists");
            break;
        case RenameOutcome::InArchive:
            line = QStringLiteral("Not renamed %1: files inside archives are never renamed.");
            said = QStringLiteral("in archive");
            break;
        // This continue goes on with the loop, not just out of the switch: the row gets no line
        // and no "rename" key.
        case RenameOutcome::NotMisnamed:
            continue;
        case RenameOutcome::Failed:
            line = QStringLiteral("Can not rename %1 to %2: %3.");
            said = QStringLiteral("failed");
            // Only a refusal by the system counts as failure; a name already taken or a file in an
            // archive is reported and leaves the exit status alone.
            all_well = false;
            break;
        }
        line = line.arg(shown_path(row.name));
        if (outcome != RenameOutcome::InArchive)
            line = line.arg(visible_text(row.suggested_name));
        if (outcome == RenameOutcome::Failed)
            line = line.arg(visible_text(why));
        out.line(line);
        // toObject() returns a copy, so the amended object has to be put back into the array.
        QJsonObject o = rows[i].toObject();
        o.insert("rename", said);
        rows[i] = o;
    }
    return all_well;
}

bool write_fixdat(const Options &opt, const CollectionScan &scan, Output &out,
                  QJsonObject &result) {
    // The last part of the absolute path names the fixdat: for /data/roms the title is "roms" and
    // the heading "Missing from roms".
    const QString folder = QFileInfo(opt.file).absoluteFilePath();
    const QString title = QFileInfo(folder).fileName();
    const QByteArray xml = fixdat_xml(
        scan.missing_entries(), QStringLiteral("Missing from %1").arg(title),
        QStringLiteral("The entries %1 lacks (%2)")
            .arg(title, scan.missing_from_dats ? QStringLiteral("of the DATs given")
                                               : QStringLiteral("of the built-in catalogue")));
    QString why;
    if (write_whole_file(opt.fixdat, xml, false, why) != WholeWrite::Written) {
        if (why.isEmpty())
            why = QStringLiteral("another job is writing to it");
        const QString line =
            QStringLiteral("Can not write the fixdat %1: %2.").arg(shown_path(opt.fixdat), why);
        out.line(line);
        result.insert("cause", line);
        return false;
    }
    // An empty list is written too, and reads "0 missing entries"; only 1 takes the singular.
    const int missing = int(scan.missing_entries().size());
    out.line((missing == 1 ? QStringLiteral("Fixdat of %1 missing entry written to %2.")
                           : QStringLiteral("Fixdat of %1 missing entries written to %2."))
                 .arg(missing)
                 .arg(shown_path(opt.fixdat)));
    result.insert("fixdat", readable_path(QFileInfo(opt.fixdat).absoluteFilePath()));
    return true;
}

} // namespace

int run_collection(const Options &opt, const Catalogue &catalogue, Output &out,
                   QJsonObject &result) {
    const CollectionScan scan = scan_collection(opt.file, catalogue);
    // Nothing has been printed, renamed or written yet when a folder that cannot be read ends the
    // command.
    if (!scan.ok) {
        const QString why = scan.error;
        print_error(QStringLiteral("molvane-cli: cannot read the folder '%1': %2")
                        .arg(visible_text(opt.file), why));
        result.insert("outcome", "bad input");
        result.insert("error", why);
        return EXIT_USAGE;
    }
    QJsonArray rows;
    for (const CollectionRow &row : scan.rows)
        rows.append(row_json(row));

    // Counted before the renames and not again after them: a file renamed below still counts as
    // misnamed in both the summary and the JSON.
    const CollectionCounts counts = scan.counts();
    out.line(QStringLiteral("Collection: %1").arg(shown_path(opt.file)));
    const struct {
        CollectionStatus status;
        const char *title;
        int count;
    } groups[] = {
        {CollectionStatus::Have, "Have", counts.have},
        {CollectionStatus::Misnamed, "Misnamed", counts.misnamed},
        {CollectionStatus::Unknown, "Unknown", counts.unknown},
        {CollectionStatus::Missing, "Missing", counts.missing},
    };
    // One pass over the rows per group keeps the scan's order inside each group; a group without
    // rows gets no heading.
    for (const auto &g : groups) {
        if (g.count == 0)
            continue;
        out.line(QStringLiteral("%1 (%2):").arg(QLatin1String(g.title)).arg(g.count));
        for (const CollectionRow &row : scan.rows)
            if (row.status == g.status)
                out.line(row_line(row));
    }
    out.line(QStringLiteral("%1 have, %2 misnamed, %3 unknown, %4 missing (entries of the %5).")
                 .arg(counts.have)
                 .arg(counts.misnamed)
                 .arg(counts.unknown)
                 .arg(counts.missing)
                 .arg(scan.missing_from_dats ? QStringLiteral("DATs given")
                                             : QStringLiteral("built-in catalogue")));
    if (scan.archives_skipped > 0)
        out.line(QStringLiteral("%1 archives were skipped: this build does not read archives.")
                     .arg(scan.archives_skipped));

    bool all_well = true;
    if (opt.rename)
        all_well = rename_files(scan, out, rows) && all_well;
    // The call stands left of && so that it runs even after a failed rename: with all_well false
    // and a fixdat written, true && false still ends in EXIT_FAILED.
    if (!opt.fixdat.isEmpty())
        all_well = write_fixdat(opt, scan, out, result) && all_well;

    QJsonObject c;
    c.insert("have", counts.have);
    c.insert("misnamed", counts.misnamed);
    c.insert("unknown", counts.unknown);
    c.insert("missing", counts.missing);
    result.insert("counts", c);
    result.insert("rows", rows);
    result.insert("missing_from", scan.missing_from_dats ? "dats" : "built-in");
    result.insert("archives_read", collection_reads_archives());
    result.insert("archives_skipped", scan.archives_skipped);
    // Unknown, misnamed or missing entries alone are no failure; only a refused rename or an
    // unwritten fixdat is.
    result.insert("outcome", all_well ? "success" : "failure");
    return all_well ? EXIT_OK : EXIT_FAILED;
}

} // namespace cli
