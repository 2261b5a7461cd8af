/*
 * Turns a JobResult into ordered blocks of facts, each fact holding a raw value for JSON beside
 * the wording a report shows, and then turns those same facts into nested JSON objects. Small
 * builders make facts by kind, larger ones join them into groups for the header, the proof, the
 * map, the checks and the catalogue, and dump_facts lays these out in report order.
 * dump_facts_json walks that list and uses the dotted keys as paths into the result object. The
 * order matters there: a fact keyed "proof" has to be placed before one keyed "proof.map".
 */
#include "dump_facts.h"

#include "header_fields.h"
#include "native_path.h"
#include "visible_text.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace {

// Chunks in a row of the report's map: 8 MiB a row.
constexpr int MAP_ROW_CHUNKS = 64;

// Key and label are copied into QStrings as Latin-1, so a caller may pass the bytes of a
// temporary, as path_fact does, but not UTF-8 text beyond ASCII.
Fact make(const char *key, const char *label, Fact::Kind kind, const QString &shown = QString()) {
    Fact f;
    f.key = QLatin1String(key);
    f.label = QLatin1String(label);
    f.kind = kind;
    f.shown = shown;
    return f;
}

// Text is shown with its control characters written out, so that text from
// outside (a catalogue's name, a file name) breaks no line of the report;
// the JSON keeps it as it is.
Fact text_fact(const char *key, const char *label, const QString &value) {
    Fact f = make(key, label, Fact::Kind::Text, visible_text(value));
    f.text = value;
    return f;
}

// The value is held twice: as the double JSON takes and as wording the caller has already
// formatted with its unit, so the two may use different scales, as the job's time does
// (milliseconds and seconds).
Fact number_fact(const char *key, const char *label, double value, const QString &shown) {
    Fact f = make(key, label, Fact::Kind::Number, shown);
    f.number = value;
    return f;
}

Fact count_fact(const char *key, const char *label, qint64 value) {
    // The shown text is made from the integer itself, not from the double, which holds whole
    // numbers exactly only up to 2^53.
    return number_fact(key, label, double(value), QString::number(value));
}

Fact bool_fact(const char *key, const char *label, bool value, const QString &shown = QString()) {
    Fact f = make(key, label, Fact::Kind::Bool, shown);
    f.flag = value;
    return f;
}

// Each field needs a key of its own: fact_json files the fields under their keys, and a second
// field with the same key would replace the first.
Fact group_fact(const char *key, const char *label, const QVector<Fact> &fields,
                const QString &shown = QString()) {
    Fact f = make(key, label, Fact::Kind::Group, shown);
    f.items = fields;
    return f;
}

// Items become a JSON array in this order, and their keys are not looked at, which is why callers
// leave them empty.
Fact list_fact(const char *key, const char *label, const QVector<Fact> &items,
               const QString &shown = QString()) {
    Fact f = make(key, label, Fact::Kind::List, shown);
    f.items = items;
    return f;
}

