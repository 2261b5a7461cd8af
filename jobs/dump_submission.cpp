/*
 * Builds the submission XML for a finished dump and writes it to disk. write_submission is the
 * entry that does both: it refuses a dump submission_possible turns down, has submission_xml put
 * the whole document together in memory, then hands the bytes to one of two paths, a folder or a
 * file named by the caller. A folder gets the first free numbered name and loses nothing, while a
 * named file is replaced. Failures travel back as the returned text, so an empty string means the
 * file was written.
 */
#include "dump_submission.h"

#include "cart_info.h"
#include "destination.h"
#include "device_file.h"
#include "dump_report.h"
#include "file_names.h"
#include "header_fields.h"
#include "n64_image.h"
#include "native_path.h"
#include "visible_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QXmlStreamWriter>

namespace {

// How many numbered names a submission in a folder tries.
constexpr int MAX_COPIES = 999;

// The size test comes first because match_first_bytes reads through a raw pointer and
// submission_xml then indexes fixed offsets. The header must be in Z64 order, whatever order the
// dump's file has, or the text fields would come out with their bytes swapped.
bool header_readable(const QByteArray &h) {
    return h.size() >= CART_HEADER_SIZE &&
           match_first_bytes(reinterpret_cast<const uint8_t *>(h.constData()), FIRST_WORD_SIZE) ==
               ByteOrder::Z64;
}

// The order's name as submissions spell a file's format.
QString format_name(ByteOrder order) {
    switch (order) {
    case ByteOrder::Z64:
        return QStringLiteral("BigEndian");
    case ByteOrder::V64:
        return QStringLiteral("ByteSwapped");
    case ByteOrder::N64:
        return QStringLiteral("LittleEndian");
    case ByteOrder::Unknown:
        break;
    }
    // Unknown ends here: the format attribute is still written, but empty.
    return QString();
}

QString proof_note(DumpProof proof) {
    switch (proof) {
    case DumpProof::Catalogue:
        return QStringLiteral("Proven by a catalogued dump's SHA-1");
    case DumpProof::SecondRead:
        return QStringLiteral("Proven by a second read of the cartridge");
    case DumpProof::Repaired:
        return QStringLiteral("Not proven: repaired, unstable chunks decided bit by bit by "
                              "majority");
    case DumpProof::None:
        break;
    }
    return QStringLiteral("Not proven: read once");
}

} // namespace

// Only SHA-1 and SHA-256 are required of the hashes; a missing CRC-32 or MD5 does not stop a
// submission and leaves its attribute empty.
bool submission_possible(const JobResult &job) {
    const DumpReport &r = job.dump.report;
    return !job.dump.file.isEmpty() && job.bytes_done > 0 && !r.program.isEmpty() &&
           !r.hashes.sha1.isEmpty() && !r.hashes.sha256.isEmpty();
}

QString catalogued_note(const JobResult &job) {
    // An empty note therefore also covers a dump that was never looked up, not just one the
    // catalogue lacks.
    if (!job.dump.looked_up || !job.dump.match.found())
        return QString();
    const CatalogueEntry &e = job.dump.match.entry;
    // A positive match_over means the entry matched only that many leading bytes, so the note must
    // not claim the whole dump. Name and source go in through one two-argument arg(), which keeps
    // a "%1" inside a name from being taken for a placeholder.
    if (job.dump.match_over > 0)
        return QStringLiteral("The catalogue already knows the first %1 bytes of this dump as "
                              "\"%2\" (%3)")
            .arg(job.dump.match_over)
            .arg(e.name, e.source);
    return QStringLiteral("The catalogue already knows this dump as \"%1\" (%2)")
        .arg(e.name, e.source);
}

