/*
 * Applies an IPS or BPS patch to a ROM held in memory and brings the header checksum back in line.
 * apply_patch recognises the format by its first bytes, puts the ROM in big-endian order, hands it
 * to apply_ips or apply_bps, and then runs fix_header_checksum on the result. Both formats are
 * parsed through PatchReader, which refuses to read past its range, and each refusal puts a
 * sentence in why. The work is done on local copies, so the caller's out and report are filled
 * only once every step has succeeded.
 */
#include "rom_patch.h"

#include "bytes.h"
#include "native_path.h"

#include <QCoreApplication>
#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr char IPS_MAGIC[] = "PATCH";
constexpr int IPS_MAGIC_SIZE = 5;
constexpr char IPS_END[] = "EOF";
constexpr int IPS_END_SIZE = 3;
constexpr int IPS_TRUNCATION_SIZE = 3;
constexpr char BPS_MAGIC[] = "BPS1";
constexpr int BPS_MAGIC_SIZE = 4;
// Source CRC-32, target CRC-32, then the patch's own CRC-32, each little-endian.
constexpr int BPS_FOOTER_SIZE = 12;
// No size or offset a BPS patch may name comes near this; a number beyond it
// is refused before any arithmetic on it could wrap.
constexpr uint64_t BPS_NUMBER_LIMIT = uint64_t(1) << 40;
static_assert(uint64_t(MAX_PATCHED_SIZE) < BPS_NUMBER_LIMIT, "every real size fits");

uint32_t crc32_of(const uint8_t *data, int64_t count) {
    // Sizes are capped well below 4 GiB, so one call takes all of them.
    return uint32_t(::crc32(::crc32(0L, Z_NULL, 0), data, uInt(count)));
}

