#include "dump_report.h"

#include "destination.h"
#include "device.h"
#include "device_file.h"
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

QString field(const char *label, const QString &value) {
    return QStringLiteral("%1 %2").arg(QLatin1String(label) + QLatin1Char(':'), -18).arg(value);
}

QString bytes_text(qint64 bytes) {
    constexpr qint64 MIB = qint64(1024) * 1024;
    if (bytes > 0 && bytes % MIB == 0)
        return QStringLiteral("%1 bytes (%2 MiB)").arg(bytes).arg(bytes / MIB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Text from the header: what reads as plain text, the rest as "?".
QString header_text(const QByteArray &bytes) {
    QString text;
    for (const char c : bytes)
        text += c >= 0x20 && c < 0x7F ? QLatin1Char(c) : QLatin1Char('?');
    return text.trimmed();
}

void header_lines(const JobResult &dump, QStringList &out) {
    const QByteArray &h = dump.header;
    if (h.size() < CART_HEADER_SIZE ||
        match_first_bytes(reinterpret_cast<const uint8_t *>(h.constData()), FIRST_WORD_SIZE) !=
            ByteOrder::Z64) {
        out << field("Header", QStringLiteral("not recognised"));
        return;
    }
    CartInfo info;
    const bool in_table = parse_cart_header(reinterpret_cast<const uint8_t *>(h.constData()), info);
    out << field("Header name", header_text(h.mid(ROM_NAME_OFFSET, ROM_NAME_LENGTH)));
    out << field("Game code", header_text(h.mid(ROM_GAME_CODE_OFFSET, ROM_GAME_CODE_LENGTH)));
    out << field("Version", QString::number(uint8_t(h.at(ROM_VERSION_OFFSET))));
    const HeaderChecksum stored = stored_header_checksum(h);
    out << field("Header CRC", QStringLiteral("%1 %2").arg(hex32(stored.crc1), hex32(stored.crc2)));
    if (in_table) {
        out << field("Title", info.title);
        out << field("Serial", info.serial);
        out << field("Date", info.year);
    }
}

void check_lines(const JobResult &dump, QStringList &out) {
    if (!dump.verified) {
        out << field("Checks", QStringLiteral("not run"));
        return;
    }
    const VerifyReport &v = dump.verification;
    out << field("Checks", v.ok() ? QStringLiteral("passed") : QStringLiteral("FAILED"));
    if (!v.error.isEmpty())
        out << field("Check error", v.error);
    if (v.size >= CHECKSUM_END && v.order != ByteOrder::Unknown) {
        out << field("Boot code",
                     QStringLiteral("%1 (CRC-32 of 0x40-0xFFF: %2)")
                         .arg(v.boot_code == BootCode::Unknown
                                  ? QStringLiteral("unknown")
                                  : QStringLiteral("CIC ") + boot_code_name(v.boot_code),
                              hex32(v.boot_crc32)));
        out << field("Header checksum", !v.checksum_checked  ? QStringLiteral("not checked")
                                        : v.checksum_matches ? QStringLiteral("matches")
                                                             : QStringLiteral("DOES NOT MATCH"));
    }
    if (v.repeats_every > 0)
        out << field(
            "Mirrored",
            QStringLiteral("the contents repeat every %1").arg(bytes_text(v.repeats_every)));
}

void catalogue_lines(const JobResult &dump, QStringList &out) {
    if (!dump.looked_up) {
        out << field("Catalogue", QStringLiteral("not looked up"));
        return;
    }
    const CatalogueMatch &m = dump.match;
    if (!m.found()) {
        out << field("Catalogue", QStringLiteral("not catalogued"));
        return;
    }
    QString verdict =
        QStringLiteral("%1 (%2, %3 order, %4)")
            .arg(visible_text(m.entry.name),
                 m.kind == MatchKind::Sha1 ? QStringLiteral("SHA-1 and size match")
                                           : QStringLiteral("CRC-32 and size match"),
                 m.order == ByteOrder::V64 ? QStringLiteral("v64") : QStringLiteral("z64"),
                 visible_text(m.entry.source));
    if (dump.match_over > 0)
        verdict += QStringLiteral(", its first %1").arg(bytes_text(dump.match_over));
    out << field("Catalogue", verdict);
}

QString bit_text(qint64 offset, int bit) {
    return QStringLiteral("0x%1 bit %2")
        .arg(QString::number(offset, 16).toUpper().rightJustified(8, '0'))
        .arg(bit);
}

void proof_lines(const JobResult &dump, QStringList &out) {
    out << field("Passes", QString::number(dump.passes));
    switch (dump.proof) {
    case DumpProof::Catalogue:
        out << field("Proof", QStringLiteral("a catalogued dump's SHA-1"));
        break;
    case DumpProof::SecondRead:
        out << field("Proof", QStringLiteral("a second read of the cartridge agreed"));
        break;
    case DumpProof::Repaired:
        // Never "proven": the decided bits are the likeliest values.
        out << field("Proof", QStringLiteral("none: repaired, the chunks below decided bit by "
                                             "bit by a clear majority of their reads"));
        break;
    case DumpProof::None:
        out << field("Proof", QStringLiteral("none (read once)"));
        break;
    }
    out << field("Unstable chunks", dump.unstable_chunks.isEmpty()
                                        ? QStringLiteral("none")
                                        : QString::number(dump.unstable_chunks.size()));
    for (const UnstableChunk &u : dump.unstable_chunks) {
        out << QStringLiteral("  at 0x%1: %2 reads, %3; %4 bits read differently")
                   .arg(QString::number(u.offset, 16).toUpper().rightJustified(8, '0'))
                   .arg(u.reads)
                   .arg(u.agreed ? QStringLiteral("every bit decided by majority")
                                 : QStringLiteral("%1 bits undecided").arg(u.undecided))
                   .arg(u.bits);
        // Each bit with its votes and the value the file holds.
        for (const BitVote &v : u.votes)
            out << QStringLiteral("    %1: read 1 in %2 of %3 reads, %4")
                       .arg(bit_text(v.offset, v.bit))
                       .arg(v.ones)
                       .arg(v.reads)
                       .arg(v.value < 0 ? QStringLiteral("undecided")
                                        : QStringLiteral("decided %1").arg(v.value));
        if (u.bits > u.votes.size())
            out << QStringLiteral("    and %1 more bits").arg(u.bits - u.votes.size());
    }
}

// Whether the file at path is a report of this program's.
bool is_own_report(const QString &path) {
    QFile f;
    if (!open_image_file(f, path))
        return false;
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

QString dump_report_text(const JobResult &dump) {
    const DumpReport &r = dump.report;
    QStringList out;
    out << QLatin1String(REPORT_TITLE);
    out << QString();
    out << field("Program", r.program);
    out << field("System", r.os);
    out << field("Device", QStringLiteral("%1 (drive %2)").arg(r.device_name, r.device_drive));
    out << field("Date", r.started.toUTC().toString(Qt::ISODate));
    // A file name may hold any character but a slash: written out, it breaks
    // no line of the report.
    out << field("File", visible_text(QDir::toNativeSeparators(
                             readable_path(QFileInfo(dump.file).absoluteFilePath()))));
    out << QString();
    header_lines(dump, out);
    out << QString();
    out << field("Size", bytes_text(dump.bytes_done));
    // A file in no image's order keeps what the device delivered.
    out << field("Byte order", dump.file_order == ByteOrder::Unknown
                                   ? QStringLiteral("as the device delivered it (not a ROM "
                                                    "image's order)")
                                   : byte_order_name(dump.file_order));
    out << field("CRC-32", r.hashes.crc32);
    out << field("MD5", r.hashes.md5);
    out << field("SHA-1", r.hashes.sha1);
    out << field("SHA-256", r.hashes.sha256);
    out << QString();
    catalogue_lines(dump, out);
    check_lines(dump, out);
    proof_lines(dump, out);
    out << QString();
    const double seconds = double(r.job_ms) / 1000.0;
    out << field("Time", QStringLiteral("%1 s").arg(seconds, 0, 'f', 1));
    out << field("Rate",
                 seconds > 0
                     ? QStringLiteral("%1 MiB/s")
                           .arg(double(dump.bytes_done) / (1024.0 * 1024.0) / seconds, 0, 'f', 2)
                     : QStringLiteral("-"));
    out << field("Result", dump.succeeded() ? QStringLiteral("success")
                                            : QStringLiteral("written, but its checks failed"));
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString report_path_beside(const QString &dump_file) {
    const QFileInfo info(dump_file);
    static const QStringList rom_suffixes = {QStringLiteral("z64"), QStringLiteral("v64"),
                                             QStringLiteral("n64"), QStringLiteral("bin"),
                                             QStringLiteral("rom")};
    const QString stem =
        rom_suffixes.contains(info.suffix().toLower()) ? info.completeBaseName() : info.fileName();
    return QDir(info.path()).filePath(stem + QStringLiteral(".txt"));
}

void write_dump_report(JobResult &dump, const QString &explicit_path) {
    DumpReport &r = dump.report;
    const QByteArray text = dump_report_text(dump).toUtf8();
    QString why;
    if (!explicit_path.isEmpty()) {
        r.error = report_refusal(explicit_path, dump.device_drive);
        // Whatever the name, never over the dump it describes.
        if (r.error.isEmpty() && same_file(native_path(explicit_path).toStdString(),
                                           native_path(dump.file).toStdString()))
            r.error = QCoreApplication::translate("DumpReport", "it is the dump itself");
        if (r.error.isEmpty())
            r.error = write_problem(write_whole_file(explicit_path, text, false, why), why);
        if (r.error.isEmpty())
            r.path = explicit_path;
        return;
    }
    const QString first = report_path_beside(dump.file);
    const QString stem = QFileInfo(first).completeBaseName();
    const QDir folder = QFileInfo(first).dir();
    for (int copy = 1; copy <= MAX_COPIES; ++copy) {
        const QString path = folder.filePath(numbered_name(stem, copy, QStringLiteral(".txt")));
        const FileKind kind = file_kind(native_path(path).constData(), false);
        const bool own = kind == FileKind::Regular && is_own_report(path);
        if (kind != FileKind::Missing && !own)
            continue;
        if (copy == 1) {
            r.error = report_refusal(path, dump.device_drive);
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
