// A dump's report and its JSON say the same facts: every field the report
// prints has its value in the JSON object, and every value in the JSON
// object is a field the report prints, but for the few named here that only
// a script wants. Results are built by hand, no device needed.
#include "cart_info.h"
#include "dump_facts.h"
#include "dump_report.h"
#include "n64_image.h"
#include "native_path.h"
#include "rom_image.h"
#include "visible_text.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

#include <functional>

namespace {

// Typing this as qint64 makes sizes built from it, such as 16 * MIB or 3 * MIB + 512, 64-bit sums;
// dividing a double by it, as the Rate check does, stays in floating point.
constexpr qint64 MIB = qint64(1024) * 1024;

// A header read off a cartridge: a code the game table knows, and a name with
// a control byte and a Latin-1 letter in it, neither of which is plain text.
QByteArray header_for(const QByteArray &code) {
    // The report prints this name as "FACTS?TEST?": the control byte and the 0xE9 byte each become
    // a question mark, and the trailing space is dropped.
    QByteArray h = make_rom(CART_HEADER_SIZE, code, "FACTS\x01TEST\xE9 ");
    // Written as separate chars with the length passed on the next line, so no terminating zero
    // gets into the header. The report prints these eight bytes as "12345678 9ABCDEF0".
    const char crcs[8] = {'\x12', '\x34', '\x56', '\x78', '\x9A', '\xBC', '\xDE', '\xF0'};
    h.replace(0x10, 8, QByteArray(crcs, 8));
    // Version 2 is expected as "Version: 2" and again as "Rev 2 (version 1.2)".
    h[ROM_VERSION_OFFSET] = 2;
    return h;
}

// The common starting point of the four cases: a successful 16 MiB read of a z64 file with its
// report filled in, but no checks, lookup, passes or proof. Each case sets those itself, so a
// change here reaches every case and the expected texts in report_text_data.
JobResult base_result(const QString &file) {
    JobResult r;
    r.outcome = JobOutcome::Success;
    r.dump.file = file;
    // 16 MiB in the 2000 ms set below gives the expected "8.00 MiB/s". The repaired case changes
    // bytes_done and leaves total alone.
    r.bytes_done = r.total = 16 * MIB;
    r.dump.file_order = ByteOrder::Z64;
    r.dump.header = header_for("NLCJ");
    DumpReport &m = r.dump.report;
    m.path = QFileInfo(file).path() + "/cart.txt";
    m.program = "Molvane 1.0 (molvane-cli)";
    m.tool = "Molvane";
    m.tool_version = "1.0";
    // The escape byte is here so that the Dumper line has something to write out: the report must
    // show it as the four characters \x1b, not send it raw.
    m.dumper = "A. Collector <\x1b>";
    m.os = "Test OS 1 (x86_64)";
    m.device_name = "N64 DEVSIM";
    m.device_drive = "/media/N64";
    // A fixed time in UTC keeps the expected "2024-05-06T07:08:09Z" the same in whatever time zone
    // the test runs.
    m.started = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    m.job_ms = 2000;
    // In order CRC-32, MD5, SHA-1 and SHA-256 of the file as written. They differ on purpose from
    // the values in passed_checks, so a report that printed the checks' hashes in their place
    // would fail the comparison.
    m.hashes = {"0A1B2C3D", "00112233445566778899aabbccddeeff",
                "0123456789abcdef0123456789abcdef01234567",
                "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"};
    return r;
}

// The result of checks that ran and found nothing wrong. Callers then alter single members, so
// repaired_with_votes turns the checksum off and failed_checks adds an error, while the rest stays
// as set here.
VerifyReport passed_checks(qint64 size) {
    VerifyReport v;
    v.readable = true;
    v.size = size;
    v.order = ByteOrder::Z64;
    v.boot_code = BootCode::Cic6102;
    v.boot_crc32 = 0x90BB6CB5;
    v.checksum_checked = true;
    v.checksum_matches = true;
    v.crc32 = "CAFEF00D";
    v.md5 = "ffeeddccbbaa99887766554433221100";
    v.sha1 = "76543210fedcba9876543210fedcba9876543210";
    return v;
}

CatalogueMatch match_of(MatchKind kind, ByteOrder order, const QString &name) {
    CatalogueMatch m;
    m.kind = kind;
    m.order = order;
    m.entry.name = name;
    m.entry.serial = "NLCJ";
    // The entry is 8 MiB although the read is 16 MiB. That agrees with the match_over of the case
    // proved by the catalogue, where only the first half of the dump is the catalogued game.
    m.entry.size = 8 * MIB;
    m.entry.source = "mine.dat";
    return m;
}

// Proven by a catalogued dump's SHA-1 over the first half of what was read;
// the catalogue's name carries an escape the report must write out.
JobResult proved_by_catalogue(const QString &file) {
    JobResult r = base_result(file);
    r.dump.verified = true;
    r.dump.verification = passed_checks(16 * MIB);
    r.dump.looked_up = true;
    r.dump.match = match_of(MatchKind::Sha1, ByteOrder::Z64, "Speed\x1b]0;x\x07 Race (Japan)");
    // Expected to appear in the report's verdict as ", its first 8388608 bytes" and in the JSON as
    // catalogue.first_part.
    r.dump.match_over = 8 * MIB;
    r.dump.passes = 1;
    r.dump.proof = DumpProof::Catalogue;
    return r;
}

// Proven by a second read; a v64 file matched by CRC-32 only, the checks
// not run, a header the game table does not know, no time to take a rate of.
JobResult proved_by_second_read(const QString &file) {
    // Leaves verified unset, so the JSON must have no "verification" object;
    // json_only_what_was_done starts from this case for that reason.
    JobResult r = base_result(file);
    r.dump.file_order = ByteOrder::V64;
    r.dump.header = header_for("ZQXJ");
    r.dump.looked_up = true;
    r.dump.match = match_of(MatchKind::Crc32Size, ByteOrder::V64, "Another Game (Europe)");
    r.dump.passes = 2;
    r.dump.proof = DumpProof::SecondRead;
    // With no elapsed time there is nothing to divide by: the JSON is to leave bytes_per_second
    // out and the report to print "-" for the rate.
    r.dump.report.job_ms = 0;
    return r;
}

// Repaired: one chunk every bit of which a majority decided, one with bits
// no majority decided and more bits than are listed; mirrored contents whose
// header checksum was not checked; nothing catalogued.
JobResult repaired_with_votes(const QString &file) {
    JobResult r = base_result(file);
    // 3146240 bytes is 24 whole chunks of 128 KiB and a 512-byte tail, so the map needs a 25th
    // character. It is also no whole number of MiB, so the Size line ends at "bytes" with no MiB
    // figure after it. Over 2 seconds the rate still rounds to 1.50 MiB/s.
    r.bytes_done = 3 * MIB + 512;
    r.dump.verified = true;
    r.dump.verification = passed_checks(r.bytes_done);
    r.dump.verification.checksum_checked = false;
    r.dump.verification.checksum_matches = false;
    r.dump.verification.boot_code = BootCode::Unknown;
    r.dump.verification.repeats_every = 2 * MIB;
    r.dump.looked_up = true;
    r.dump.passes = 2;
    r.dump.proof = DumpProof::Repaired;
    UnstableChunk agreed;
    // 0x60000 / 0x20000 is 3, so this chunk is the fourth character of the map's row, the R.
    agreed.offset = 0x60000;
    agreed.reads = 9;
    agreed.agreed = true;
    agreed.bits = 2;
    agreed.first_bits = {{0x60005, 3}, {0x6FFFF, 7}};
    // Each vote is offset, bit, reads that gave 1, reads in all, and the decided value. Bit 3 read
    // 1 in 8 of 9 reads and is decided 1; bit 7 read 1 in only 1 of 9 and is decided 0.
    agreed.votes = {{0x60005, 3, 8, 9, 1}, {0x6FFFF, 7, 1, 9, 0}};
    UnstableChunk undecided;
    // 0x1A0000 / 0x20000 is 13, so this chunk is the map's fourteenth character, the U.
    undecided.offset = 0x1A0000;
    undecided.reads = 9;
    // Five bits differed but only two are listed in the votes, which makes the report end the
    // chunk with "and 3 more bits".
    undecided.bits = 5;
    undecided.undecided = 1;
    undecided.first_bits = {{0x1A0010, 0}, {0x1A0011, 6}};
    // A value of -1 stands for undecided: 5 ones in 9 reads is no clear majority. The JSON carries
    // it as null and the report prints "undecided".
    undecided.votes = {{0x1A0010, 0, 5, 9, -1}, {0x1A0011, 6, 9, 9, 1}};
    r.dump.unstable_chunks = {agreed, undecided};
    return r;
}

// Written whole, but no ROM image: a first word in no order, so no header
// and no boot code; read once, unproven, not looked up.
JobResult failed_checks(const QString &file) {
    JobResult r = base_result(file);
    r.outcome = JobOutcome::VerificationFailed;
    r.cause = "not a ROM image (first word 12 37 56 78)";
    r.dump.file_order = ByteOrder::Unknown;
    // Replaces only the first word, with the same four bytes the cause above quotes. The rest of
    // the header stays readable, so the expected "not recognised" comes from the first word alone.
    r.dump.header.replace(0, 4, QByteArray("\x12\x37\x56\x78", 4));
    // This says that the checks ran, not that they passed. The error set below is what turns the
    // report's "passed" into "FAILED" and adds the Check error line.
    r.dump.verified = true;
    r.dump.verification = passed_checks(16 * MIB);
    r.dump.verification.order = ByteOrder::Unknown;
    r.dump.verification.error = r.cause;
    r.dump.passes = 1;
    // An empty dumper must leave the whole line out of the report, and the value out of the JSON
    // too, since no printed field would then cover it.
    r.dump.report.dumper.clear();
    return r;
}

// A dump's file whose name is not UTF-8 where names are bytes: the JSON
// carries its bytes beside the readable form.
QString dump_file() {
    return QDir::temp().absoluteFilePath(path_from_native("facts-caf\xE9.z64"));
}

// The report's fields in order, each with the lines indented under it; a
// label met again (the header's Date) is "Date#2".
struct ReportField {
    QString label;
    QString value;
    QStringList under;
};

// Splits the report back into fields so that each can be held against the JSON. It relies on the
// layout: a title line, labels ending at a colon, values from column 19, and continuation lines
// that begin with a space.
QVector<ReportField> report_fields(const QString &text) {
    QVector<ReportField> fields;
    QStringList seen;
    const QStringList lines = text.split('\n');
    // Starts at the second line because the first is the report's title, which has no label.
    for (const QString &line : lines.mid(1)) {
        if (line.isEmpty())
            continue;
        if (line.startsWith(' ')) {
            // An indented line before any field belongs to nothing. Returning no fields makes the
            // caller's check on their number fail and print the whole text.
            if (fields.isEmpty())
                return {};
            fields.last().under << line;
            continue;
        }
        // The first colon ends the label, so colons in a value, as in a time, do no harm. A line
        // with no colon becomes a label whole, and the test then stops on it as one it does not
        // know.
        QString label = line.left(line.indexOf(':'));
        // The plain label is recorded before any suffix is added, so the count stays right: a
        // second Date becomes "Date#2" and a third would be "Date#3".
        seen << label;
        if (seen.count(label) > 1)
            label += QStringLiteral("#%1").arg(seen.count(label));
        // Labels are padded to 19 characters: "Header checksum:" is 16 and three spaces follow. A
        // wider column in the report must be matched here.
        fields.append({label, line.mid(19), {}});
    }
    return fields;
}

// Follows a dotted path such as "report.header.crc1" through nested objects. A missing key, or a
// step into something that is no object, ends in an undefined value and not a failure, so callers
// that need the value present must test for it. Lists are not entered.
QJsonValue at(const QJsonObject &o, const QString &path) {
    QJsonValue v = o;
    for (const QString &key : path.split('.'))
        v = v.toObject().value(key);
    return v;
}

// Every value's path in the JSON ("proof.unstable_chunks[].votes[].ones");
// an empty object or list is a value of its own.
void leaf_paths(const QJsonValue &v, const QString &path, QSet<QString> &out) {
    // Two map rows both come out as "proof.map[]", and the set keeps one. A list with no items
    // ends at its own path, which is why the Unstable chunks entry names "proof.unstable_chunks"
    // as well as the paths inside it.
    if (v.isObject() && !v.toObject().isEmpty()) {
        // Kept in a variable because toObject returns a new object each time; begin and end must
        // come from the same one.
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            leaf_paths(it.value(), path.isEmpty() ? it.key() : path + '.' + it.key(), out);
    } else if (v.isArray() && !v.toArray().isEmpty()) {
        for (const QJsonValue &item : v.toArray())
            leaf_paths(item, path + "[]", out);
    } else {
        // A null counts as a value too, so an undecided vote's "value" still needs a field that
        // covers it.
        out << path;
    }
}

// JSON numbers are doubles, and printing one directly would give 1.67772e+07 for 16777216. Going
// through qint64 gives all the digits. A missing value comes out as "0".
QString number(const QJsonValue &v) {
    return QString::number(qint64(v.toDouble()));
}

// Eight upper-case digits without the "0x", which the callers write themselves so that it stays
// lower case: 0x6FFFF becomes "0006FFFF".
QString hex(const QJsonValue &v) {
    return QString::number(qint64(v.toDouble()), 16).toUpper().rightJustified(8, '0');
}

// What the report says of a field, told from the JSON: whether its text
// (value) and the lines under it say what o holds. paths are the JSON
// values the field covers.
struct Said {
    // The test counts these paths as covered as soon as the field is printed, whether or not holds
    // looked at them. A path added here therefore needs a comparison in holds as well, or a wrong
    // value under it goes unnoticed.
    QStringList paths;
    std::function<bool(const QJsonObject &o, const QString &value, const QStringList &under)> holds;
};

// For fields whose text is one JSON string. Requiring a string keeps a missing value, which would
// read as empty text, from matching an empty field.
Said same(const QString &path) {
    return {{path}, [path](const QJsonObject &o, const QString &value, const QStringList &) {
                // Text from outside is shown with its controls written out.
                return at(o, path).isString() && value == visible_text(at(o, path).toString());
            }};
}

// For fields whose whole text can be built from the JSON; the match must be exact. The function is
// captured by value because the table that holds it outlives this call.
Said shown(const QStringList &paths, std::function<QString(const QJsonObject &)> text) {
    return {paths, [text](const QJsonObject &o, const QString &value, const QStringList &) {
                return value == text(o);
            }};
}

// The unstable chunks: their count, then each chunk's line with its bits'
// lines under it, and how many bits are not listed.
bool chunks_hold(const QJsonObject &o, const QString &value, const QStringList &under) {
    // Builds every line the JSON calls for and compares the two lists whole, so an extra, missing
    // or misplaced line fails. With no such list in the JSON, the value must be "none" with
    // nothing under it.
    const QJsonArray chunks = at(o, "proof.unstable_chunks").toArray();
    if (value != (chunks.isEmpty() ? QStringLiteral("none") : QString::number(chunks.size())))
        return false;
    QStringList wanted;
    for (const QJsonValue &c : chunks) {
        const QJsonObject chunk = c.toObject();
        // For the second chunk of the repaired case this gives "  at 0x001A0000: 9 reads, 1 bits
        // undecided; 5 bits read differently". The leading spaces count, as report_fields keeps
        // the indent.
        wanted << QStringLiteral("  at 0x%1: %2 reads, %3; %4 bits read differently")
                      .arg(hex(chunk["offset"]), number(chunk["reads"]),
                           chunk["agreed"].toBool()
                               ? QStringLiteral("every bit decided by majority")
                               : number(chunk["undecided"]) + " bits undecided",
                           number(chunk["bits"]));
        const QJsonArray votes = chunk["votes"].toArray();
        for (const QJsonValue &v : votes) {
            const QJsonObject vote = v.toObject();
            // Null is tested before the number is taken, because number() turns null into 0 and an
            // undecided bit would then be expected as "decided 0".
            wanted << QStringLiteral("    0x%1 bit %2: read 1 in %3 of %4 reads, %5")
                          .arg(hex(vote["offset"]), number(vote["bit"]), number(vote["ones"]),
                               number(vote["reads"]),
                               vote["value"].isNull() ? QStringLiteral("undecided")
                                                      : "decided " + number(vote["value"]));
        }
        // Bits that differed less those listed: 5 - 2 gives "and 3 more bits", while 2 - 2 gives
        // no line at all.
        const int more = chunk["bits"].toInt() - votes.size();
        if (more > 0)
            wanted << QStringLiteral("    and %1 more bits").arg(more);
    }
    return under == wanted;
}

// The map: its legend, then each row of the JSON's under it.
bool map_holds(const QJsonObject &o, const QString &value, const QStringList &under) {
    // Only the start of the legend is compared here; the rest, with the chunk size and row length,
    // is held by the full texts of report_text.
    if (!value.startsWith(". proven, R repaired, U unstable, r read once"))
        return false;
    QStringList wanted;
    for (const QJsonValue &row : at(o, "proof.map").toArray())
        wanted << "  " + row.toString();
    // An empty map is refused, since a JSON without one would otherwise agree with a report that
    // printed no rows.
    return !wanted.isEmpty() && under == wanted;
}

// One entry for each label the report may print, as report_fields names it. A new report field
// needs an entry here, and so does a new JSON value unless it goes into JSON_ONLY. The table is
// built on the first call and shared after that.
const QMap<QString, Said> &report_said() {
    static const QMap<QString, Said> said = {
        {"Map", {{"proof.map[]"}, map_holds}},
        {"Program",
         {{"report.program", "report.tool", "report.tool_version"},
          [](const QJsonObject &o, const QString &value, const QStringList &) {
              // The closing space in the prefix makes the version end there: "Molvane 1.0
              // (molvane-cli)" begins with "Molvane 1.0 ", while a program at 1.01 would not.
              const QString program = at(o, "report.program").toString();
              return value == program &&
                     program.startsWith(at(o, "report.tool").toString() + ' ' +
                                        at(o, "report.tool_version").toString() + ' ');
          }}},
        {"Dumper", same("report.dumper")},
        {"System", same("report.os")},
        {"Device", shown({"report.device.name", "report.device.drive"},
                         [](const QJsonObject &o) {
                             return at(o, "report.device.name").toString() + " (drive " +
                                    at(o, "report.device.drive").toString() + ")";
                         })},
        {"Date", same("report.date")},
        {"File", shown({"report.dump_file"},
                       [](const QJsonObject &o) {
                           // The JSON's path is put into the platform's separators first and has
                           // its controls written out after, so the backslashes that mark an
                           // escape are not there yet when separators are converted.
                           return visible_text(
                               QDir::toNativeSeparators(at(o, "report.dump_file").toString()));
                       })},
        {"Header", shown({"report.header"},
                         [](const QJsonObject &o) {
                             // An empty header object is a value at "report.header" itself, which
                             // this field covers. If the JSON does hold header fields, the text
                             // asked for is one that "not recognised" cannot equal, so the two
                             // sides contradicting each other fails.
                             return at(o, "report.header").toObject().isEmpty()
                                        ? QStringLiteral("not recognised")
                                        : QStringLiteral("(header fields)");
                         })},
        {"Header name", same("report.header.name")},
        {"Game code", same("report.header.game_code")},
        {"Media serial", same("report.header.media_serial")},
        {"Region",
         {{"report.header.region", "report.header.country_code"},
          [](const QJsonObject &o, const QString &value, const QStringList &) {
              // A known code reads "Japan (country code 0x4A)". For an unknown one the region is
              // just the code in hex, so it is not repeated in the brackets.
              const QString region = at(o, "report.header.region").toString();
              const QString code = at(o, "report.header.country_code").toString();
              return region == "0x" + code ? value == region + " (a country code not known here)"
                                           : value == region + " (country code 0x" + code + ")";
          }}},
        {"Revision",
         {{"report.header.revision"},
          [](const QJsonObject &o, const QString &value, const QStringList &) {
              // Ties two JSON values together: with version 2, revision must be "Rev 2" and the
              // report must say "Rev 2 (version 1.2)".
              const QString version = number(at(o, "report.header.version"));
              return at(o, "report.header.revision") == "Rev " + version &&
                     value == "Rev " + version + " (version 1." + version + ")";
          }}},
        {"Version",
         shown({"report.header.version"},
               [](const QJsonObject &o) { return number(at(o, "report.header.version")); })},
        {"Header CRC", shown({"report.header.crc1", "report.header.crc2"},
                             [](const QJsonObject &o) {
                                 return at(o, "report.header.crc1").toString() + ' ' +
                                        at(o, "report.header.crc2").toString();
                             })},
        {"Title", same("report.header.title")},
        {"Serial", same("report.header.serial")},
        {"Date#2", same("report.header.date")},
        {"Size",
         {{"report.size"},
          [](const QJsonObject &o, const QString &value, const QStringList &) {
              // Compared by its start because a whole number of MiB is added after it, as in
              // "16777216 bytes (16 MiB)".
              return value.startsWith(number(at(o, "report.size")) + " bytes");
          }}},
        {"Byte order",
         {{"report.byte_order"},
          [](const QJsonObject &o, const QString &value, const QStringList &) {
              // The one order the two sides word differently: the JSON says "unknown" where the
              // report explains that the bytes are as delivered.
              const QString order = at(o, "report.byte_order").toString();
              return order == "unknown" ? value.startsWith("as the device delivered it")
                                        : value == order;
          }}},
        {"CRC-32", same("report.hashes.crc32")},
        {"MD5", same("report.hashes.md5")},
        {"SHA-1", same("report.hashes.sha1")},
        {"SHA-256", same("report.hashes.sha256")},
        {"Catalogue",
         {{"catalogue.matched", "catalogue.name", "catalogue.hash", "catalogue.order",
           "catalogue.source", "catalogue.first_part"},
          [](const QJsonObject &o, const QString &value, const QStringList &) {
              // No catalogue object means no lookup was made, while an object with matched false
              // means one was made and found nothing. The report must keep the two apart.
              if (!o.contains("catalogue"))
                  return value == "not looked up";
              const QJsonObject c = o["catalogue"].toObject();
              if (!c["matched"].toBool())
                  return value == "not catalogued";
              QString verdict =
                  QStringLiteral("%1 (%2 and size match, %3 order, %4)")
                      .arg(visible_text(c["name"].toString()),
                           c["hash"] == "sha1" ? "SHA-1" : "CRC-32", c["order"].toString(),
                           visible_text(c["source"].toString()));
              // Present when the match covers only the beginning of the dump, so the report must
              // not read as if the whole file were the catalogued one.
              if (c.contains("first_part"))
                  verdict += ", its first " + number(c["first_part"]) + " bytes";
              return value.startsWith(verdict);
          }}},
        {"Checks",
         {{"verification.ok"},
          [](const QJsonObject &o, const QString &value, const QStringList &) {
              if (!o.contains("verification"))
                  return value == "not run";
              return value == (at(o, "verification.ok").toBool() ? "passed" : "FAILED");
          }}},
        {"Check error", same("verification.error")},
        {"Boot code",
         {{"verification.boot_code", "verification.boot_crc32"},
          [](const QJsonObject &o, const QString &value, const QStringList &) {
              const QString code = at(o, "verification.boot_code").toString();
              return value == (code == "unknown" ? code : "CIC " + code) +
                                  " (CRC-32 of 0x40-0xFFF: " +
                                  at(o, "verification.boot_crc32").toString() + ")";
          }}},
        {"Header checksum",
         shown({"verification.checksum_checked", "verification.checksum_matches"},
               [](const QJsonObject &o) {
                   // Asked first because checksum_matches means nothing when no check was made: in
                   // the repaired case both are false, and the report must say "not checked", not
                   // "DOES NOT MATCH".
                   if (!at(o, "verification.checksum_checked").toBool())
                       return QStringLiteral("not checked");
                   return at(o, "verification.checksum_matches").toBool()
                              ? QStringLiteral("matches")
                              : QStringLiteral("DOES NOT MATCH");
               })},
        {"Mirrored",
         {{"verification.repeats_every"},
          [](const QJsonObject &o, const QString &value, const QStringList &) {
              return value.startsWith("the contents repeat every " +
                                      number(at(o, "verification.repeats_every")) + " bytes");
          }}},
        {"Passes", shown({"proof.passes"},
                         [](const QJsonObject &o) { return number(at(o, "proof.passes")); })},
        {"Proof", shown({"proof.by"},
                        [](const QJsonObject &o) {
                            // Keyed by the JSON's short names. A name not listed here gives
                            // "(unknown)", which fails against the report, so a new kind of proof
                            // needs its phrase added.
                            static const QMap<QString, QString> phrases = {
                                {"catalogue", "a catalogued dump's SHA-1"},
                                {"second read", "a second read of the cartridge agreed"},
                                {"repaired", "none: repaired, the chunks below decided bit by "
                                             "bit by a clear majority of their reads"},
                                {"none", "none (read once)"}};
                            return phrases.value(at(o, "proof.by").toString(), "(unknown)");
                        })},
        {"Unstable chunks",
         {{"proof.unstable_chunks", "proof.unstable_chunks[].offset",
           "proof.unstable_chunks[].reads", "proof.unstable_chunks[].agreed",
           "proof.unstable_chunks[].bits", "proof.unstable_chunks[].undecided",
           "proof.unstable_chunks[].votes", "proof.unstable_chunks[].votes[].offset",
           "proof.unstable_chunks[].votes[].bit", "proof.unstable_chunks[].votes[].ones",
           "proof.unstable_chunks[].votes[].reads", "proof.unstable_chunks[].votes[].value"},
          chunks_hold}},
        {"Time",
         shown({"report.job_ms"},
               [](const QJsonObject &o) {
                   return QString::number(at(o, "report.job_ms").toDouble() / 1000, 'f', 1) + " s";
               })},
        {"Rate", shown({"report.bytes_per_second"},
                       [](const QJsonObject &o) {
                           const QJsonValue rate = at(o, "report.bytes_per_second");
                           // Without a rate in the JSON the report must show "-" and not a zero.
                           // Otherwise bytes per second are scaled: 8388608 becomes "8.00 MiB/s".
                           return rate.isUndefined()
                                      ? QStringLiteral("-")
                                      : QString::number(rate.toDouble() / MIB, 'f', 2) + " MiB/s";
                       })},
        {"Result", same("report.result")},
    };
    return said;
}

// What the JSON carries that the report does not say: where the report went
// (it cannot name itself), exact bytes of a name, the checks' own view of the
// image (its size, order and hashes in big-endian order, beside the file's
// own in the report), the catalogue entry's serial and size, and the first
// bits of a chunk, which its votes list again.
const QSet<QString> JSON_ONLY = {
    "report.file",
    "report.file_hex",
    "report.error",
    "report.dump_file_hex",
    "verification.size",
    "verification.byte_order",
    "verification.crc32",
    "verification.md5",
    "verification.sha1",
    "catalogue.serial",
    "catalogue.size",
    "proof.unstable_chunks[].first_bits",
    "proof.unstable_chunks[].first_bits[].offset",
    "proof.unstable_chunks[].first_bits[].bit",
};

} // namespace