// Does not check the job itself: write_submission asks submission_possible first, and another
// caller has to do the same.
QByteArray submission_xml(const JobResult &job) {
    const DumpReport &r = job.dump.report;
    const QByteArray &h = job.dump.header;
    QString name, code, region, revision;
    // With an unreadable header these four strings stay empty, and the elements are written all
    // the same.
    if (header_readable(h)) {
        name = header_text(h.mid(ROM_NAME_OFFSET, ROM_NAME_LENGTH));
        code = header_text(h.mid(ROM_GAME_CODE_OFFSET, ROM_GAME_CODE_LENGTH));
        // The region is the last character of the game code, so it is read from the same bytes as
        // code.
        region = region_text(uint8_t(h.at(ROM_GAME_CODE_OFFSET + ROM_GAME_CODE_LENGTH - 1)));
        revision = revision_text(uint8_t(h.at(ROM_VERSION_OFFSET)));
    }
    const QString tool =
        r.tool_version.isEmpty() ? r.tool : r.tool + QLatin1Char(' ') + r.tool_version;

    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("datafile"));
    xml.writeStartElement(QStringLiteral("game"));
    xml.writeAttribute(QStringLiteral("name"), name);

    // Attributes belong to the element opened last, so each group must directly follow its own
    // writeEmptyElement; moving one below the next element would attach it there.
    xml.writeEmptyElement(QStringLiteral("archive"));
    xml.writeAttribute(QStringLiteral("name"), name);
    xml.writeAttribute(QStringLiteral("region"), region);
    xml.writeAttribute(QStringLiteral("languages"), QString());
    xml.writeAttribute(QStringLiteral("version"), revision);

    xml.writeStartElement(QStringLiteral("source"));
    xml.writeEmptyElement(QStringLiteral("details"));
    // The day is the UTC one: a dump started at 23:30 in a UTC-5 zone carries the next day's date.
    xml.writeAttribute(QStringLiteral("dumpdate"), r.started.toUTC().date().toString(Qt::ISODate));
    xml.writeAttribute(QStringLiteral("dumper"), r.dumper);
    xml.writeAttribute(QStringLiteral("tool"), tool);
    xml.writeAttribute(QStringLiteral("region"), region);
    xml.writeAttribute(QStringLiteral("origin"), QString());
    xml.writeAttribute(QStringLiteral("comment1"), catalogued_note(job));
    xml.writeAttribute(QStringLiteral("comment2"), proof_note(job.dump.proof));

    xml.writeEmptyElement(QStringLiteral("serials"));
    xml.writeAttribute(QStringLiteral("media_serial1"), media_serial(code));
    xml.writeAttribute(QStringLiteral("media_serial2"), QString());
    xml.writeAttribute(QStringLiteral("pcb_serial"), QString());
    xml.writeAttribute(QStringLiteral("romchip_serial1"), QString());

    const QFileInfo file(job.dump.file);
    xml.writeEmptyElement(QStringLiteral("file"));
    // The name is cut at its last dot only: "Game.v2.z64" gives forcename "Game.v2" and extension
    // "z64".
    xml.writeAttribute(QStringLiteral("forcename"), file.completeBaseName());
    xml.writeAttribute(QStringLiteral("extension"), file.suffix().toLower());
    xml.writeAttribute(QStringLiteral("size"), QString::number(job.bytes_done));
    xml.writeAttribute(QStringLiteral("crc32"), r.hashes.crc32.toLower());
    xml.writeAttribute(QStringLiteral("md5"), r.hashes.md5);
    xml.writeAttribute(QStringLiteral("sha1"), r.hashes.sha1);
    xml.writeAttribute(QStringLiteral("sha256"), r.hashes.sha256);
    xml.writeAttribute(QStringLiteral("serial"), code);
    xml.writeAttribute(QStringLiteral("format"), format_name(job.dump.file_order));

    xml.writeEndElement(); // source
    xml.writeEndElement(); // game
    xml.writeEndElement(); // datafile
    xml.writeEndDocument();
    return out;
}

// Goes through the report's path, so the submission shares the report's base name.
QString submission_name(const QString &dump_file) {
    return QFileInfo(report_path_beside(dump_file)).completeBaseName() + QStringLiteral(".xml");
}

namespace {

// Into a folder: "NAME.xml" after the dump's name, or the first free
// "NAME (N).xml", never replacing a file.
QString write_into_folder(const JobResult &job, const QString &path, const QByteArray &xml,
                          QString &written) {
    const QDir folder(path);
    const QString stem = QFileInfo(submission_name(job.dump.file)).completeBaseName();
    QString why;
    for (int copy = 1; copy <= MAX_COPIES; ++copy) {
        const QString candidate =
            folder.filePath(numbered_name(stem, copy, QStringLiteral(".xml")));
        if (copy == 1) {
            // Asked for the first name only, since the later ones lie in the same folder.
            QString refused = report_refusal(candidate, job.device_drive);
            if (!refused.isEmpty())
                return refused;
        }
        // The write itself finds out whether the name is taken; only that result moves on to the
        // next number, and any other failure ends the search.
        const WholeWrite result = write_whole_file(candidate, xml, true, why);
        if (result == WholeWrite::Taken)
            continue;
        if (result != WholeWrite::Written)
            return why.isEmpty()
                       ? QCoreApplication::translate("DumpSubmission", "it could not be written")
                       : why;
        written = candidate;
        return QString();
    }
    return QCoreApplication::translate("DumpSubmission", "every name up to \"%1\" is taken")
        .arg(numbered_name(stem, MAX_COPIES, QStringLiteral(".xml")));
}

} // namespace

QString write_submission(const JobResult &job, const QString &path, QString &written) {
    // Cleared before the first check, so after any refusal the caller finds no path here.
    written.clear();
    if (!submission_possible(job))
        return QCoreApplication::translate("DumpSubmission",
                                           "the dump is not whole, or has no hashes");
    const QByteArray xml = submission_xml(job);
    if (file_kind(native_path(path).constData(), true) == FileKind::Directory)
        return write_into_folder(job, path, xml, written);
    QString refused = report_refusal(path, job.device_drive);
    if (!refused.isEmpty())
        return refused;
    // Has to come before the write below, which replaces an existing file and would destroy the
    // dump.
    if (same_file(native_path(path).toStdString(), native_path(job.dump.file).toStdString()))
        return QCoreApplication::translate("DumpSubmission", "it is the dump itself");
    QString why;
    if (write_whole_file(path, xml, false, why) != WholeWrite::Written)
        return why.isEmpty()
                   ? QCoreApplication::translate("DumpSubmission", "it could not be written")
                   : why;
    written = path;
    return QString();
}
