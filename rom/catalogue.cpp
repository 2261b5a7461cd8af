/*
 * Keeps catalogue entries in one list and answers lookups through three hash tables, keyed by
 * SHA-1, size and header code, whose values are positions in that list. Built-in rows and parsed
 * DAT entries both arrive through add, which keeps the list and the tables in step. find tries the
 * SHA-1 table first and turns to CRC-32 with size only when that gives nothing. The free functions
 * at the end turn a match or a list of entries into translated text for display.
 */
#include "catalogue.h"

#include "catalogue_data.h"
#include "dat_file.h"
#include "rom_verify.h"
#include "visible_text.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// fromHex turns the row's hex text into the raw bytes that find looks up, so 40 digits become a
// 20-byte SHA-1 key.
CatalogueEntry from_builtin(const BuiltinEntry &row) {
    CatalogueEntry e;
    e.name = QString::fromUtf8(row.name);
    e.serial = QString::fromLatin1(row.serial);
    e.size = row.size;
    e.has_crc32 = true;
    e.crc32 = row.crc32;
    e.sha1 = QByteArray::fromHex(row.sha1);
    e.md5 = QByteArray::fromHex(row.md5);
    e.order = row.byte_swapped ? ByteOrder::V64 : ByteOrder::Z64;
    e.source = QStringLiteral("built-in");
    return e;
}

// Null for an order other than these two, as an image carries digests for no others. The CRC-32
// pass in find tests for it and skips such an entry.
const OrderDigests *digests_in(const ImageDigests &d, ByteOrder order) {
    if (order == ByteOrder::Z64)
        return &d.z64;
    if (order == ByteOrder::V64)
        return &d.v64;
    return nullptr;
}

// How the match was made, each way a whole sentence: another language orders
// its parts differently. over is the length of the first part the hashes
// cover, 0 for the whole image.
QString match_text(MatchKind kind, qint64 over, const char *order) {
    const QString o = QLatin1String(order);
    if (kind == MatchKind::Sha1) {
        if (over > 0)
            return QCoreApplication::translate("Catalogue",
                                               "verified (SHA-1 of the first %1, %2 order)")
                .arg(size_text(over), o);
        return QCoreApplication::translate("Catalogue", "verified (SHA-1, %1 order)").arg(o);
    }
    if (over > 0)
        return QCoreApplication::translate("Catalogue",
                                           "CRC-32 and size match only, no SHA-1 listed (weaker "
                                           "of the first %1, %2 order)")
            .arg(size_text(over), o);
    return QCoreApplication::translate(
               "Catalogue", "CRC-32 and size match only, no SHA-1 listed (weaker, %1 order)")
        .arg(o);
}

} // namespace

const Catalogue &Catalogue::builtin() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const Catalogue catalogue = [] {
        Catalogue c;
        for (int i = 0; i < builtin_catalogue_size; ++i)
            c.add(from_builtin(builtin_catalogue[i]));
        return c;
    }();
    return catalogue;
}

void Catalogue::add(const CatalogueEntry &entry) {
    // The position the entry is about to take. Entries are only appended, never moved or removed,
    // so positions already held in the tables stay right.
    const int index = int(entries_.size());
    entries_.append(entry);
    // An entry without a SHA-1 stays out of this table, so an empty digest can't find it.
    if (!entry.sha1.isEmpty())
        by_sha1_.insert(entry.sha1, index);
    by_size_.insert(entry.size, index);
    if (!entry.serial.isEmpty())
        by_code_.insert(entry.serial, index);
}

// Goes through add because positions differ between catalogues: the first entry of other becomes
// number 10 here when 10 are already held.
void Catalogue::add_all(const Catalogue &other) {
    for (const CatalogueEntry &e : other.entries_)
        add(e);
}

bool Catalogue::load_dat(const QString &path, QString &error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    QVector<CatalogueEntry> entries;
    QString why;
    if (!parse_dat(f.readAll(), QFileInfo(path).fileName(), entries, why)) {
        // The parser's text already begins with the line number, so "12: why" becomes "FILE:12:
        // why".
        error = QStringLiteral("%1:%2").arg(path, why);
        return false;
    }
    for (const CatalogueEntry &e : entries)
        add(e);
    return true;
}

CatalogueMatch Catalogue::find(const ImageDigests &digests) const {
    CatalogueMatch match;
    // Both orders' SHA-1s are looked up: an entry is over the order it names.
    for (ByteOrder order : {ByteOrder::Z64, ByteOrder::V64}) {
        const OrderDigests *d = digests_in(digests, order);
        for (auto it = by_sha1_.find(d->sha1); it != by_sha1_.end() && it.key() == d->sha1; ++it) {
            const CatalogueEntry &e = entries_[it.value()];
            // A SHA-1 hit alone is not enough: the entry must name the order this digest was taken
            // in and have the image's size, or the search goes on.
            if (e.order == order && e.size == digests.size)
                return CatalogueMatch{MatchKind::Sha1, e, order};
        }
    }
    // Only an entry that lists no SHA-1 can be matched on its CRC-32: one
    // whose SHA-1 differs holds other bytes, whatever its CRC-32 says.
    for (auto it = by_size_.find(digests.size); it != by_size_.end() && it.key() == digests.size;
         ++it) {
        const CatalogueEntry &e = entries_[it.value()];
        const OrderDigests *d = digests_in(digests, e.order);
        // There is no early return here. Equal keys come newest first, so with several matches the
        // entry added earliest is the one left in match.
        if (d != nullptr && e.sha1.isEmpty() && e.has_crc32 && e.crc32 == d->crc32)
            match = CatalogueMatch{MatchKind::Crc32Size, e, e.order};
    }
    return match;
}

QVector<CatalogueEntry> Catalogue::by_code(const QString &code) const {
    QList<int> indexes = by_code_.values(code);
    // values gives the newest first. The numbers are positions in entries_, so sorting them
    // restores catalogue order.
    std::sort(indexes.begin(), indexes.end());
    QVector<CatalogueEntry> out;
    for (int i : indexes)
        out.append(entries_[i]);
    return out;
}

QVector<qint64> Catalogue::sizes_of(const QString &code) const {
    QVector<qint64> sizes;
    for (auto it = by_code_.find(code); it != by_code_.end() && it.key() == code; ++it) {
        const qint64 s = entries_[it.value()].size;
        // Several entries can share both code and size; the size is listed once.
        if (!sizes.contains(s))
            sizes.append(s);
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

QString catalogue_line(const CatalogueMatch &match, qint64 over) {
    if (!match.found())
        return QCoreApplication::translate("Catalogue", "Catalogue: not catalogued");
    const QString how = match_text(match.kind, over, match.order == ByteOrder::V64 ? "v64" : "z64");
    // A DAT's names and its file name are the user's text, shown with their
    // control characters written out.
    QString line = QCoreApplication::translate("Catalogue", "Catalogue: %1 — %2")
                       .arg(visible_text(match.entry.name), how);
    if (match.entry.source != QLatin1String("built-in"))
        line += QStringLiteral(" [%1]").arg(visible_text(match.entry.source));
    return line;
}

// An empty list joins to an empty string, which is how a code without entries shows.
QString catalogue_code_summary(const QVector<CatalogueEntry> &entries) {
    QStringList parts;
    for (const CatalogueEntry &e : entries)
        parts << QCoreApplication::translate("Catalogue", "%1 (%2KB)")
                     .arg(visible_text(e.name), QString::number(e.size / 1024));
    return parts.join(QCoreApplication::translate("Catalogue", "; "));
}
