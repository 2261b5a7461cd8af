/*
 * Checks an N64 ROM image read from a device, a byte array or a path, and puts the findings in a
 * VerifyReport. verify_rom on a QIODevice does the work, and the other two overloads only prepare
 * a device for it. It detects the byte order from the first word, then streams the image once,
 * turning each piece big-endian before hashing it and keeping the start for the header checksum.
 * Mirroring is tested by rereading the device, and the checksum is computed last from the kept
 * start. VerifyReport::lines and ok then read the fields, relying on how far the check got.
 */
#include "rom_verify.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// The caller must make sure that at + 4 bytes exist, as nothing is checked here. Going through
// unsigned char keeps bytes of 0x80 and above from being sign-extended.
uint32_t be32(const QByteArray &d, int at) {
    const auto *p = reinterpret_cast<const unsigned char *>(d.constData()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A count of 0 is answered separately because v >> 32 is undefined for a 32-bit value.
uint32_t rotl(uint32_t v, unsigned n) {
    n &= 31;
    return n == 0 ? v : (v << n) | (v >> (32 - n));
}

QString hex32(uint32_t v) {
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

// zlib takes its length as a uInt, so a long buffer goes in steps of at most 1 GiB, each
// continuing the running CRC.
uint32_t crc32_of(const char *data, qint64 length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0) {
        const uInt step = uInt(std::min<qint64>(length, 1 << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data), step);
        data += step;
        length -= step;
    }
    return uint32_t(crc);
}

// Only whole multiples of 1 MiB are shown in MiB: 8388608 gives "8 MiB", 1572864 gives "1572864
// bytes".
QString size_text(qint64 bytes) {
    if (bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

// The three patterns are one word, 80 37 12 40, as stored, with the bytes of each pair exchanged,
// and with all four reversed. Fewer than four bytes give Unknown.
ByteOrder detect_byte_order(const QByteArray &data) {
    if (data.size() < 4)
        return ByteOrder::Unknown;
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    if (p[0] == 0x80 && p[1] == 0x37 && p[2] == 0x12 && p[3] == 0x40)
        return ByteOrder::Z64;
    if (p[0] == 0x37 && p[1] == 0x80 && p[2] == 0x40 && p[3] == 0x12)
        return ByteOrder::V64;
    if (p[0] == 0x40 && p[1] == 0x12 && p[2] == 0x37 && p[3] == 0x80)
        return ByteOrder::N64;
    return ByteOrder::Unknown;
}

QString byte_order_name(ByteOrder order) {
    switch (order) {
    case ByteOrder::Z64:
        return QStringLiteral("z64 (big-endian)");
    case ByteOrder::V64:
        return QStringLiteral("v64 (byte-swapped)");
    case ByteOrder::N64:
        return QStringLiteral("n64 (little-endian)");
    case ByteOrder::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString boot_code_name(BootCode code) {
    switch (code) {
    case BootCode::Cic6101:
        return QStringLiteral("6101");
    case BootCode::Cic6102:
        return QStringLiteral("6102/7101");
    case BootCode::Cic6103:
        return QStringLiteral("6103/7103");
    case BootCode::Cic6105:
        return QStringLiteral("6105/7105");
    case BootCode::Cic6106:
        return QStringLiteral("6106/7106");
    case BootCode::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// The CRC must be taken over big-endian bytes, or no case matches.
BootCode identify_boot_code(uint32_t boot_crc32) {
    // Published CRC-32 values of bytes 0x40..0xFFF for each boot code.
    switch (boot_crc32) {
    case 0x6170A4A1:
        return BootCode::Cic6101;
    case 0x90BB6CB5:
        return BootCode::Cic6102;
    case 0x0B050EE0:
        return BootCode::Cic6103;
    case 0x98BC2C86:
        return BootCode::Cic6105;
    case 0xACC8580A:
        return BootCode::Cic6106;
    default:
        return BootCode::Unknown;
    }
}

HeaderChecksum compute_header_checksum(const QByteArray &rom, BootCode code) {
    // Start value: the boot chip's seed byte times the boot code's multiplier, plus one.
    uint32_t seed = 0;
    switch (code) {
    case BootCode::Cic6101:
    case BootCode::Cic6102:
        // Unsigned arithmetic wraps modulo 2^32 on purpose: 0x3F * 0x5D588B65 + 1 leaves
        // 0xF8CA4DDC.
        seed = 0x3Fu * 0x5D588B65u + 1u;
        break;
    case BootCode::Cic6103:
        seed = 0x78u * 0x6C078965u + 1u;
        break;
    case BootCode::Cic6105:
        seed = 0x91u * 0x5D588B65u + 1u;
        break;
    case BootCode::Cic6106:
        seed = 0x85u * 0x6C078965u + 1u;
        break;
    case BootCode::Unknown:
        return {};
    }
    // All six accumulators start from the seed and are updated once per big-endian word. The order
    // of the steps matters, since mix uses the new sum and acc uses the new rot.
    uint32_t sum = seed, carry = seed, x = seed, rot = seed, mix = seed, acc = seed;
    for (int n = 0; n < CHECKSUM_LENGTH / 4; ++n) {
        const uint32_t d = be32(rom, CHECKSUM_START + 4 * n);
        const uint32_t old_sum = sum;
        sum += d;
        // An unsigned sum that became smaller has wrapped, so carry counts the overflows:
        // 0xFFFFFFFF + 2 gives 1, which is below the old sum.
        if (sum < old_sum)
            ++carry;
        x ^= d;
        // The word is rotated by its own low five bits: d = 4 becomes 0x40.
        const uint32_t r = rotl(d, d & 31);
        rot += r;
        // Equal values take the rotated path, as the boot code's unsigned
        // "branch if greater or equal" does.
        if (mix < d)
            mix ^= sum ^ d;
        else
            mix ^= r;
        // This boot code mixes in 64 words of the image from 0x750 to 0x84F, starting over at n =
        // 64, so rom must include the bytes before CHECKSUM_START.
        if (code == BootCode::Cic6105)
            acc += d ^ be32(rom, 0x750 + 4 * (n % 64));
        else
            acc += d ^ rot;
    }
    HeaderChecksum out;
    switch (code) {
    case BootCode::Cic6103:
        out.crc1 = (sum ^ carry) + x;
        out.crc2 = (rot ^ mix) + acc;
        break;
    case BootCode::Cic6106:
        out.crc1 = sum * carry + x;
        out.crc2 = rot * mix + acc;
        break;
    default:
        out.crc1 = sum ^ carry ^ x;
        out.crc2 = rot ^ mix ^ acc;
        break;
    }
    return out;
}

// An unknown boot code does not fail the image, because checksum_checked is then false. An image
// too short for the checksum does.
bool VerifyReport::ok() const {
    return readable && order != ByteOrder::Unknown && !(checksum_checked && !checksum_matches) &&
           size >= CHECKSUM_END;
}

namespace {

// Reads up to length bytes at offset; false when fewer arrived.
bool read_at(QIODevice &dev, qint64 offset, char *into, qint64 length) {
    if (!dev.seek(offset))
        return false;
    // A device may deliver less than asked for, so reading goes on until length is reached; end of
    // data and an error both end it with false.
    qint64 done = 0;
    while (done < length) {
        const qint64 n = dev.read(into + done, length - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Works on whole units only, so odd bytes at the end stay as they are. For N64, 40 12 37 80
// becomes 80 37 12 40; Z64 and Unknown change nothing.
void swap_in_place(char *p, qint64 n, ByteOrder order) {
    if (order == ByteOrder::V64) {
        for (qint64 i = 0; i + 1 < n; i += 2)
            std::swap(p[i], p[i + 1]);
    } else if (order == ByteOrder::N64) {
        for (qint64 i = 0; i + 3 < n; i += 4) {
            std::swap(p[i], p[i + 3]);
            std::swap(p[i + 1], p[i + 2]);
        }
    }
}

// True when bytes [0, half) equal [half, 2 * half), compared piece by piece.
bool halves_equal(QIODevice &dev, qint64 half, QByteArray &a, QByteArray &b) {
    // a and b are scratch buffers of equal, non-zero size, and a's size sets the step. A failed
    // read counts as "not equal", so it only ends the search for a repeat.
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

QByteArray to_big_endian(const QByteArray &data, ByteOrder order) {
    // The copy shares its bytes until data() detaches it, so the caller's array is not altered.
    QByteArray out = data;
    swap_in_place(out.data(), out.size(), order);
    return out;
}

VerifyReport verify_rom(QIODevice &dev) {
    // Streams the image in 128 KiB pieces, so a 64 MiB dump is checked without
    // holding it in memory; only the first 0x101000 bytes are kept for the
    // header checksum.
    constexpr qint64 PIECE = 0x20000;
    VerifyReport r;
    r.readable = true;
    r.size = dev.size();
    QByteArray piece(int(PIECE), '\0');
    QByteArray other(int(PIECE), '\0');
    // A file under four bytes is read as far as it goes and then fails the byte order test, an
    // empty one included.
    const qint64 first = std::min<qint64>(4, r.size);
    if (!read_at(dev, 0, piece.data(), first)) {
        r.readable = false;
        r.error = QStringLiteral("cannot read the file");
        return r;
    }
    r.order = detect_byte_order(piece.left(int(first)));
    if (r.order == ByteOrder::Unknown) {
        r.error =
            QStringLiteral("not a ROM image: the first word is neither 80 37 12 40, 37 80 40 12 "
                           "nor 40 12 37 80");
        return r;
    }

    QByteArray head;
    head.reserve(int(std::min<qint64>(r.size, CHECKSUM_END)));
    QCryptographicHash md5(QCryptographicHash::Md5), sha1(QCryptographicHash::Sha1);
    uLong crc = crc32(0L, Z_NULL, 0);
    // PIECE is a multiple of 4, so no swapped word straddles two pieces. Hashing after the swap
    // gives the same image the same hashes in any of the three orders.
    for (qint64 at = 0; at < r.size; at += PIECE) {
        const qint64 n = std::min(PIECE, r.size - at);
        if (!read_at(dev, at, piece.data(), n)) {
            r.readable = false;
            r.error = QStringLiteral("read error at byte %1").arg(at);
            return r;
        }
        swap_in_place(piece.data(), n, r.order);
        crc = crc32(crc, reinterpret_cast<const Bytef *>(piece.constData()), uInt(n));
        md5.addData(piece.constData(), int(n));
        sha1.addData(piece.constData(), int(n));
        // Eight full pieces reach 0x100000; the ninth adds only its first 0x1000 bytes, and later
        // ones nothing.
        if (at < CHECKSUM_END)
            head.append(piece.constData(), int(std::min<qint64>(n, CHECKSUM_END - at)));
    }
    r.crc32 = hex32(uint32_t(crc));
    r.md5 = QString::fromLatin1(md5.result().toHex());
    r.sha1 = QString::fromLatin1(sha1.result().toHex());

    // Mirroring: a cartridge smaller than the dump repeats; halve while the two
    // halves are equal, down to 1 MiB.
    qint64 period = r.size;
    // A 64 MiB dump of a 16 MiB cartridge goes 64, 32, 16 and stops where the halves differ. This
    // overwrites piece and other, so it must follow the hashing loop. The device's own byte order
    // is compared, which does not affect equality.
    while (period >= 2 * 1024 * 1024 && period % 8 == 0 &&
           halves_equal(dev, period / 2, piece, other))
        period /= 2;
    if (period < r.size)
        r.repeats_every = period;

    // readable stays true here: the hashes are already filled in, and lines() prints error in
    // place of the checksum result.
    if (r.size < CHECKSUM_END) {
        r.error =
            QStringLiteral("too short to check: %1 bytes, the header checksum covers up to %2")
                .arg(r.size)
                .arg(CHECKSUM_END);
        return r;
    }
    r.boot_crc32 = crc32_of(head.constData() + 0x40, 0x1000 - 0x40);
    r.boot_code = identify_boot_code(r.boot_crc32);
    // head is already big-endian, so the stored checksums can be compared directly with the
    // computed ones.
    r.header.crc1 = be32(head, 0x10);
    r.header.crc2 = be32(head, 0x14);
    if (r.boot_code != BootCode::Unknown) {
        r.computed = compute_header_checksum(head, r.boot_code);
        r.checksum_checked = true;
        r.checksum_matches = r.computed.crc1 == r.header.crc1 && r.computed.crc2 == r.header.crc2;
    }
    return r;
}

VerifyReport verify_rom(const QByteArray &data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return verify_rom(buffer);
}

VerifyReport verify_rom_file(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // readable keeps its default of false, which makes lines() report the error alone.
        VerifyReport r;
        // Both values go into one arg() call, so a "%2" within the path is not taken for a
        // placeholder.
        r.error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return r;
    }
    return verify_rom(f);
}

QStringList VerifyReport::lines() const {
    QStringList out;
    if (!readable) {
        out << QStringLiteral("Verify: ") + error;
        return out;
    }
    out << QStringLiteral("Byte order: ") + byte_order_name(order);
    out << QStringLiteral("File size: %1").arg(size_text(size));
    // verify_rom returns before hashing in this case, so there are no hashes to list.
    if (order == ByteOrder::Unknown) {
        out << QStringLiteral("Verify: ") + error;
        return out;
    }
    if (size >= CHECKSUM_END) {
        out << QStringLiteral("Boot code: %1 (CRC-32 of 0x40-0xFFF: %2)")
                   .arg(boot_code_name(boot_code), hex32(boot_crc32));
        if (!checksum_checked)
            out << QStringLiteral(
                       "Header checksum: not checked, unknown boot code (header CRC1 %1 CRC2 %2)")
                       .arg(hex32(header.crc1), hex32(header.crc2));
        else if (checksum_matches)
            out << QStringLiteral("Header checksum: OK (CRC1 %1 CRC2 %2)")
                       .arg(hex32(header.crc1), hex32(header.crc2));
        else
            out << QStringLiteral("Header checksum: MISMATCH (header CRC1 %1 CRC2 %2, computed "
                                  "CRC1 %3 CRC2 %4)")
                       .arg(hex32(header.crc1), hex32(header.crc2), hex32(computed.crc1),
                            hex32(computed.crc2));
    } else {
        out << QStringLiteral("Header checksum: ") + error;
    }
    out << QStringLiteral("CRC-32: ") + crc32;
    out << QStringLiteral("MD5: ") + md5;
    out << QStringLiteral("SHA-1: ") + sha1;
    // Both %1 places are filled by the single argument.
    if (repeats_every > 0)
        out << QStringLiteral("Repeats every %1: the cartridge holds %1")
                   .arg(size_text(repeats_every));
    return out;
}