// Qt Test runs each private slot as a test, and takes a slot named with _data as the source of
// rows for the test of the same name. Those pairs must keep their names in step.
class TestDumpFacts : public QObject {
    Q_OBJECT
private slots:
    void report_and_json_say_the_same_data();
    void report_and_json_say_the_same();
    void report_text_data();
    void report_text();
    void json_only_what_was_done();
};

void TestDumpFacts::report_and_json_say_the_same_data() {
    QTest::addColumn<JobResult>("dump");
    // Between them the rows reach both sides of most choices in report_said: looked up or not,
    // matched or not, checks passed, failed or not run, a rate or none.
    QTest::newRow("proved by the catalogue") << proved_by_catalogue(dump_file());
    QTest::newRow("proved by a second read") << proved_by_second_read(dump_file());
    QTest::newRow("repaired with votes") << repaired_with_votes(dump_file());
    QTest::newRow("failed its checks") << failed_checks(dump_file());
}

void TestDumpFacts::report_and_json_say_the_same() {
    QFETCH(JobResult, dump);
    const QString text = dump_report_text(dump);
    const QJsonObject json = dump_facts_json(dump);
    const QVector<ReportField> fields = report_fields(text);
    // Guards against a layout change that leaves little to compare, which would let the loop below
    // pass on nothing. The report of the failed checks, the shorter of the two written out below,
    // has 22 fields.
    QVERIFY2(fields.size() > 20, qPrintable(text));
    QSet<QString> covered;
    for (const ReportField &f : fields) {
        const QString label = f.label;
        // Must come before the lookup: an unknown label would give an empty Said, whose holds
        // cannot be called.
        QVERIFY2(report_said().contains(label), qPrintable("the report's " + label));
        const Said &said = report_said()[label];
        QVERIFY2(said.holds(json, f.value, f.under),
                 qPrintable(QStringLiteral("%1: %2 | %3\nJSON: %4")
                                .arg(label, f.value, f.under.join(" | "),
                                     QString::fromUtf8(QJsonDocument(json).toJson()))));
        // Most holds functions ignore the lines under a field, so stray indented text is caught
        // here. Only these two compare such lines themselves.
        if (label != "Unstable chunks" && label != "Map")
            QVERIFY2(f.under.isEmpty(), qPrintable(label));
        for (const QString &p : said.paths)
            covered << p;
    }
    // The other direction, from JSON to report. The covered set holds only paths of fields this
    // very report printed, so a value the JSON gives while the report leaves its line out is
    // caught too.
    QSet<QString> leaves;
    leaf_paths(json, QString(), leaves);
    for (const QString &leaf : leaves)
        QVERIFY2(covered.contains(leaf) || JSON_ONLY.contains(leaf),
                 qPrintable("the JSON's " + leaf + ", not in the report"));
}

