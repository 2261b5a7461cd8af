/*
 * Checks the ROM files of a folder against a catalogue, one row per file or archive member, and
 * adds a row for each wanted entry that no file held. scan_collection sorts the names it finds and
 * hands each to scan_file or scan_archive; both read through digest_stream and let Scanner::judge
 * turn the digests into a status. The Scanner remembers across files which entries were matched,
 * so its missing() has to run after the last file. Renaming a misnamed file and writing a fix DAT
 * are separate steps that work from finished rows and entries.
 */
#include "collection.h"

#include "cart_info.h"
#include "collection_archive.h"
#include "file_names.h"
#include "image_digests.h"
#include "native_path.h"
#include "rom_verify.h"
#include "visible_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

const QLatin1String BUILTIN_SOURCE("built-in");

// Only the ending is tested, in either case, and it says nothing of the content: digest_stream
// finds the byte order from the bytes themselves.
bool rom_file_name(const QString &name) {
    static const char *const extensions[] = {".z64", ".v64", ".n64", ".rom", ".bin"};
    for (const char *e : extensions)
        if (name.endsWith(QLatin1String(e), Qt::CaseInsensitive))
            return true;
    return false;
}

bool archive_name(const QString &name) {
    return name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

// The file name without its last extension: entry names hold dots of their
// own ("Game (v1.1)").
QString stem_of(const QString &name) {
    const QString file = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    // Without a dot, or with one only at the front (".z64"), the whole name is the stem; "Game
    // (v1.1).z64" gives "Game (v1.1)".
    return dot > 0 ? file.left(dot) : file;
}

// Digests a file piece by piece as it is read, whatever it is read from.
struct Digested {
    // The catalogue lookup works from digests; hashes only supply the SHA-1 and CRC-32 shown in
    // the row.
    ImageDigests digests;
    FileHashes hashes;
    ByteOrder order = ByteOrder::Unknown;
    QString code; // the header's game code, when there is a header
    qint64 size = 0;
};

// Pulls pieces until an empty one comes. An empty piece can mean the end or a failed read, and
// this function cannot tell which, so the caller must check for failure before it uses the result.
// The first piece alone settles the byte order and the game code.
Digested digest_stream(const std::function<QByteArray()> &next_piece) {
    Digested d;
    QByteArray piece = next_piece();
    d.order = detect_byte_order(piece);
    if (d.order != ByteOrder::Unknown && piece.size() >= CART_HEADER_SIZE) {
        // header_game_code recognises just the big-endian and byte-swapped orders, so the header
        // is turned first; a little-endian image would otherwise get no code.
        const QByteArray header = to_big_endian(piece.left(CART_HEADER_SIZE), d.order);
        d.code = header_game_code(reinterpret_cast<const uint8_t *>(header.constData()));
    }
    ImageDigester digester(d.order, {}, d.order);
    while (!piece.isEmpty()) {
        digester.add(reinterpret_cast<const uint8_t *>(piece.constData()), piece.size());
        piece = next_piece();
    }
    d.digests = digester.digests();
    d.hashes = digester.file_hashes();
    d.size = digester.size();
    return d;
}

// Every order but V64 falls back to the big-endian digests.
const OrderDigests &digests_in(const ImageDigests &d, ByteOrder order) {
    return order == ByteOrder::V64 ? d.v64 : d.z64;
}

// A listed SHA-1 has the last word: when it differs, an equal CRC-32 does not help. An entry that
// lists neither hash matches nothing.
bool entry_holds(const CatalogueEntry &e, const ImageDigests &d) {
    if (e.size != d.size)
        return false;
    const OrderDigests &o = digests_in(d, e.order);
    if (!e.sha1.isEmpty())
        return e.sha1 == o.sha1;
    return e.has_crc32 && e.crc32 == o.crc32;
}

// The form file_name_from gives must count too, because judge suggests names built with it: a file
// renamed as suggested would otherwise be called misnamed again. The comparison minds case, and
// the extension plays no part.
bool named_after(const QString &stem, const CatalogueEntry &e) {
    return stem == e.name || stem == file_name_from(e.name);
}

// Judges files one at a time and collects the matched entries for missing(). It keeps a reference
// to the catalogue's entries and stores indices into them, so the catalogue must outlive the
// scanner and stay unchanged meanwhile.
class Scanner {
public:
    explicit Scanner(const Catalogue &catalogue) : entries_(catalogue.entries()) {
        for (int i = 0; i < entries_.size(); ++i) {
            const CatalogueEntry &e = entries_[i];
            // Each entry goes into just one of the two indexes, so holders has to look in both.
            if (!e.sha1.isEmpty())
                by_sha1_.insert(e.sha1, i);
            else
                by_size_.insert(e.size, i);
            // A single entry from a DAT is enough to switch missing() from the built-in list to
            // the DATs.
            if (e.source != BUILTIN_SOURCE)
                from_dats_ = true;
        }
    }

    bool from_dats() const { return from_dats_; }

    // Fills in the row's status from what was read.
    void judge(const Digested &d, CollectionRow &row) {
        // row.name must be set before the call, as the stem is taken from it.
        row.size = d.size;
        row.order = d.order;
        row.sha1 = d.hashes.sha1;
        row.crc32 = d.hashes.crc32;
        const QString stem = stem_of(row.name);
        int best = -1;
        int best_rank = -1;
        for (int i : holders(d.digests)) {
            // Every holder is marked, not just the best one, so that a dump listed under two names
            // is not reported missing under the other.
            matched_.insert(i);
            const CatalogueEntry &e = entries_[i];
            // Its own name first, then the user's DATs over the built-in list.
            const int rank = (named_after(stem, e) ? 2 : 0) + (e.source != BUILTIN_SOURCE ? 1 : 0);
            // Ranks run from 0 to 3: a built-in entry with the file's name (2) beats a DAT entry
            // with another name (1), and a DAT entry with the file's name (3) beats both. On a tie
            // the earlier entry stays, since holders returns catalogue order.
            if (rank > best_rank) {
                best = i;
                best_rank = rank;
            }
        }
        if (best >= 0) {
            const CatalogueEntry &e = entries_[best];
            row.entry = e;
            row.has_entry = true;
            // The source adds at most 1, so a rank of 2 or more means the name fitted.
            row.status = best_rank >= 2 ? CollectionStatus::Have : CollectionStatus::Misnamed;
            if (e.sha1.isEmpty())
                row.note = CollectionNote::WeakMatch;
            // The extension follows the order the file is in, not the one the entry was catalogued
            // in, since a rename leaves the bytes as they are.
            if (row.status == CollectionStatus::Misnamed)
                row.suggested_name = file_name_from(e.name) + byte_order_extension(d.order);
            return;
        }
        row.status = CollectionStatus::Unknown;
        if (d.order == ByteOrder::Unknown) {
            row.note = CollectionNote::NotRom;
            return;
        }
        // The smallest listed size is the yardstick: with dumps of 8 and 16 MiB under one code, a
        // 12 MiB file is not called truncated, while a 6 MiB one is.
        const CatalogueEntry *shortest = nullptr;
        for (const CatalogueEntry &e : entries_)
            if (!d.code.isEmpty() && e.serial == d.code && (!shortest || e.size < shortest->size))
                shortest = &e;
        if (shortest != nullptr && d.size < shortest->size) {
            row.note = CollectionNote::Truncated;
            row.note_entry = shortest->name;
            row.note_size = shortest->size;
        } else if (d.size % (qint64(1024) * 1024) != 0) {
            row.note = CollectionNote::OddSize;
        }
    }

    // Entries no judged file matched, in catalogue order. With a DAT loaded only the DATs' entries
    // are asked for, otherwise only the built-in ones.
    QVector<CollectionRow> missing() const {
        QVector<CollectionRow> rows;
        for (int i = 0; i < entries_.size(); ++i) {
            const CatalogueEntry &e = entries_[i];
            if (matched_.contains(i) || (e.source != BUILTIN_SOURCE) != from_dats_)
                continue;
            // The same dump listed twice (by the built-in list and a DAT, or
            // by two DATs) is one file to have.
            bool held_elsewhere = false;
            // matched_ may hold entries from the list that is not being asked for, so a file
            // matched through a built-in entry also satisfies a DAT entry for the same dump.
            for (int j : matched_)
                held_elsewhere = held_elsewhere || same_dump(e, entries_[j]);
            if (held_elsewhere)
                continue;
            CollectionRow row;
            row.status = CollectionStatus::Missing;
            row.entry = e;
            row.has_entry = true;
            row.size = e.size;
            row.order = e.order;
            rows.append(row);
        }
        return rows;
    }

private:
    // Hashes over different byte orders cannot be compared, so the orders must agree. CRC-32
    // decides only when at least one side lists no SHA-1.
    static bool same_dump(const CatalogueEntry &a, const CatalogueEntry &b) {
        if (a.size != b.size || a.order != b.order)
            return false;
        if (!a.sha1.isEmpty() && !b.sha1.isEmpty())
            return a.sha1 == b.sha1;
        return a.has_crc32 && b.has_crc32 && a.crc32 == b.crc32;
    }

    // Indices of all entries the image satisfies. Both forms are looked up because an entry may be
    // catalogued in either; entry_holds then checks the size and the digest in the entry's own
    // order.
    QVector<int> holders(const ImageDigests &d) const {
        QVector<int> found;
        for (ByteOrder order : {ByteOrder::Z64, ByteOrder::V64}) {
            const QByteArray &sha1 = digests_in(d, order).sha1;
            // Equal keys lie next to each other in a QMultiHash, so the walk ends where the key
            // changes.
            for (auto it = by_sha1_.find(sha1); it != by_sha1_.end() && it.key() == sha1; ++it)
                if (entry_holds(entries_[it.value()], d))
                    found.append(it.value());
        }
        for (auto it = by_size_.find(d.size); it != by_size_.end() && it.key() == d.size; ++it)
            if (entry_holds(entries_[it.value()], d))
                found.append(it.value());
        // The hashes give no catalogue order, which judge relies on to break ties. An index can
        // turn up twice if both forms have the same SHA-1.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

    const QVector<CatalogueEntry> &entries_;
    QMultiHash<QByteArray, int> by_sha1_;
    QMultiHash<qint64, int> by_size_;
    QSet<int> matched_;
    bool from_dats_ = false;
};

// Adds exactly one row, whether or not the file could be read.
void scan_file(const QString &path, const QString &name, Scanner &scanner,
               QVector<CollectionRow> &rows) {
    CollectionRow row;
    row.name = name;
    row.path = path;
    QFile f;
    QString why;
    if (!open_image_file(f, path, &why)) {
        row.note = CollectionNote::Unreadable;
        row.detail = why;
        row.size = QFileInfo(path).size();
        rows.append(row);
        return;
    }
    bool failed = false;
    const Digested d = digest_stream([&]() {
        QByteArray piece = f.read(ImageDigester::PIECE);
        // An empty piece before the end of the file is a read error; for an empty file atEnd() is
        // true, so that is no failure.
        failed = failed || (piece.isEmpty() && !f.atEnd());
        return piece;
    });
    // After a failed read the digests cover only part of the file, so they are dropped and no
    // entry is marked as matched.
    if (failed) {
        row.note = CollectionNote::Unreadable;
        row.detail = f.errorString();
        row.size = f.size();
    } else {
        scanner.judge(d, row);
    }
    rows.append(row);
}

// False when asked to stop: an archive of many members (or a slow share)
// is asked between members, not only before it.
bool scan_archive(const QString &path, const QString &name, Scanner &scanner,
                  QVector<CollectionRow> &rows, const std::function<bool(const QString &)> &go_on) {
    // Stands for the archive itself and is added only when its members cannot be looked at;
    // otherwise each ROM member gets its own row.
    CollectionRow whole;
    whole.name = name;
    whole.path = path;
    whole.size = QFileInfo(path).size();
    if (!collection_reads_archives()) {
        whole.note = CollectionNote::ArchiveSkipped;
        rows.append(whole);
        return true;
    }
    ZipReader zip;
    QString why;
    if (!zip.open(path, why)) {
        whole.note = CollectionNote::BadArchive;
        whole.detail = why;
        rows.append(whole);
        return true;
    }
    for (int i = 0; i < zip.count(); ++i) {
        const QString member = zip.member_name(i);
        // An archive inside the archive is passed over too, as ".zip" is not a ROM extension.
        if (member.endsWith(QLatin1Char('/')) || !rom_file_name(member))
            continue;
        CollectionRow row;
        // For "pack.zip/Game.z64", stem_of cuts at the last slash, so the member is judged by its
        // own name.
        row.name = name + QLatin1Char('/') + member;
        // The first member needs no question: scan_collection has just asked about the archive.
        if (i > 0 && !go_on(row.name))
            return false;
        row.path = path;
        row.in_archive = true;
        QString member_why;
        if (!zip.start(i, member_why)) {
            row.note = CollectionNote::Unreadable;
            row.detail = member_why;
            rows.append(row);
            continue;
        }
        const Digested d = digest_stream([&]() { return zip.read(ImageDigester::PIECE); });
        // finish() has to succeed before the digests count; a member that fails here must not mark
        // an entry as matched.
        if (!zip.finish(member_why)) {
            row.note = CollectionNote::Unreadable;
            row.detail = member_why;
            row.size = d.size;
        } else {
            scanner.judge(d, row);
        }
        rows.append(row);
    }
    return true;
}

} // namespace

// There is no default label, so a compiler that checks enum switches can point out a status added
// later.
CollectionCounts count_rows(const QVector<CollectionRow> &rows) {
    CollectionCounts c;
    for (const CollectionRow &r : rows) {
        switch (r.status) {
        case CollectionStatus::Have:
            ++c.have;
            break;
        case CollectionStatus::Misnamed:
            ++c.misnamed;
            break;
        case CollectionStatus::Unknown:
            ++c.unknown;
            break;
        case CollectionStatus::Missing:
            ++c.missing;
            break;
        }
    }
    return c;
}

CollectionCounts CollectionScan::counts() const {
    return count_rows(rows);
}

QVector<CatalogueEntry> CollectionScan::missing_entries() const {
    QVector<CatalogueEntry> out;
    for (const CollectionRow &r : rows)
        if (r.status == CollectionStatus::Missing)
            out.append(r.entry);
    return out;
}

// When progress returns false, the scan comes back with stopped set and the rows gathered so far.
// It then has no missing rows, because entries held by files not yet read would look missing.
CollectionScan scan_collection(const QString &folder, const Catalogue &catalogue,
                               const CollectionProgress &progress) {
    CollectionScan scan;
    scan.folder = folder;
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir() || !dir.isReadable()) {
        scan.ok = false;
        scan.error = QFileInfo::exists(folder)
                         ? QCoreApplication::translate("Collection", "it is not a readable folder")
                         : QCoreApplication::translate("Collection", "there is no such folder");
        return scan;
    }
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Names are relative to the folder, so a file in a subfolder shows as "sub/Game.z64".
        const QString name = dir.relativeFilePath(path);
        if (rom_file_name(name) || archive_name(name))
            names.append(name);
    }
    // Directory listings come in no fixed order; sorting makes rows and progress come out alike on
    // each run.
    std::sort(names.begin(), names.end());

    Scanner scanner(catalogue);
    scan.missing_from_dats = scanner.from_dats();
    for (int i = 0; i < names.size(); ++i) {
        if (progress && !progress(i, int(names.size()), names[i])) {
            scan.stopped = true;
            return scan;
        }
        const QString path = dir.filePath(names[i]);
        if (archive_name(names[i])) {
            // Members report under their archive's index and total, so only the name changes while
            // an archive is read.
            const auto go_on = [&](const QString &member) {
                return !progress || progress(i, int(names.size()), member);
            };
            if (!scan_archive(path, names[i], scanner, scan.rows, go_on)) {
                scan.stopped = true;
                return scan;
            }
            if (!collection_reads_archives())
                ++scan.archives_skipped;
        } else {
            scan_file(path, names[i], scanner, scan.rows);
        }
    }
    scan.rows += scanner.missing();
    return scan;
}