QString bytes_text(qint64 bytes) {
    constexpr qint64 MIB = qint64(1024) * 1024;
    // The MiB form is used only when it is exact: 8388608 gives "8388608 bytes (8 MiB)", 8388609
    // just "8388609 bytes". Zero also divides evenly, so it is kept out by the first test.
    if (bytes > 0 && bytes % MIB == 0)
        return QStringLiteral("%1 bytes (%2 MiB)").arg(bytes).arg(bytes / MIB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

Fact bytes_fact(const char *key, const char *label, qint64 bytes) {
    return number_fact(key, label, double(bytes), bytes_text(bytes));
}

// A path as JSON takes it: readable, and when the name is not UTF-8 its exact
// bytes beside it ("<key>_hex"); the report shows the readable form in the
// system's own separators.
Fact path_fact(const char *key, const char *label, const QString &path) {
    // A relative path is resolved against the current directory, so the fact still names the file
    // when read from elsewhere.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString readable = readable_path(absolute);
    // The fields sit in the object around the group: named by the path's
    // last key.
    const QByteArray name = QByteArray(key).split('.').last();
    // For the key "report.dump_file" the name is "dump_file", so the report object gets
    // "dump_file" and, where needed, "dump_file_hex". The group's own key never appears in the
    // JSON, because put expands inline groups into the object around them.
    QVector<Fact> fields{text_fact(name.constData(), "", readable)};
    if (readable != absolute)
        fields << text_fact(QByteArray(name + "_hex").constData(), "",
                            QString::fromLatin1(native_path(absolute).toHex()));
    Fact g = group_fact(key, label, fields, visible_text(QDir::toNativeSeparators(readable)));
    g.inline_fields = true;
    return g;
}

Fact header_fact(const QByteArray &h) {
    // The length is tested first because the reads below use fixed offsets into these bytes. The
    // job stores the header already turned to big-endian, so another order here means that its
    // first word was not recognised; an empty header, from a job that ended before reading one,
    // also stops here. The JSON then holds an empty "header" object.
    if (h.size() < CART_HEADER_SIZE ||
        match_first_bytes(reinterpret_cast<const uint8_t *>(h.constData()), FIRST_WORD_SIZE) !=
            ByteOrder::Z64)
        return group_fact("report.header", "Header", {}, QStringLiteral("not recognised"));
    CartInfo info;
    const bool in_table = parse_cart_header(reinterpret_cast<const uint8_t *>(h.constData()), info);
    const HeaderChecksum stored = stored_header_checksum(h);
    Fact crc = group_fact(
        "crc", "Header CRC",
        {text_fact("crc1", "", hex32(stored.crc1)), text_fact("crc2", "", hex32(stored.crc2))},
        QStringLiteral("%1 %2").arg(hex32(stored.crc1), hex32(stored.crc2)));
    // Inline, so crc1 and crc2 become keys of the header object itself while the report shows both
    // on one line.
    crc.inline_fields = true;
    const QString code = header_text(h.mid(ROM_GAME_CODE_OFFSET, ROM_GAME_CODE_LENGTH));
    const uint8_t version = uint8_t(h.at(ROM_VERSION_OFFSET));
    QVector<Fact> fields{
        text_fact("name", "Header name", header_text(h.mid(ROM_NAME_OFFSET, ROM_NAME_LENGTH))),
        text_fact("game_code", "Game code", code),
    };
    if (const QString serial = media_serial(code); !serial.isEmpty())
        fields << text_fact("media_serial", "Media serial", serial);
    // The country code is the game code's last byte, read as it is even
    // where it is no letter.
    const uint8_t country = uint8_t(h.at(ROM_GAME_CODE_OFFSET + ROM_GAME_CODE_LENGTH - 1));
    // Padded to two digits, so that a byte of 0x0A reads "0A" and not "A".
    const QString country_hex = QString::number(country, 16).toUpper().rightJustified(2, '0');
    // A country byte with no known name still gives a region fact; the report then shows its hex
    // value, so the byte is not lost.
    Fact region = group_fact(
        "region", "Region",
        {text_fact("region", "", region_text(country)), text_fact("country_code", "", country_hex)},
        region_name(country).isEmpty()
            ? QStringLiteral("0x%1 (a country code not known here)").arg(country_hex)
            : QStringLiteral("%1 (country code 0x%2)").arg(region_name(country), country_hex));
    region.inline_fields = true;
    Fact revision = text_fact("revision", "Revision", revision_text(version));
    // Replaces only the report's wording; the JSON keeps the bare revision text set on the line
    // before.
    revision.shown = QStringLiteral("%1 (version %2)")
                         .arg(revision_text(version), release_version_text(version));
    // The order of these appends is the order of the fields in the group. The version is stored as
    // a number, the revision as text made from the same byte.
    fields << region << count_fact("version", "Version", version) << revision << crc;
    // Title, serial and date come from the parsed CartInfo, not from the header's own bytes, and
    // are given only when parse_cart_header returned true.
    if (in_table)
        fields << text_fact("title", "Title", info.title)
               << text_fact("serial", "Serial", info.serial)
               << text_fact("date", "Date", info.year);
    return group_fact("report.header", "", fields);
}

QString hex_offset(qint64 offset) {
    // Eight digits at least, so that offsets line up: 0x20000 reads "00020000". A longer offset is
    // not cut.
    return QString::number(offset, 16).toUpper().rightJustified(8, '0');
}

QString bit_text(qint64 offset, int bit) {
    return QStringLiteral("0x%1 bit %2").arg(hex_offset(offset)).arg(bit);
}

Fact vote_fact(const BitVote &v) {
    // A negative value stands for a bit left undecided. It becomes a JSON null, so the negative
    // number stored on the next line is not put out in that case.
    Fact value = make("value", "", v.value < 0 ? Fact::Kind::Null : Fact::Kind::Number);
    value.number = v.value;
    // Each bit with its votes and the value the file holds.
    return group_fact("", "",
                      {count_fact("offset", "", v.offset), count_fact("bit", "", v.bit),
                       count_fact("ones", "", v.ones), count_fact("reads", "", v.reads), value},
                      QStringLiteral("%1: read 1 in %2 of %3 reads, %4")
                          .arg(bit_text(v.offset, v.bit))
                          .arg(v.ones)
                          .arg(v.reads)
                          .arg(v.value < 0 ? QStringLiteral("undecided")
                                           : QStringLiteral("decided %1").arg(v.value)));
}

Fact chunk_fact(const UnstableChunk &u) {
    QVector<Fact> first;
    // These items have no shown text: the list serves the JSON, while the report's wording for
    // single bits comes from the votes.
    for (const QPair<qint64, int> &b : u.first_bits)
        first << group_fact("", "",
                            {count_fact("offset", "", b.first), count_fact("bit", "", b.second)});
    QVector<Fact> votes;
    for (const BitVote &v : u.votes)
        votes << vote_fact(v);
    Fact vote_list = list_fact("votes", "", votes);
    // The votes may cover fewer bits than the chunk's count. With 40 bits and 37 votes the list
    // closes with "and 3 more bits". That line is not part of the JSON, where the "bits" field
    // gives the full count.
    if (u.bits > u.votes.size())
        vote_list.more = QStringLiteral("and %1 more bits").arg(u.bits - u.votes.size());
    return group_fact("", "",
                      {count_fact("offset", "", u.offset), count_fact("reads", "", u.reads),
                       bool_fact("agreed", "", u.agreed), count_fact("bits", "", u.bits),
                       count_fact("undecided", "", u.undecided), list_fact("first_bits", "", first),
                       vote_list},
                      QStringLiteral("at 0x%1: %2 reads, %3; %4 bits read differently")
                          .arg(hex_offset(u.offset))
                          .arg(u.reads)
                          .arg(u.agreed ? QStringLiteral("every bit decided by majority")
                                        : QStringLiteral("%1 bits undecided").arg(u.undecided))
                          .arg(u.bits));
}

// How a dump is proven (or repaired), with its unstable chunks and the votes
// of their bits.
Fact proof_fact(const JobResult &job) {
    Fact by;
    // Each case sets two forms: a short word that programs can compare in the JSON, then a
    // sentence that replaces it in the report. A new DumpProof value needs a case here, or the
    // fact stays Absent and its key is missing from the JSON.
    switch (job.dump.proof) {
    case DumpProof::Catalogue:
        by = text_fact("by", "Proof", QStringLiteral("catalogue"));
        by.shown = QStringLiteral("a catalogued dump's SHA-1");
        break;
    case DumpProof::SecondRead:
        by = text_fact("by", "Proof", QStringLiteral("second read"));
        by.shown = QStringLiteral("a second read of the cartridge agreed");
        break;
    case DumpProof::Repaired:
        by = text_fact("by", "Proof", QStringLiteral("repaired"));
        // Never "proven": the decided bits are the likeliest values.
        by.shown = QStringLiteral("none: repaired, the chunks below decided bit by bit by a "
                                  "clear majority of their reads");
        break;
    case DumpProof::None:
        by = text_fact("by", "Proof", QStringLiteral("none"));
        by.shown = QStringLiteral("none (read once)");
        break;
    }
    QVector<Fact> chunks;
    for (const UnstableChunk &u : job.dump.unstable_chunks)
        chunks << chunk_fact(u);
    return group_fact(
        "proof", "",
        {count_fact("passes", "Passes", job.dump.passes), by,
         list_fact("unstable_chunks", "Unstable chunks", chunks,
                   chunks.isEmpty() ? QStringLiteral("none") : QString::number(chunks.size()))});
}

// The cartridge map as text: one character per 128 KiB chunk, 64 chunks a
// row after the row's offset. Each chunk's state follows from the result:
// what proved it, and which chunks read unstable.
Fact map_fact(const JobResult &job) {
    const qint64 size = job.bytes_done;
    // Rounded up, so that a last chunk only partly filled still gets a character: 200 KiB in 128
    // KiB chunks makes 2.
    const int chunks = int((size + CHUNK_SIZE - 1) / CHUNK_SIZE);
    const bool proven = job.dump.proof == DumpProof::Catalogue ||
                        job.dump.proof == DumpProof::SecondRead ||
                        job.dump.proof == DumpProof::Repaired;
    // A dump that ended at an unstable chunk proved the chunks before it.
    qint64 proven_below = proven ? size : 0;
    // The furthest unstable offset is the limit. With one unstable chunk at 0x40000, chunks 0 and
    // 1 count as proven, chunk 2 is marked below, and the rest stay 'r'. Without a second pass
    // nothing has been compared, so the limit stays 0.
    if (!proven && job.outcome == JobOutcome::Unstable && job.dump.passes == 2)
        for (const UnstableChunk &u : job.dump.unstable_chunks)
            proven_below = std::max(proven_below, u.offset);
    // The cells are filled in three layers, each overriding the last: read once, then proven, then
    // the unstable chunks. Marking the unstable ones earlier would let the proven layer hide them.
    QString cells(chunks, QLatin1Char('r'));
    for (int c = 0; c < chunks; ++c)
        if (qint64(c) * CHUNK_SIZE < proven_below)
            cells[c] = QLatin1Char('.');
    // A catalogue match proves the contents as a whole, so chunks that once read unstable keep
    // their '.' in that case.
    if (job.dump.proof != DumpProof::Catalogue) {
        for (const UnstableChunk &u : job.dump.unstable_chunks) {
            const int c = int(u.offset / CHUNK_SIZE);
            // An offset beyond the bytes counted in bytes_done has no cell, and writing to it
            // would run outside the string.
            if (c >= 0 && c < chunks)
                cells[c] = QLatin1Char(u.agreed ? 'R' : 'U');
        }
    }
    QVector<Fact> rows;
    // A 12 MiB dump has 96 chunks: a row of 64 at 0x00000000 and one of 32 at 0x00800000. The last
    // row may be short, as mid() stops at the end of the string.
    for (int first = 0; first < chunks; first += MAP_ROW_CHUNKS) {
        const QString row = QStringLiteral("0x%1 %2").arg(hex_offset(qint64(first) * CHUNK_SIZE),
                                                          cells.mid(first, MAP_ROW_CHUNKS));
        rows << text_fact("", "", row);
    }
    // The key places the map inside the "proof" object. proof_fact writes that object whole, so
    // the map has to come after it in the list or it would be overwritten.
    return list_fact("proof.map", "Map", rows,
                     QStringLiteral(". proven, R repaired, U unstable, r read once (unproven); "
                                    "a character per %1 KiB chunk, %2 a row")
                         .arg(CHUNK_SIZE / 1024)
                         .arg(MAP_ROW_CHUNKS));
}

QString result_text(const JobResult &job) {
    return job.succeeded() ? QStringLiteral("success")
                           : QStringLiteral("written, but its checks failed");
}

// Inserts fact into o under its key, or its fields when they are the
// object's own.
void put(QJsonObject &o, const QString &key, const Fact &fact) {
    // An absent fact leaves its key out altogether, which a reader can tell from a null, the sign
    // of a value known to be undecided.
    if (fact.kind == Fact::Kind::Absent)
        return;
    // Each field goes back through put under its own key, so an inline group inside another is
    // flattened too, and absent fields are dropped. The key passed in is not used.
    if (fact.kind == Fact::Kind::Group && fact.inline_fields) {
        for (const Fact &f : fact.items)
            put(o, f.key, f);
        return;
    }
    o.insert(key, fact_json(fact));
}

// Puts fact at a path of keys ("report.header"), making the objects on the
// way.
void put_at(QJsonObject &o, const QStringList &path, const Fact &fact) {
    if (path.size() == 1) {
        put(o, path.first(), fact);
        return;
    }
    // value() gives a copy, empty when the key is not there yet, so the changed object has to be
    // inserted again below. For "report.header" this keeps what earlier facts put in "report" and
    // adds "header" to it.
    QJsonObject inner = o.value(path.first()).toObject();
    put_at(inner, path.mid(1), fact);
    o.insert(path.first(), inner);
}

} // namespace

Fact verification_fact(const VerifyReport &v) {
    QVector<Fact> fields{
        bool_fact("ok", "Checks", v.ok(),
                  v.ok() ? QStringLiteral("passed") : QStringLiteral("FAILED")),
        count_fact("size", "", v.size),
        text_fact("byte_order", "", byte_order_name(v.order)),
    };
    if (!v.error.isEmpty())
        fields << text_fact("error", "Check error", v.error);
    // The boot code and the header checksum are given only for a file that reaches the end of the
    // checksummed range and whose byte order is known; otherwise their keys are left out instead
    // of carrying default values.
    if (v.size >= CHECKSUM_END && v.order != ByteOrder::Unknown) {
        Fact boot = group_fact("boot", "Boot code",
                               {text_fact("boot_code", "", boot_code_name(v.boot_code)),
                                text_fact("boot_crc32", "", hex32(v.boot_crc32))},
                               QStringLiteral("%1 (CRC-32 of 0x40-0xFFF: %2)")
                                   .arg(v.boot_code == BootCode::Unknown
                                            ? QStringLiteral("unknown")
                                            : QStringLiteral("CIC ") + boot_code_name(v.boot_code),
                                        hex32(v.boot_crc32)));
        boot.inline_fields = true;
        // "checksum_matches" is there only when the checksum was computed, so a reader can tell a
        // mismatch from a check that was not made.
        QVector<Fact> checksum{bool_fact("checksum_checked", "", v.checksum_checked)};
        if (v.checksum_checked)
            checksum << bool_fact("checksum_matches", "", v.checksum_matches);
        Fact header = group_fact("checksum", "Header checksum", checksum,
                                 !v.checksum_checked  ? QStringLiteral("not checked")
                                 : v.checksum_matches ? QStringLiteral("matches")
                                                      : QStringLiteral("DOES NOT MATCH"));
        header.inline_fields = true;
        fields << boot << header;
    }
    // The MD5 stands for all three hashes: when it is empty, none of them is listed.
    if (!v.md5.isEmpty())
        fields << text_fact("crc32", "", v.crc32) << text_fact("md5", "", v.md5)
               << text_fact("sha1", "", v.sha1);
    // Zero means that no repeat was found, and the fact is left out. The JSON takes the period in
    // bytes.
    if (v.repeats_every > 0)
        fields << number_fact(
            "repeats_every", "Mirrored", double(v.repeats_every),
            QStringLiteral("the contents repeat every %1").arg(bytes_text(v.repeats_every)));
    return group_fact("verification", "", fields);
}

Fact catalogue_fact(const CatalogueMatch &m, qint64 over) {
    // A lookup that found nothing still gives "matched": false. That differs from no lookup at
    // all, for which dump_facts makes an absent fact and the JSON has no "catalogue" key.
    if (!m.found())
        return group_fact("catalogue", "Catalogue", {bool_fact("matched", "", false)},
                          QStringLiteral("not catalogued"));
    QVector<Fact> fields{
        bool_fact("matched", "", true),
        text_fact("name", "", m.entry.name),
        text_fact("serial", "", m.entry.serial),
        count_fact("size", "", m.entry.size),
        text_fact("hash", "",
                  m.kind == MatchKind::Sha1 ? QStringLiteral("sha1")
                                            : QStringLiteral("crc32+size")),
        text_fact("order", "",
                  m.order == ByteOrder::V64 ? QStringLiteral("v64") : QStringLiteral("z64")),
        text_fact("source", "", m.entry.source),
    };
    // All four texts go into a single arg() call, which fills the places in one pass. In chained
    // calls a "%2" inside a catalogued name would be taken for a place to fill. Name and source
    // are made visible here because group_fact takes its shown text as it is.
    QString verdict =
        QStringLiteral("%1 (%2, %3 order, %4)")
            .arg(visible_text(m.entry.name),
                 m.kind == MatchKind::Sha1 ? QStringLiteral("SHA-1 and size match")
                                           : QStringLiteral("CRC-32 and size match"),
                 m.order == ByteOrder::V64 ? QStringLiteral("v64") : QStringLiteral("z64"),
                 visible_text(m.entry.source));
    // A positive value is put out as the size of the file's first part that the match speaks for;
    // with zero the verdict has no such addition.
    if (over > 0) {
        fields << count_fact("first_part", "", over);
        verdict += QStringLiteral(", its first %1").arg(bytes_text(over));
    }
    return group_fact("catalogue", "Catalogue", fields, verdict);
}

// The order of the blocks, and of the facts in them, is the report's order, so moving one changes
// the report as well as the order in which dump_facts_json fills its objects.
QVector<FactBlock> dump_facts(const JobResult &job) {
    const DumpReport &r = job.dump.report;
    // The program's line; the JSON also names the tool and its version
    // apart, as a submission does.
    QVector<Fact> program{text_fact("program", "", r.program)};
    // Tool and version go in together or not at all, depending on the tool's name alone.
    if (!r.tool.isEmpty())
        program << text_fact("tool", "", r.tool) << text_fact("tool_version", "", r.tool_version);
    Fact program_fact = group_fact("report.program", "Program", program, visible_text(r.program));
    program_fact.inline_fields = true;
    FactBlock made{program_fact};
    if (!r.dumper.isEmpty())
        made << text_fact("report.dumper", "Dumper", r.dumper);
    // The start time is turned to UTC before it is written, so the date does not depend on the
    // time zone of the machine. Device name and drive are made visible by hand, since the group's
    // line is not made by text_fact.
    made << QVector<Fact>{
        text_fact("report.os", "System", r.os),
        group_fact("report.device", "Device",
                   {text_fact("name", "", r.device_name), text_fact("drive", "", r.device_drive)},
                   QStringLiteral("%1 (drive %2)")
                       .arg(visible_text(r.device_name), visible_text(r.device_drive))),
        text_fact("report.date", "Date", r.started.toUTC().toString(Qt::ISODate)),
        path_fact("report.dump_file", "File", job.dump.file),
    };
    // Where the report itself went: it cannot say so in its own text.
    if (!r.path.isEmpty())
        made << path_fact("report.file", "", r.path);
    else
        made << text_fact("report.error", "", r.error);

    const FactBlock file{
        bytes_fact("report.size", "Size", job.bytes_done),
        // A file in no image's order keeps what the device delivered.
        [&job]() {
            // Built in a lambda so that the wording can be replaced within the block's
            // initialiser; the JSON keeps the byte order's name even when it is unknown.
            Fact f =
                text_fact("report.byte_order", "Byte order", byte_order_name(job.dump.file_order));
            if (job.dump.file_order == ByteOrder::Unknown)
                f.shown = QStringLiteral("as the device delivered it (not a ROM image's order)");
            return f;
        }(),
        group_fact("report.hashes", "",
                   {text_fact("crc32", "CRC-32", r.hashes.crc32),
                    text_fact("md5", "MD5", r.hashes.md5),
                    text_fact("sha1", "SHA-1", r.hashes.sha1),
                    text_fact("sha256", "SHA-256", r.hashes.sha256)}),
    };

    // A step that did not run gives an absent fact whose shown text says so in the report, while
    // the JSON has no key for it.
    const FactBlock verdicts{
        job.dump.looked_up
            ? catalogue_fact(job.dump.match, job.dump.match_over)
            : make("catalogue", "Catalogue", Fact::Kind::Absent, QStringLiteral("not looked up")),
        job.dump.verified
            ? verification_fact(job.dump.verification)
            : make("verification", "Checks", Fact::Kind::Absent, QStringLiteral("not run")),
        proof_fact(job),
    };

    const double seconds = double(r.job_ms) / 1000.0;
    // The rate stays absent when the job took no measurable time, as both divisions below would be
    // by zero.
    Fact rate = make("report.bytes_per_second", "Rate", Fact::Kind::Absent, QStringLiteral("-"));
    if (r.job_ms > 0) {
        // 8 MiB in 4000 ms gives 2097152 bytes a second in the JSON and "2.00 MiB/s" in the
        // report.
        rate = number_fact(
            "report.bytes_per_second", "Rate", double(job.bytes_done) * 1000.0 / double(r.job_ms),
            QStringLiteral("%1 MiB/s")
                .arg(double(job.bytes_done) / (1024.0 * 1024.0) / seconds, 0, 'f', 2));
    }
    // The time is kept in milliseconds for the JSON and shown in seconds: 1500 becomes "1.5 s".
    const FactBlock ending{
        number_fact("report.job_ms", "Time", double(r.job_ms),
                    QStringLiteral("%1 s").arg(seconds, 0, 'f', 1)),
        rate,
        text_fact("report.result", "Result", result_text(job)),
    };
    QVector<FactBlock> blocks{made, {header_fact(job.dump.header)}, file, verdicts, ending};
    // The map goes last, after the block with the proof it is filed under, and is left out when no
    // bytes were read, as it would have no rows.
    if (job.bytes_done > 0)
        blocks.append({map_fact(job)});
    return blocks;
}

// Reads only the raw members, never the shown text, so changes to the report's wording do not
// reach the JSON. It and put call each other to descend into groups.
QJsonValue fact_json(const Fact &fact) {
    switch (fact.kind) {
    case Fact::Kind::Absent:
        break;
    case Fact::Kind::Null:
        return QJsonValue(QJsonValue::Null);
    case Fact::Kind::Text:
        return fact.text;
    case Fact::Kind::Number:
        return fact.number;
    case Fact::Kind::Bool:
        return fact.flag;
    case Fact::Kind::List: {
        QJsonArray items;
        for (const Fact &f : fact.items)
            items.append(fact_json(f));
        return items;
    }
    case Fact::Kind::Group: {
        QJsonObject fields;
        // Going through put instead of inserting directly is what drops absent fields and expands
        // inline groups into this object.
        for (const Fact &f : fact.items)
            put(fields, f.key, f);
        return fields;
    }
    }
    // Reached for an absent fact. put filters those out before calling, so it matters to callers
    // that use fact_json directly.
    return QJsonValue(QJsonValue::Undefined);
}

QJsonObject dump_facts_json(const JobResult &job) {
    QJsonObject o;
    // Facts are placed in list order, and several of them build up one object: "report.size" and
    // "report.result" come from different blocks and both end in "report".
    for (const FactBlock &block : dump_facts(job))
        for (const Fact &f : block)
            put_at(o, f.key.split(QLatin1Char('.')), f);
    // A report's facts belong to a report that was asked for; a proof to a
    // cartridge that was read.
    if (job.dump.report.program.isEmpty())
        o.remove(QStringLiteral("report"));
    // Removing the whole object after it is built also takes the map with it, as that sits inside
    // "proof".
    if (job.dump.passes == 0)
        o.remove(QStringLiteral("proof"));
    return o;
}
