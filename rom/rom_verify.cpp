#include "rom_verify.h"

#include "image_digests.h"
#include "native_path.h"
#include "visible_text.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 MIB = qint64{1024} * 1024;

// byte_order_name() and boot_code_name() stay English for the JSON object;
// the lines shown to the user get these.
QString order_text(ByteOrder order) {
    switch (order) {
    case ByteOrder::Z64:
        return QCoreApplication::translate("RomVerify", "z64 (big-endian)");
    case ByteOrder::V64:
        return QCoreApplication::translate("RomVerify", "v64 (byte-swapped)");
    case ByteOrder::N64:
        return QCoreApplication::translate("RomVerify", "n64 (little-endian)");
    case ByteOrder::Unknown:
        break;
    }
    return QCoreApplication::translate("RomVerify", "unknown");
}

QString boot_code_text(BootCode code) {
    if (code == BootCode::Unknown)
        return QCoreApplication::translate("RomVerify", "unknown");
    return boot_code_name(code);
}

QString not_a_rom_image() {
    return QCoreApplication::translate("RomVerify",
                                       "not a ROM image: the first word is neither 80 37 12 40, "
                                       "37 80 40 12 nor 40 12 37 80");
}

// Reads up to length bytes at offset; false when fewer arrived.
bool read_at(QIODevice &dev, qint64 offset, char *into, qint64 length) {
    if (!dev.seek(offset))
        return false;
    qint64 done = 0;
    while (done < length) {
        const qint64 n = dev.read(into + done, length - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// True when bytes [0, half) equal [half, 2 * half), compared piece by piece.
bool halves_equal(QIODevice &dev, qint64 half, QByteArray &a, QByteArray &b) {
    for (qint64 at = 0; at < half; at += a.size()) {
        const qint64 n = std::min<qint64>(a.size(), half - at);
        if (!read_at(dev, at, a.data(), n) || !read_at(dev, half + at, b.data(), n))
            return false;
        if (std::memcmp(a.constData(), b.constData(), size_t(n)) != 0)
            return false;
    }
    return true;
}

} // namespace

// The report's texts are the user's language; the hashes, hex values and
// byte-order tokens inside them are the same in every language.
QString size_text(qint64 bytes) {
    if (bytes % MIB == 0)
        return QCoreApplication::translate("RomVerify", "%1 MiB").arg(bytes / MIB);
    return QCoreApplication::translate("RomVerify", "%1 bytes").arg(bytes);
}

bool VerifyReport::ok() const {
    return readable && order != ByteOrder::Unknown && !(checksum_checked && !checksum_matches) &&
           size >= CHECKSUM_END;
}

namespace {

constexpr qint64 PIECE = 0x20000;

// Hashes the whole image in big-endian order, piece by piece, keeping only
// the bytes the header checksum covers. False (with the report's error set)
// when a piece cannot be read.
bool hash_image(QIODevice &dev, VerifyReport &r, QByteArray &piece, QByteArray &head) {
    head.reserve(int(std::min<qint64>(r.size, CHECKSUM_END)));
    ImageHashes hashes;
    for (qint64 at = 0; at < r.size; at += PIECE) {
        const qint64 n = std::min(PIECE, r.size - at);
        if (!read_at(dev, at, piece.data(), n)) {
            r.readable = false;
            r.error = QCoreApplication::translate("RomVerify", "read error at byte %1").arg(at);
            return false;
        }
        convert_byte_order(piece.data(), n, r.order, ByteOrder::Z64);
        hashes.add(piece.constData(), n);
        if (at < CHECKSUM_END)
            head.append(piece.constData(), int(std::min<qint64>(n, CHECKSUM_END - at)));
    }
    r.crc32 = hashes.crc32();
    r.md5 = hashes.md5();
    r.sha1 = hashes.sha1();
    return true;
}

// The boot code and the header checksum, from the first CHECKSUM_END bytes.
void check_header(VerifyReport &r, const QByteArray &head) {
    r.boot_crc32 = boot_code_crc32(head);
    r.boot_code = identify_boot_code(r.boot_crc32);
    r.header = stored_header_checksum(head);
    if (r.boot_code != BootCode::Unknown) {
        r.computed = compute_header_checksum(head, r.boot_code);
        r.checksum_checked = true;
        r.checksum_matches = r.computed.crc1 == r.header.crc1 && r.computed.crc2 == r.header.crc2;
    }
}

// The mirroring period found, then the header checks where the image is long
// enough to hold what the checksum covers.
void finish_report(VerifyReport &r, qint64 period, const QByteArray &head) {
    if (period < r.size)
        r.repeats_every = period;
    if (r.size < CHECKSUM_END) {
        r.error =
            QCoreApplication::translate(
                "RomVerify", "too short to check: %1 bytes, the header checksum covers up to %2")
                .arg(r.size)
                .arg(CHECKSUM_END);
        return;
    }
    check_header(r, head);
}

} // namespace

VerifyReport verify_rom(QIODevice &dev) {
    // Streams the image in 128 KiB pieces, so a 64 MiB dump is checked without
    // holding it in memory; only the first 0x101000 bytes are kept for the
    // header checksum.
    VerifyReport r;
    r.readable = true;
    r.size = dev.size();
    QByteArray piece(int(PIECE), '\0');
    QByteArray other(int(PIECE), '\0');
    const qint64 first = std::min<qint64>(FIRST_WORD_SIZE, r.size);
    if (!read_at(dev, 0, piece.data(), first)) {
        r.readable = false;
        r.error = QCoreApplication::translate("RomVerify", "cannot read the file");
        return r;
    }
    r.order = detect_byte_order(piece.left(int(first)));
    if (r.order == ByteOrder::Unknown) {
        r.error = not_a_rom_image();
        return r;
    }
    QByteArray head;
    if (!hash_image(dev, r, piece, head))
        return r;

    // Mirroring: a cartridge smaller than the dump repeats; halve while the two
    // halves are equal, down to 1 MiB.
    qint64 period = r.size;
    while (period >= 2 * MIB && period % 8 == 0 && halves_equal(dev, period / 2, piece, other))
        period /= 2;
    finish_report(r, period, head);
    return r;
}

VerifyReport verify_rom(const QByteArray &data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return verify_rom(buffer);
}

VerifyReport verify_rom_file(const QString &path) {
    QFile f;
    QString why;
    if (!open_image_file(f, path, &why)) {
        VerifyReport r;
        r.error = QCoreApplication::translate("RomVerify", "cannot read %1: %2").arg(path, why);
        return r;
    }
    return verify_rom(f);
}

namespace {

// Halves the period while the two halves' pieces have equal fingerprints,
// down to 1 MiB, as the byte comparison does.
qint64 repeating_period(const std::vector<uint64_t> &pieces, qint64 size) {
    const qint64 piece = ImageDigester::PIECE;
    qint64 period = size;
    while (period >= 2 * MIB && period % (2 * piece) == 0 &&
           qint64(pieces.size()) * piece >= period) {
        const size_t half = size_t(period / 2 / piece);
        if (!std::equal(pieces.begin(), pieces.begin() + std::ptrdiff_t(half),
                        pieces.begin() + std::ptrdiff_t(half)))
            break;
        period /= 2;
    }
    return period;
}

} // namespace

VerifyReport verify_digested(const ImageDigester &digests, ByteOrder file_order) {
    VerifyReport r;
    r.readable = true;
    r.size = digests.size();
    r.order = file_order;
    if (r.order == ByteOrder::Unknown) {
        r.error = not_a_rom_image();
        return r;
    }
    const ImageDigests d = digests.digests();
    r.crc32 = hex32(d.z64.crc32);
    r.md5 = digests.md5();
    r.sha1 = QString::fromLatin1(d.z64.sha1.toHex());
    finish_report(r, repeating_period(digests.piece_fingerprints(), r.size), digests.head());
    return r;
}

QStringList VerifyReport::lines() const {
    QStringList out;
    // The error of a file that cannot be read names the file: outside text.
    if (!readable) {
        out << QCoreApplication::translate("RomVerify", "Verify: %1").arg(visible_text(error));
        return out;
    }
    out << QCoreApplication::translate("RomVerify", "Byte order: %1").arg(order_text(order));
    out << QCoreApplication::translate("RomVerify", "File size: %1").arg(size_text(size));
    if (order == ByteOrder::Unknown) {
        out << QCoreApplication::translate("RomVerify", "Verify: %1").arg(visible_text(error));
        return out;
    }
    if (size >= CHECKSUM_END) {
        out << QCoreApplication::translate("RomVerify", "Boot code: %1 (CRC-32 of 0x40-0xFFF: %2)")
                   .arg(boot_code_text(boot_code), hex32(boot_crc32));
        if (!checksum_checked)
            out << QCoreApplication::translate("RomVerify",
                                               "Header checksum: not checked, unknown boot code "
                                               "(header CRC1 %1 CRC2 %2)")
                       .arg(hex32(header.crc1), hex32(header.crc2));
        else if (checksum_matches)
            out << QCoreApplication::translate("RomVerify", "Header checksum: OK (CRC1 %1 CRC2 %2)")
                       .arg(hex32(header.crc1), hex32(header.crc2));
        else
            out << QCoreApplication::translate("RomVerify",
                                               "Header checksum: MISMATCH (header CRC1 %1 CRC2 "
                                               "%2, computed CRC1 %3 CRC2 %4)")
                       .arg(hex32(header.crc1), hex32(header.crc2), hex32(computed.crc1),
                            hex32(computed.crc2));
    } else {
        out << QCoreApplication::translate("RomVerify", "Header checksum: %1").arg(error);
    }
    // The hash lines read the same in every language, so a script can pick
    // them out whatever the user's locale.
    out << QStringLiteral("CRC-32: ") + crc32;
    out << QStringLiteral("MD5: ") + md5;
    out << QStringLiteral("SHA-1: ") + sha1;
    if (repeats_every > 0)
        out << QCoreApplication::translate("RomVerify", "Repeats every %1: the cartridge holds %1")
                   .arg(size_text(repeats_every));
    return out;
}