uint32_t crc32_of(const QByteArray &data) {
    return crc32_of(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
}

// Reads forward through part of a patch; every read says whether the bytes
// were there.
class PatchReader {
public:
    // Keeps a bare pointer into patch, so the array must outlive the reader and stay unmodified.
    // from and end are positions in the whole patch, end excluded, with from no greater than end.
    PatchReader(const QByteArray &patch, int64_t from, int64_t end)
        : data_(reinterpret_cast<const uint8_t *>(patch.constData())), at_(from), end_(end) {}
    int64_t at() const { return at_; }
    int64_t left() const { return end_ - at_; }
    // Callers take this pointer first and then call skip for the length they need; the bytes may
    // be read only when that skip succeeds.
    const uint8_t *here() const { return data_ + at_; }
    // A refused skip leaves the position where it was. Only the upper bound is tested, so count
    // must not be negative.
    bool skip(int64_t count) {
        if (count > left())
            return false;
        at_ += count;
        return true;
    }
    // An unsigned big-endian number of count bytes (IPS).
    bool big_endian(int count, uint32_t &value) {
        // The whole number must be present before any of it is consumed, so a failed read moves
        // nothing. The bytes 00 01 10 give 0x000110, which is 272; count may be at most 4 for
        // value to hold it.
        if (count > left())
            return false;
        value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | data_[at_++];
        return true;
    }
    enum class Number { Ok, Truncated, TooLarge };
    // BPS's variable-length number: seven bits a byte, the last byte marked
    // by its top bit, each further byte adding one to what the shorter forms
    // could say.
    Number varint(uint64_t &value) {
        // The byte FF alone is 127, the largest one-byte number. The bytes 00 80 are 128: the
        // first adds 0, shift becomes 128 and is added to value, and the second adds 0 and ends
        // the number. So no value has two spellings.
        value = 0;
        uint64_t shift = 1;
        for (;;) {
            if (left() < 1)
                return Number::Truncated;
            const uint8_t byte = data_[at_++];
            value += (byte & 0x7Fu) * shift;
            if ((byte & 0x80u) != 0)
                return value < BPS_NUMBER_LIMIT ? Number::Ok : Number::TooLarge;
            shift <<= 7;
            value += shift;
            // Tested in every round, this also bounds the loop: after a sixth byte without the end
            // mark, shift is 2^42 and the number is refused, long before shift or value could
            // wrap.
            if (value >= BPS_NUMBER_LIMIT)
                return Number::TooLarge;
        }
    }

private:
    const uint8_t *data_;
    int64_t at_;
    int64_t end_;
};

bool starts_with(const QByteArray &data, const char *magic, int size) {
    return data.size() >= size && std::memcmp(data.constData(), magic, size_t(size)) == 0;
}

QString too_large_text() {
    return QCoreApplication::translate(
               "Patch",
               "The patched image would be larger than %1 bytes, more than a cartridge holds.")
        .arg(MAX_PATCHED_SIZE);
}

// Writes count bytes at offset, growing the image with zeros when the record
// reaches past its end (IPS may lengthen an image).
bool ips_write(QByteArray &image, int64_t offset, int64_t count, const uint8_t *bytes, int fill,
               QString &why) {
    // Computed in 64 bits and compared with the cap before the image grows, so the later narrowing
    // to int holds.
    const int64_t end = offset + count;
    if (end > MAX_PATCHED_SIZE) {
        why = too_large_text();
        return false;
    }
    if (end > image.size()) {
        const int old = image.size();
        image.resize(int(end));
        // resize leaves the added bytes undefined, hence the zeros. With a 1000-byte image and 4
        // bytes for offset 1010, the image grows to 1014, bytes 1000 to 1013 are cleared, and the
        // record then fills the last four, leaving a gap of ten zeros.
        std::memset(image.data() + old, 0, size_t(end - old));
    }
    // A data record passes a pointer into the patch, which resizing the image does not disturb; a
    // run passes null and its byte in fill.
    if (bytes != nullptr)
        std::memcpy(image.data() + offset, bytes, size_t(count));
    else
        std::memset(image.data() + offset, fill, size_t(count));
    return true;
}

// One record at the reader: offset, size and data, or an RLE run (size 0,
// then a count and the byte to repeat).
bool ips_record(PatchReader &in, QByteArray &image, QString &why) {
    // Kept before anything is read, so that messages name the start of the record, counted from
    // the start of the patch: the first record is at byte 5, after the magic.
    const int64_t record_at = in.at();
    const QString truncated =
        QCoreApplication::translate("Patch",
                                    "The IPS patch ends in the middle of the record at byte %1.")
            .arg(record_at);
    uint32_t offset = 0, size = 0;
    if (!in.big_endian(3, offset) || !in.big_endian(2, size)) {
        why = truncated;
        return false;
    }
    if (size != 0) {
        const uint8_t *bytes = in.here();
        if (!in.skip(size)) {
            why = truncated;
            return false;
        }
        return ips_write(image, offset, size, bytes, 0, why);
    }
    // The record 00 02 00 00 00 00 10 FF has offset 512 and size 0, so a count of 16 and the value
    // FF follow, and bytes 512 to 527 become FF.
    uint32_t count = 0, value = 0;
    if (!in.big_endian(2, count) || !in.big_endian(1, value)) {
        why = truncated;
        return false;
    }
    // A run of no bytes writes nothing, yet would grow the image to its
    // offset: no tool makes one, so the patch is broken.
    if (count == 0) {
        why = QCoreApplication::translate(
                  "Patch", "The IPS patch holds a run of no bytes in the record at byte %1.")
                  .arg(record_at);
        return false;
    }
    return ips_write(image, offset, count, nullptr, int(value), why);
}

bool apply_ips(const QByteArray &patch, QByteArray &image, QString &why) {
    PatchReader in(patch, IPS_MAGIC_SIZE, patch.size());
    for (;;) {
        // The marker has to be looked for before a record is read, because the same three bytes
        // would also parse as the offset 0x454F46.
        if (in.left() >= IPS_END_SIZE && std::memcmp(in.here(), IPS_END, IPS_END_SIZE) == 0) {
            in.skip(IPS_END_SIZE);
            break;
        }
        // Only a patch ending exactly between records gets this message. One or two leftover bytes
        // go to ips_record, which reports a record cut in the middle.
        if (in.left() == 0) {
            why = QCoreApplication::translate("Patch",
                                              "The IPS patch is cut short: it has no EOF marker.");
            return false;
        }
        // Earlier records have already changed image by the time one fails; that does no harm
        // because apply_patch passes a working copy and drops it on failure.
        if (!ips_record(in, image, why))
            return false;
    }
    if (in.left() == 0)
        return true;
    // The one thing that may follow the marker: the size to cut the image to.
    uint32_t truncate_to = 0;
    // big_endian runs only when exactly three bytes are left, so it cannot fail here, and left()
    // in the message still counts everything after the marker.
    if (in.left() != IPS_TRUNCATION_SIZE || !in.big_endian(IPS_TRUNCATION_SIZE, truncate_to)) {
        why = QCoreApplication::translate(
                  "Patch", "The IPS patch has %1 unexpected bytes after its EOF marker.")
                  .arg(in.left());
        return false;
    }
    // An empty image is no ROM: a cut to nothing is a broken patch.
    if (truncate_to == 0) {
        why = QCoreApplication::translate("Patch", "The IPS patch cuts the image to nothing.");
        return false;
    }
    // The trailing size may only shorten the image; a size equal to the present one is accepted
    // and changes nothing.
    if (truncate_to > uint32_t(image.size())) {
        why = QCoreApplication::translate(
                  "Patch", "The IPS patch cuts the image to %1 bytes, past its end (%2 bytes).")
                  .arg(truncate_to)
                  .arg(image.size());
        return false;
    }
    image.truncate(int(truncate_to));
    return true;
}

// actions_at and actions_end are positions in the patch, the end excluded. They are kept so that
// run_bps_actions can start a new reader over the same actions for each of its two passes.
struct BpsHeader {
    uint64_t source_size = 0;
    uint64_t target_size = 0;
    int64_t actions_at = 0;
    int64_t actions_end = 0;
    uint32_t source_crc32 = 0;
    uint32_t target_crc32 = 0;
};

QString bps_truncated_text() {
    return QCoreApplication::translate("Patch", "The BPS patch is cut short.");
}

QString bps_number_text(PatchReader::Number number) {
    return number == PatchReader::Number::Truncated
               ? bps_truncated_text()
               : QCoreApplication::translate(
                     "Patch", "The BPS patch holds a number too large to be a size or an offset.");
}

// The sizes, the metadata skipped, the footer's CRCs; the patch's own CRC-32
// is checked here, before anything else in it is believed.
bool read_bps_header(const QByteArray &patch, BpsHeader &header, QString &why) {
    // The least a patch can hold is 4 bytes of magic, three one-byte numbers and the 12-byte
    // footer, 19 in all. Below that, the footer's position could fall before the start of the
    // data.
    if (patch.size() < BPS_MAGIC_SIZE + 3 + BPS_FOOTER_SIZE) {
        why = bps_truncated_text();
        return false;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(patch.constData());
    const int64_t footer = patch.size() - BPS_FOOTER_SIZE;
    const uint32_t stored = load_le32(bytes + footer + 8);
    // The patch's own CRC-32 covers all but the last four bytes. For a patch of 100 bytes the
    // footer begins at 88, the sum runs over bytes 0 to 95, and the stored value sits at 96.
    const uint32_t actual = crc32_of(bytes, footer + 8);
    if (stored != actual) {
        why = QCoreApplication::translate(
                  "Patch", "The BPS patch is damaged: its CRC-32 is %1, its footer says %2.")
                  .arg(hex32(actual), hex32(stored));
        return false;
    }
    header.source_crc32 = load_le32(bytes + footer);
    header.target_crc32 = load_le32(bytes + footer + 4);
    // The reader stops at the footer, so neither a number nor the metadata can run on into the
    // CRCs.
    PatchReader in(patch, BPS_MAGIC_SIZE, footer);
    uint64_t metadata_size = 0;
    // The order of this list is the order in the patch; swapping two entries would swap their
    // meaning.
    for (uint64_t *value : {&header.source_size, &header.target_size, &metadata_size}) {
        const PatchReader::Number number = in.varint(*value);
        if (number != PatchReader::Number::Ok) {
            why = bps_number_text(number);
            return false;
        }
    }
    // varint has kept the size below 2^40, so the cast cannot turn it negative. The metadata's
    // content is not looked at.
    if (!in.skip(int64_t(metadata_size))) {
        why = bps_truncated_text();
        return false;
    }
    header.actions_at = in.at();
    header.actions_end = footer;
    return true;
}

// Where a BPS patch is in its actions: what it has written and where its two
// copy cursors point.
struct BpsCursor {
    // All three begin at zero for each pass. The two copy cursors are kept from one action to the
    // next: each stays just behind the last byte its previous copy read, and the next distance
    // counts from there.
    int64_t written = 0;
    int64_t source_at = 0;
    int64_t target_at = 0;
};

// A copy's cursor moves by a signed distance (the low bit is the sign) and
// must then read length bytes inside [0, limit).
bool bps_move(PatchReader &in, int64_t &cursor, uint64_t length, int64_t limit, QString &why) {
    uint64_t distance = 0;
    const PatchReader::Number number = in.varint(distance);
    if (number != PatchReader::Number::Ok) {
        why = bps_number_text(number);
        return false;
    }
    // A distance of 9 is binary 1001: the low bit says backwards and the rest is 4, so the cursor
    // moves by -4; a distance of 8 moves it by +4.
    const int64_t step = int64_t(distance >> 1);
    cursor += (distance & 1) != 0 ? -step : step;
    // The order of the tests matters: once cursor is known to lie in 0..limit, limit - cursor
    // cannot be negative, and its cast to unsigned is exact.
    if (cursor < 0 || cursor > limit || uint64_t(limit - cursor) < length) {
        why = QCoreApplication::translate(
                  "Patch", "The BPS patch copies from outside the data it may read, at offset %1.")
                  .arg(cursor);
        return false;
    }
    return true;
}

// One action. target is null on the dry run, which checks every size and
// offset before the target's memory is taken.
bool bps_action(PatchReader &in, const QByteArray &source, uint8_t *target, uint64_t target_size,
                BpsCursor &c, QString &why) {
    uint64_t data = 0;
    const PatchReader::Number number = in.varint(data);
    if (number != PatchReader::Number::Ok) {
        why = bps_number_text(number);
        return false;
    }
    // The low two bits of data choose the action and the rest is the length less one, so no action
    // is empty. For 13, binary 1101, the action is 1 and the length is 3 + 1 = 4.
    const uint64_t length = (data >> 2) + 1;
    // Written as a subtraction so that nothing can wrap. It relies on written never passing
    // target_size, which this very test upholds for the next action.
    if (length > target_size - uint64_t(c.written)) {
        why = QCoreApplication::translate(
                  "Patch", "The BPS patch writes past the end of its target (%1 bytes).")
                  .arg(target_size);
        return false;
    }
    const auto *from_source = reinterpret_cast<const uint8_t *>(source.constData());
    switch (data & 3) {
    case 0: // SourceRead: the source's bytes at the same place
        // The target may be longer than the source, so written can already lie past the source's
        // end; that is ruled out first, before the difference is cast to unsigned.
        if (c.written > source.size() || uint64_t(source.size() - c.written) < length) {
            why = QCoreApplication::translate(
                      "Patch", "The BPS patch reads past the end of the source at offset %1.")
                      .arg(c.written);
            return false;
        }
        if (target != nullptr)
            std::memcpy(target + c.written, from_source + c.written, size_t(length));
        break;
    case 1: { // TargetRead: bytes carried in the patch
        const uint8_t *bytes = in.here();
        if (!in.skip(int64_t(length))) {
            why = bps_truncated_text();
            return false;
        }
        if (target != nullptr)
            std::memcpy(target + c.written, bytes, size_t(length));
        break;
    }
    case 2: // SourceCopy: anywhere in the source
        if (!bps_move(in, c.source_at, length, source.size(), why))
            return false;
        if (target != nullptr)
            std::memcpy(target + c.written, from_source + c.source_at, size_t(length));
        c.source_at += int64_t(length);
        break;
    default: // TargetCopy: what was written already, byte by byte (runs may overlap)
        // Only the first byte has to exist already, hence the length of 1: the loop creates the
        // others before it reads them. With written at 5, target_at at 4 and length 3, byte 4 is
        // copied to 5, 5 to 6 and 6 to 7, repeating one value. A block copy would not give that
        // result.
        if (!bps_move(in, c.target_at, 1, c.written, why))
            return false;
        if (target != nullptr) {
            for (uint64_t i = 0; i < length; ++i)
                target[c.written + int64_t(i)] = target[c.target_at + int64_t(i)];
        }
        c.target_at += int64_t(length);
        break;
    }
    // Advanced last, because the branches above use the old value as the place to write.
    c.written += int64_t(length);
    return true;
}

bool run_bps_actions(const QByteArray &patch, const BpsHeader &header, const QByteArray &source,
                     uint8_t *target, QString &why) {
    // A new reader and new cursors for each call make the dry run and the writing run take the
    // same steps. The loop ends because every successful action consumes at least one byte of the
    // patch.
    PatchReader in(patch, header.actions_at, header.actions_end);
    BpsCursor cursor;
    while (in.left() > 0) {
        if (!bps_action(in, source, target, header.target_size, cursor, why))
            return false;
    }
    // bps_action already refuses to write too much, so what this catches is a target left partly
    // unwritten.
    if (uint64_t(cursor.written) != header.target_size) {
        why = QCoreApplication::translate(
                  "Patch", "The BPS patch writes %1 bytes, but its header says the target has %2.")
                  .arg(cursor.written)
                  .arg(header.target_size);
        return false;
    }
    return true;
}

bool apply_bps(const QByteArray &patch, const QByteArray &source, QByteArray &out, QString &why) {
    BpsHeader header;
    if (!read_bps_header(patch, header, why))
        return false;
    const uint32_t source_crc32 = crc32_of(source);
    // source is the image after apply_patch put it in big-endian order, so a .v64 or .n64 copy of
    // the right ROM still matches.
    if (header.source_size != uint64_t(source.size()) || header.source_crc32 != source_crc32) {
        why = QCoreApplication::translate(
                  "Patch",
                  "This patch is for another ROM: it expects %1 bytes with CRC-32 %2; the ROM "
                  "given has %3 bytes with CRC-32 %4.")
                  .arg(header.source_size)
                  .arg(hex32(header.source_crc32))
                  .arg(source.size())
                  .arg(hex32(source_crc32));
        return false;
    }
    // The cap comes before both passes: it keeps the lengths in the actions small enough for their
    // casts, and the int conversion of the target size below exact.
    if (header.target_size > uint64_t(MAX_PATCHED_SIZE)) {
        why = too_large_text();
        return false;
    }
    // With a null target this only checks. A patch whose actions are broken is refused before any
    // target memory is taken, and the second pass repeats the same checks while writing.
    if (!run_bps_actions(patch, header, source, nullptr, why))
        return false;
    QByteArray target(int(header.target_size), '\0');
    if (!run_bps_actions(patch, header, source, reinterpret_cast<uint8_t *>(target.data()), why))
        return false;
    // The structure checks cannot tell whether the bytes are the intended ones; this comparison
    // does, and out is assigned only after it.
    const uint32_t target_crc32 = crc32_of(target);
    if (target_crc32 != header.target_crc32) {
        why = QCoreApplication::translate(
                  "Patch", "The patched image is not what the patch expects: its CRC-32 is %1, the "
                           "patch says %2.")
                  .arg(hex32(target_crc32), hex32(header.target_crc32));
        return false;
    }
    out = target;
    return true;
}

void put_be32(QByteArray &image, int at, uint32_t value) {
    // The highest byte goes first: 0x12345678 is stored as 12 34 56 78.
    for (int i = 0; i < 4; ++i)
        image[at + i] = char(value >> (24 - 8 * i));
}

// The patched code or data no longer add up to the header's checksum, and the
// boot code would refuse to start the image: the checksum is written anew
// when the boot code is one whose checksum is known.
void fix_header_checksum(QByteArray &image, PatchReport &report) {
    // The size is tested first because the boot code and checksum functions need that many bytes.
    // The order is detected again on the patched image, since a patch may have changed the first
    // word. Returning here leaves the report's checksum fields as they were.
    if (image.size() < CHECKSUM_END || detect_byte_order(image) != ByteOrder::Z64)
        return;
    report.boot_code = identify_boot_code(boot_code_crc32(image));
    if (report.boot_code == BootCode::Unknown)
        return;
    report.checksums_checked = true;
    report.old_checksum = stored_header_checksum(image);
    report.new_checksum = compute_header_checksum(image, report.boot_code);
    if (report.old_checksum.crc1 == report.new_checksum.crc1 &&
        report.old_checksum.crc2 == report.new_checksum.crc2)
        return;
    // Both words lie in the header, outside the boot code and outside the range the checksum is
    // computed over, so storing them does not alter the checksum just computed.
    put_be32(image, ROM_CRC1_OFFSET, report.new_checksum.crc1);
    put_be32(image, ROM_CRC2_OFFSET, report.new_checksum.crc2);
    report.checksums_fixed = true;
}

} // namespace

QString patch_format_name(PatchFormat format) {
    switch (format) {
    case PatchFormat::Ips:
        return QStringLiteral("IPS");
    case PatchFormat::Bps:
        return QStringLiteral("BPS");
    case PatchFormat::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

PatchFormat patch_format_of(const QByteArray &head) {
    if (starts_with(head, IPS_MAGIC, IPS_MAGIC_SIZE))
        return PatchFormat::Ips;
    if (starts_with(head, BPS_MAGIC, BPS_MAGIC_SIZE))
        return PatchFormat::Bps;
    return PatchFormat::Unknown;
}

// Unknown also covers a file that cannot be opened, so the answer alone does not tell the two
// cases apart.
PatchFormat patch_file_format(const QString &path) {
    QFile file;
    if (!open_image_file(file, path))
        return PatchFormat::Unknown;
    return patch_format_of(file.read(std::max(IPS_MAGIC_SIZE, BPS_MAGIC_SIZE)));
}

// Callers must look at why, not at the returned bytes: an empty file gives empty bytes with an
// empty why, and a short read returns what was read together with an error text.
QByteArray read_patch_input(const QString &path, QString &why) {
    why.clear();
    QFile file;
    if (!open_image_file(file, path, &why))
        return {};
    // Tested before readAll, so an oversized file is turned away without being loaded.
    if (file.size() > MAX_PATCH_INPUT) {
        why =
            QCoreApplication::translate("Patch", "it is larger than %1 bytes").arg(MAX_PATCH_INPUT);
        return {};
    }
    QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        why = file.errorString();
    return bytes;
}

bool apply_patch(const QByteArray &rom, const QByteArray &patch, QByteArray &out, QString &why,
                 PatchReport *report) {
    // out is emptied before rom and patch are read, so it must not be the same object as either.
    out.clear();
    PatchReport done;
    done.format = patch_format_of(patch);
    if (done.format == PatchFormat::Unknown) {
        why = QCoreApplication::translate("Patch", "This is not an IPS or BPS patch.");
        return false;
    }
    if (rom.size() > MAX_PATCHED_SIZE) {
        why = QCoreApplication::translate(
                  "Patch", "The ROM is larger than %1 bytes, more than a cartridge holds.")
                  .arg(MAX_PATCHED_SIZE);
        return false;
    }
    done.rom_order = detect_byte_order(rom);
    const QByteArray source =
        done.rom_order == ByteOrder::Unknown ? rom : to_big_endian(rom, done.rom_order);
    // The size and CRC-32 reported for the ROM are those of the converted copy, which for a .v64
    // or .n64 file differs from the bytes in the file.
    done.source_size = source.size();
    done.source_crc32 = crc32_of(source);
    QByteArray image;
    if (done.format == PatchFormat::Ips) {
        image = source;
        if (!apply_ips(patch, image, why))
            return false;
    } else if (!apply_bps(patch, source, image, why)) {
        return false;
    }
    // This has to follow apply_bps, whose target CRC-32 is for the image before any checksum
    // repair, and precede the CRC-32 below, which is reported for the final image.
    fix_header_checksum(image, done);
    done.target_size = image.size();
    done.target_crc32 = crc32_of(image);
    out = image;
    if (report != nullptr)
        *report = done;
    return true;
}

QStringList PatchReport::lines() const {
    QStringList lines;
    lines
        << QCoreApplication::translate("Patch", "Patch format: %1.").arg(patch_format_name(format));
    if (rom_order == ByteOrder::Unknown)
        lines << QCoreApplication::translate(
            "Patch", "The ROM's byte order is not recognised; the patch was applied to its "
                     "bytes as they are.");
    else if (rom_order != ByteOrder::Z64)
        lines << QCoreApplication::translate(
                     "Patch", "The ROM is in %1 order; it was put in z64 (big-endian) order before "
                              "patching, and the patched image is z64.")
                     .arg(byte_order_name(rom_order));
    lines << QCoreApplication::translate("Patch", "ROM: %1 bytes, CRC-32 %2.")
                 .arg(source_size)
                 .arg(hex32(source_crc32));
    // This can be said without a flag because apply_patch hands out a report only on success, and
    // apply_bps succeeds only when all three agree.
    if (format == PatchFormat::Bps)
        lines << QCoreApplication::translate(
            "Patch", "The patch's source, target and own CRC-32 all match.");
    lines << QCoreApplication::translate("Patch", "Patched image: %1 bytes, CRC-32 %2.")
                 .arg(target_size)
                 .arg(hex32(target_crc32));
    // checksums_fixed is set only where checksums_checked is set too, so it has to be tested first
    // or a repair would be reported as a match.
    if (checksums_fixed)
        lines << QCoreApplication::translate(
                     "Patch", "Header checksums recomputed for the patched image (CIC %1).")
                     .arg(boot_code_name(boot_code));
    else if (checksums_checked)
        lines << QCoreApplication::translate("Patch",
                                             "Header checksums match the patched image (CIC %1).")
                     .arg(boot_code_name(boot_code));
    else
        lines << QCoreApplication::translate(
            "Patch", "Header checksums left as they are: the boot code is unknown or the "
                     "image too short.");
    return lines;
}