// These words are not translated, unlike those of collection_note_text, so they are the same in
// every language.
QString collection_status_name(CollectionStatus status) {
    switch (status) {
    case CollectionStatus::Have:
        return QStringLiteral("have");
    case CollectionStatus::Misnamed:
        return QStringLiteral("misnamed");
    case CollectionStatus::Unknown:
        return QStringLiteral("unknown");
    case CollectionStatus::Missing:
        return QStringLiteral("missing");
    }
    return QString();
}

QString collection_note_text(const CollectionRow &row) {
    switch (row.note) {
    case CollectionNote::None:
        return QString();
    case CollectionNote::WeakMatch:
        return QCoreApplication::translate("Collection",
                                           "CRC-32 and size match only, no SHA-1 listed");
    case CollectionNote::Truncated:
        // Both values go into one arg() call, so a "%2" inside the entry's name is not taken for a
        // placeholder.
        return QCoreApplication::translate("Collection", "shorter than %1 (%2): cut short")
            .arg(visible_text(row.note_entry), size_text(row.note_size));
    case CollectionNote::OddSize:
        return QCoreApplication::translate("Collection",
                                           "%1 bytes is no whole number of MiB: likely cut short")
            .arg(row.size);
    case CollectionNote::NotRom:
        return QCoreApplication::translate("Collection", "not a ROM image (in no byte order)");
    case CollectionNote::Unreadable:
        return QCoreApplication::translate("Collection", "could not be read: %1")
            .arg(visible_text(row.detail));
    case CollectionNote::BadArchive:
        return QCoreApplication::translate("Collection", "not a readable zip archive: %1")
            .arg(visible_text(row.detail));
    case CollectionNote::ArchiveSkipped:
        return QCoreApplication::translate("Collection",
                                           "archive skipped: this build does not read archives");
    }
    return QString();
}