void TestDumpFacts::report_text_data() {
    QTest::addColumn<JobResult>("dump");
    QTest::addColumn<QString>("text");
    // The text holds @FILE@ where the dump's path goes, since the temporary directory differs
    // between machines.
    QTest::newRow("repaired with votes")
        << repaired_with_votes(dump_file())
        << QStringLiteral(
               "Molvane dump report\n"
               "\n"
               "Program:           Molvane 1.0 (molvane-cli)\n"
               "Dumper:            A. Collector <\\x1b>\n"
               "System:            Test OS 1 (x86_64)\n"
               "Device:            N64 DEVSIM (drive /media/N64)\n"
               "Date:              2024-05-06T07:08:09Z\n"
               "File:              @FILE@\n"
               "\n"
               "Header name:       FACTS?TEST?\n"
               "Game code:         NLCJ\n"
               "Media serial:      NUS-NLCJ\n"
               "Region:            Japan (country code 0x4A)\n"
               "Version:           2\n"
               "Revision:          Rev 2 (version 1.2)\n"
               "Header CRC:        12345678 9ABCDEF0\n"
               "Title:             Super Speed Race 64\n"
               "Serial:            NUS-NLCJ\n"
               "Date:              19980529\n"
               "\n"
               "Size:              3146240 bytes\n"
               "Byte order:        z64 (big-endian)\n"
               "CRC-32:            0A1B2C3D\n"
               "MD5:               00112233445566778899aabbccddeeff\n"
               "SHA-1:             0123456789abcdef0123456789abcdef01234567\n"
               "SHA-256:           "
               "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"
               "\n"
               "Catalogue:         not catalogued\n"
               "Checks:            passed\n"
               "Boot code:         unknown (CRC-32 of 0x40-0xFFF: 90BB6CB5)\n"
               "Header checksum:   not checked\n"
               "Mirrored:          the contents repeat every 2097152 bytes (2 MiB)\n"
               "Passes:            2\n"
               "Proof:             none: repaired, the chunks below decided bit by bit by a clear "
               "majority of their reads\n"
               "Unstable chunks:   2\n"
               "  at 0x00060000: 9 reads, every bit decided by majority; 2 bits read differently\n"
               "    0x00060005 bit 3: read 1 in 8 of 9 reads, decided 1\n"
               "    0x0006FFFF bit 7: read 1 in 1 of 9 reads, decided 0\n"
               "  at 0x001A0000: 9 reads, 1 bits undecided; 5 bits read differently\n"
               "    0x001A0010 bit 0: read 1 in 5 of 9 reads, undecided\n"
               "    0x001A0011 bit 6: read 1 in 9 of 9 reads, decided 1\n"
               "    and 3 more bits\n"
               "\n"
               "Time:              2.0 s\n"
               "Rate:              1.50 MiB/s\n"
               "Result:            success\n"
               "\n"
               "Map:               . proven, R repaired, U unstable, r read once (unproven); a "
               "character per 128 KiB chunk, 64 a row\n"
               "  0x00000000 ...R.........U...........\n");
    // 16 MiB is 128 chunks of 128 KiB, so the map takes two rows of 64 and the second begins at
    // 0x00800000. Every chunk is r, as one pass proves nothing.
    QTest::newRow("failed its checks")
        << failed_checks(dump_file())
        << QStringLiteral(
               "Molvane dump report\n"
               "\n"
               "Program:           Molvane 1.0 (molvane-cli)\n"
               "System:            Test OS 1 (x86_64)\n"
               "Device:            N64 DEVSIM (drive /media/N64)\n"
               "Date:              2024-05-06T07:08:09Z\n"
               "File:              @FILE@\n"
               "\n"
               "Header:            not recognised\n"
               "\n"
               "Size:              16777216 bytes (16 MiB)\n"
               "Byte order:        as the device delivered it (not a ROM image's order)\n"
               "CRC-32:            0A1B2C3D\n"
               "MD5:               00112233445566778899aabbccddeeff\n"
               "SHA-1:             0123456789abcdef0123456789abcdef01234567\n"
               "SHA-256:           "
               "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"
               "\n"
               "Catalogue:         not looked up\n"
               "Checks:            FAILED\n"
               "Check error:       not a ROM image (first word 12 37 56 78)\n"
               "Passes:            1\n"
               "Proof:             none (read once)\n"
               "Unstable chunks:   none\n"
               "\n"
               "Time:              2.0 s\n"
               "Rate:              8.00 MiB/s\n"
               "Result:            written, but its checks failed\n"
               "\n"
               "Map:               . proven, R repaired, U unstable, r read once (unproven); a "
               "character per 128 KiB chunk, 64 a row\n"
               "  0x00000000 "
               "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr\n"
               "  0x00800000 "
               "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr\n");
}

