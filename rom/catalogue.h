// Known dumps: the compiled-in catalogue and the user's own DAT files, looked
// up by a dump's digests or by the header's four-character game code.
#pragma once

#include "n64_image.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <cstdint>

struct CatalogueEntry {
    QString name;
    QString serial; // the header's four-character code, or empty
    qint64 size = 0;
    bool has_crc32 = false;
    uint32_t crc32 = 0;
    QByteArray sha1; // 20 raw bytes, empty when the catalogue lists none
    QByteArray md5;  // 16 raw bytes, or empty
    // The order the catalogue's hashes are over: a dump is listed as the file
    // it was kept in, big-endian (.z64) or byte-swapped (.v64).
    ByteOrder order = ByteOrder::Z64;
    QString source; // "built-in" or the DAT file it came from
};

// The digests of an image in one byte order.
struct OrderDigests {
    QByteArray sha1; // raw
    uint32_t crc32 = 0;
};

// What a lookup needs to know of an image: its size and the digests of its
// big-endian and byte-swapped forms, so an entry is found whichever of the
// two it was catalogued in.
struct ImageDigests {
    qint64 size = 0;
    OrderDigests z64, v64;
};

enum class MatchKind {
    None,
    Sha1,      // the SHA-1 and the size match
    Crc32Size, // the entry lists no SHA-1; CRC-32 and size match, a weaker answer
};

struct CatalogueMatch {
    MatchKind kind = MatchKind::None;
    CatalogueEntry entry;
    ByteOrder order = ByteOrder::Unknown; // the order whose digests matched
    bool found() const { return kind != MatchKind::None; }
};

class Catalogue {
public:
    // The compiled-in catalogue (No-Intro / libretro-database, CC BY-SA 4.0).
    static const Catalogue &builtin();

    void add(const CatalogueEntry &entry);
    void add_all(const Catalogue &other);
    // Adds the entries of a DAT file (clrmamepro text or Logiqx XML); false,
    // with "FILE:LINE: why" in error and nothing added, when it is malformed.
    bool load_dat(const QString &path, QString &error);

    int size() const { return int(entries_.size()); }
    // Every entry, in the order they were added.
    const QVector<CatalogueEntry> &entries() const { return entries_; }
    // An entry whose SHA-1 and size match; failing that, one without a SHA-1
    // whose CRC-32 and size match.
    CatalogueMatch find(const ImageDigests &digests) const;
    // Every entry with this header code, in catalogue order.
    QVector<CatalogueEntry> by_code(const QString &code) const;
    // The distinct sizes of the entries with this code, smallest first.
    QVector<qint64> sizes_of(const QString &code) const;

private:
    QVector<CatalogueEntry> entries_;
    QMultiHash<QByteArray, int> by_sha1_;
    QMultiHash<qint64, int> by_size_;
    QMultiHash<QString, int> by_code_;
};

// "Catalogue: NAME — verified (SHA-1)" and its kin, for the CLI's log; over
// is the size the digests were taken over when that is less than the whole
// file (0 otherwise).
QString catalogue_line(const CatalogueMatch &match, qint64 over = 0);
// "Catalogue: CODE: NAME (8 MiB); ..." for the Info report, or empty when the
// code is not catalogued.
QString catalogue_code_summary(const QVector<CatalogueEntry> &entries);