// Renames within the file's own folder. why is filled in only for Failed; the other outcomes
// explain themselves.
RenameOutcome rename_misnamed(const CollectionRow &row, QString &why) {
    if (row.status != CollectionStatus::Misnamed || row.suggested_name.isEmpty())
        return RenameOutcome::NotMisnamed;
    // The path of a member's row is the archive's, so going on would rename the whole archive.
    if (row.in_archive)
        return RenameOutcome::InArchive;
    const QFileInfo from(row.path);
    const QString to = from.dir().filePath(row.suggested_name);
    // A name that differs only in case is this very file where names are
    // told apart without it (Windows, macOS): the folder lists no other
    // file of that exact name, and the rename only changes the case.
    const bool case_only = from.fileName().compare(row.suggested_name, Qt::CaseInsensitive) == 0 &&
                           !from.dir()
                                .entryList(QDir::Files | QDir::Hidden | QDir::System)
                                .contains(row.suggested_name);
    // A file that already bears exactly the suggested name also ends here, since the listing
    // contains it and case_only is false.
    if (!case_only && QFileInfo::exists(to))
        return RenameOutcome::Exists;
    if (case_only) {
        // Where both spellings are one file, a rename to the other can be
        // refused as "already there": the case is changed through a name of
        // its own, never one that is taken, and put back if the last step fails.
        const QString step =
            from.dir().filePath(QStringLiteral(".%1.molvane-case").arg(from.fileName()));
        QFile file(row.path);
        if (QFileInfo::exists(step) || !file.rename(step)) {
            why = file.errorString();
            return RenameOutcome::Failed;
        }
        // After a successful rename the QFile carries the new name, so this one starts from the
        // step name.
        if (file.rename(to))
            return RenameOutcome::Renamed;
        // The reason is saved first, because the rename back can replace the error string.
        why = file.errorString();
        file.rename(row.path);
        return RenameOutcome::Failed;
    }
    // QFile::rename never replaces a file: where the system can, the name is
    // taken in one step that fails when it is there after all.
    QFile file(row.path);
    if (file.rename(to))
        return RenameOutcome::Renamed;
    // The target may have appeared since the check above; that is reported as Exists, not as a
    // failure.
    if (QFileInfo::exists(to))
        return RenameOutcome::Exists;
    why = file.errorString();
    return RenameOutcome::Failed;
}

