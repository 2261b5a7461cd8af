// A small collection on the disk for the collection tests: synthetic dumps in
// several orders and states, a Logiqx DAT that catalogues some of them, and
// .zip archives written here (stored members), so nothing depends on a
// program outside the test.
#pragma once

#include "rom_image.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QVector>

#include <zlib.h>

namespace collection_test {

constexpr int MIB = 1024 * 1024;

inline uint32_t crc_of(const QByteArray &bytes) {
    return uint32_t(
        ::crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

inline QByteArray le(uint32_t value, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// A zip archive whose members are stored as they are (no compression).
inline QByteArray stored_zip(const QVector<QPair<QByteArray, QByteArray>> &members) {
    QByteArray body, directory;
    for (const auto &m : members) {
        const uint32_t crc = crc_of(m.second);
        const uint32_t size = uint32_t(m.second.size());
        const uint32_t at = uint32_t(body.size());
        body += le(0x04034b50, 4) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) +
                le(crc, 4) + le(size, 4) + le(size, 4) + le(uint32_t(m.first.size()), 2) +
                le(0, 2) + m.first + m.second;
        directory += le(0x02014b50, 4) + le(20, 2) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 2) +
                     le(0x21, 2) + le(crc, 4) + le(size, 4) + le(size, 4) +
                     le(uint32_t(m.first.size()), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) +
                     le(0, 4) + le(at, 4) + m.first;
    }
    return body + directory + le(0x06054b50, 4) + le(0, 2) + le(0, 2) +
           le(uint32_t(members.size()), 2) + le(uint32_t(members.size()), 2) +
           le(uint32_t(directory.size()), 4) + le(uint32_t(body.size()), 4) + le(0, 2);
}

struct DatRom {
    QString name;      // the game's name, the entry's
    QByteArray bytes;  // the file the hashes are over
    QString extension; // ".z64" or ".v64": the order the hashes are over
    QString serial;
    bool with_sha1 = true;
};

inline QByteArray logiqx_dat(const QVector<DatRom> &roms) {
    QByteArray xml = "<?xml version=\"1.0\"?>\n<datafile><header><name>test</name></header>\n";
    for (const DatRom &r : roms) {
        const QByteArray name = r.name.toHtmlEscaped().toUtf8();
        xml += "<game name=\"" + name + "\"><rom name=\"" + name + r.extension.toUtf8() +
               "\" size=\"" + QByteArray::number(r.bytes.size()) + "\" crc=\"" +
               QByteArray::number(crc_of(r.bytes), 16).rightJustified(8, '0') + "\"";
        if (r.with_sha1)
            xml += " sha1=\"" +
                   QCryptographicHash::hash(r.bytes, QCryptographicHash::Sha1).toHex() +
                   "\" md5=\"" +
                   QCryptographicHash::hash(r.bytes, QCryptographicHash::Md5).toHex() + "\"";
        if (!r.serial.isEmpty())
            xml += " serial=\"" + r.serial.toLatin1() + "\"";
        xml += "/></game>\n";
    }
    return xml + "</datafile>\n";
}

// The collection: what each file is, and the DAT that knows four dumps.
struct Collection {
    QByteArray alpha = make_rom(2 * MIB, "NALE", "ALPHA", 11);
    QByteArray beta = make_rom(2 * MIB, "NBTP", "BETA", 12);
    QByteArray delta = make_rom(1 * MIB, "NDTJ", "DELTA", 13);
    QByteArray epsilon = make_rom(1 * MIB, "NEPE", "EPSILON", 14);
    QByteArray gamma = make_rom(1 * MIB, "NGMJ", "GAMMA", 15);
    QByteArray homebrew = make_rom(1 * MIB, "NHBE", "HOMEBREW", 16);

    static QString gamma_name() { return QStringLiteral("Gamma & <Sons> \"Edition\" (Japan)"); }

    QVector<DatRom> dat_roms() const {
        return {
            {QStringLiteral("Alpha Game (USA)"), alpha, ".z64", "NALE", true},
            {QStringLiteral("Beta Game (Europe)"), beta, ".z64", "NBTP", true},
            // Listed in its byte-swapped form, and by CRC-32 alone.
            {QStringLiteral("Delta Game (Japan)"), to_order(delta, RomOrder::ByteSwapped), ".v64",
             "NDTJ", false},
            {QStringLiteral("Epsilon Game (USA)"), epsilon, ".z64", "NEPE", true},
            {gamma_name(), gamma, ".z64", "NGMJ", true},
        };
    }

    // Writes the files into folder and the DAT to dat_path.
    bool write(const QString &folder, const QString &dat_path) const {
        const QDir d(folder);
        const QByteArray cut = alpha.left(MIB);
        const QByteArray odd = homebrew.left(MIB / 2 + 6);
        QByteArray junk(300000, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 7 + 3) & 0xFF);
        const QByteArray broken = stored_zip({{"Epsilon Game (USA).z64", epsilon}}).left(900);
        return d.mkpath(QStringLiteral("sub")) &&
               write_file(d.filePath("Alpha Game (USA).z64"), alpha) &&
               write_file(d.filePath("wrong name.z64"), alpha) &&
               write_file(d.filePath("Alpha Game (USA).v64"),
                          to_order(alpha, RomOrder::ByteSwapped)) &&
               write_file(d.filePath("beta.z64"), beta) &&
               write_file(d.filePath("b.v64"), to_order(beta, RomOrder::ByteSwapped)) &&
               write_file(d.filePath("sub/Delta Game (Japan).n64"),
                          to_order(delta, RomOrder::LittleEndian)) &&
               write_file(d.filePath("junk.bin"), junk) &&
               write_file(d.filePath("Homebrew.z64"), homebrew) &&
               write_file(d.filePath("odd.z64"), odd) &&
               write_file(d.filePath("alpha cut.z64"), cut) &&
               write_file(d.filePath("notes.txt"), "not a ROM file name\n") &&
               write_file(d.filePath("eps.zip"),
                          stored_zip({{"readme.txt", "hello"}, {"eps.z64", epsilon}})) &&
               write_file(d.filePath("broken.zip"), broken) &&
               write_file(dat_path, logiqx_dat(dat_roms()));
    }
};

} // namespace collection_test