// The report's text, which collectors keep and tools read, line for line.
void TestDumpFacts::report_text() {
    QFETCH(JobResult, dump);
    QFETCH(QString, text);
    // The path goes through the same forms the report needs: absolute, readable where its bytes
    // are not UTF-8, native separators, controls written out.
    const QString file = visible_text(
        QDir::toNativeSeparators(readable_path(QFileInfo(dump.dump.file).absoluteFilePath())));
    QCOMPARE(dump_report_text(dump), text.replace("@FILE@", file));
}

// The JSON has no report where none was asked for, no proof where nothing
// was read, no checks or verdict that were not made.
void TestDumpFacts::json_only_what_was_done() {
    JobResult dump = proved_by_second_read(dump_file());
    // Shows first that this result does yield a report, so its absence at the end comes from the
    // reset and not from a builder that never writes one.
    QVERIFY(dump_facts_json(dump).contains("report"));
    QVERIFY(!dump_facts_json(dump).contains("verification"));
    // Clears the three sources one by one: report details, passes read, and lookup. The header,
    // hand-set match and byte count stay in the result, and none of them may bring a section back.
    dump.dump.report = DumpReport();
    dump.dump.passes = 0;
    dump.dump.looked_up = false;
    // Comparing with an empty object also rules out sections left behind as empty objects or
    // nulls.
    QCOMPARE(dump_facts_json(dump), QJsonObject());
}

// Supplies a main with a core application only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestDumpFacts)
#include "tst_dump_facts.moc"