// Writes one game with one rom per entry, in the order given. QXmlStreamWriter escapes the text,
// so a name such as "A & B" can be passed as it is.
QByteArray fixdat_xml(const QVector<CatalogueEntry> &entries, const QString &name,
                      const QString &description) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management "
                                "Datafile//EN\" \"http://www.logiqx.com/Dats/datafile.dtd\">"));
    xml.writeStartElement(QStringLiteral("datafile"));
    xml.writeStartElement(QStringLiteral("header"));
    xml.writeTextElement(QStringLiteral("name"), name);
    xml.writeTextElement(QStringLiteral("description"), description);
    xml.writeEndElement();
    for (const CatalogueEntry &e : entries) {
        xml.writeStartElement(QStringLiteral("game"));
        // Attributes must directly follow their start element; once a child or text is written,
        // the writer can no longer add them.
        xml.writeAttribute(QStringLiteral("name"), e.name);
        xml.writeTextElement(QStringLiteral("description"), e.name);
        xml.writeStartElement(QStringLiteral("rom"));
        // The rom's extension carries the order its hashes are over.
        const ByteOrder order = e.order == ByteOrder::V64 ? ByteOrder::V64 : ByteOrder::Z64;
        // An entry in neither of the two orders is written as big-endian, the same fallback
        // digests_in uses.
        xml.writeAttribute(QStringLiteral("name"),
                           file_name_from(e.name) + byte_order_extension(order));
        xml.writeAttribute(QStringLiteral("size"), QString::number(e.size));
        // A hash the entry does not list is left out, so that no empty or zero value stands in for
        // it.
        if (e.has_crc32)
            xml.writeAttribute(QStringLiteral("crc"), hex32(e.crc32).toLower());
        if (!e.md5.isEmpty())
            xml.writeAttribute(QStringLiteral("md5"), QString::fromLatin1(e.md5.toHex()));
        if (!e.sha1.isEmpty())
            xml.writeAttribute(QStringLiteral("sha1"), QString::fromLatin1(e.sha1.toHex()));
        if (!e.serial.isEmpty())
            xml.writeAttribute(QStringLiteral("serial"), e.serial);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}
