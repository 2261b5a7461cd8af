// A collection folder held against the catalogue: every ROM file in it (and
// in its subfolders, and inside its .zip archives) hashed in whatever byte
// order it is kept, and told apart as a dump the catalogue knows under its
// own name, one it knows under another name, or one it does not know; and
// the catalogued dumps the folder lacks. The CLI's collection command and the
// window's collection view show the same CollectionScan; neither decides a
// file's status itself.
#pragma once

#include "catalogue.h"
#include "n64_image.h"

#include <QString>
#include <QVector>

#include <functional>

enum class CollectionStatus {
    Have,     // a catalogued dump, its file named after the entry
    Misnamed, // a catalogued dump under another name
    Unknown,  // no entry has these bytes (note says what else is known)
    Missing,  // an entry no file in the folder holds (a row without a file)
};

// What more a row has to say; note_text() puts it in words.
enum class CollectionNote {
    None,
    // A catalogued dump matched on CRC-32 and size only: its entry lists no
    // SHA-1.
    WeakMatch,
    // Unknown: smaller than every catalogued dump of its header's game code;
    // note_entry and note_size name the smallest of them.
    Truncated,
    // Unknown: the size is no whole number of MiB, which no cartridge has;
    // most likely a copy cut short.
    OddSize,
    // Unknown: the first word is in none of the three byte orders.
    NotRom,
    // Unknown: the file (or the archive's member) could not be read; detail
    // holds the system's or the archive library's reason.
    Unreadable,
    // Unknown: the .zip archive could not be opened as one; the row stands for
    // the whole archive and detail holds the reason.
    BadArchive,
    // Unknown: a .zip archive, and this build reads none (see
    // collection_reads_archives()).
    ArchiveSkipped,
};

struct CollectionRow {
    CollectionStatus status = CollectionStatus::Unknown;
    // The file as the folder holds it, relative to the folder with '/'
    // between its parts; a member of an archive is "ARCHIVE.zip/MEMBER".
    // Empty for a Missing row.
    QString name;
    // The file on the disk: the file itself, or the archive that holds it.
    // Empty for a Missing row.
    QString path;
    // Whether the row is a member of an archive (never renamed).
    bool in_archive = false;
    // The entry matched (Have, Misnamed) or lacking (Missing); Unknown:
    // empty. entry.source says whether it is built-in or which DAT's.
    CatalogueEntry entry;
    bool has_entry = false;
    // Misnamed: the file name it should have, extension included (the one its
    // byte order takes); renaming gives it this name in the file's own folder.
    QString suggested_name;
    // The file's size in bytes (Missing: the entry's).
    qint64 size = 0;
    // The file's byte order (Missing: the one the entry lists; Unknown when
    // the file is in none).
    ByteOrder order = ByteOrder::Unknown;
    // SHA-1 and CRC-32 of the file's bytes as they are (lower-case and
    // upper-case hex); empty for a Missing row or a file that was not read.
    QString sha1, crc32;
    CollectionNote note = CollectionNote::None;
    // Truncated: the entry and size the file falls short of.
    QString note_entry;
    qint64 note_size = 0;
    // Unreadable, BadArchive: the reason, as the system or library gave it.
    QString detail;
};

struct CollectionCounts {
    int have = 0;
    int misnamed = 0;
    int unknown = 0;
    int missing = 0;
};

// How many of the rows are of each status.
CollectionCounts count_rows(const QVector<CollectionRow> &rows);

struct CollectionScan {
    QString folder;
    // False when the folder could not be listed at all; error says why and
    // rows is empty.
    bool ok = true;
    QString error;
    // The stop callback asked for it: the rows are those of the files seen
    // so far, and no Missing rows are given (they would be wrong).
    bool stopped = false;
    // Files first, in name order (a file's rows before its archive members'),
    // then the Missing entries in catalogue order.
    QVector<CollectionRow> rows;
    // Archives this build could not look into (their rows carry
    // ArchiveSkipped); 0 where archives are read.
    int archives_skipped = 0;
    // Whether the Missing rows are drawn from the DATs' entries (true: a DAT
    // was loaded) or from the built-in catalogue.
    bool missing_from_dats = false;

    CollectionCounts counts() const;
    // The entries of the Missing rows, in order: what a fixdat lists.
    QVector<CatalogueEntry> missing_entries() const;
};

// Called before each file is read (and before each further member of an
// archive) with how many files have been done and the name (as
// CollectionRow::name); returning false stops the scan.
using CollectionProgress = std::function<bool(int done, int total, const QString &name)>;

// Scans folder and its subfolders (symbolic links to folders are not
// followed) for files named *.z64, *.v64, *.n64, *.rom, *.bin (any case) and
// the same inside *.zip archives. Every file is hashed in both the big-endian
// and the byte-swapped form and looked up in catalogue by SHA-1 and size (an
// entry listing no SHA-1 by CRC-32 and size). A file is Have when its name
// without the extension is the entry's name (or that name as file_name_from()
// makes it), else Misnamed; when several entries hold the same bytes, one
// whose name the file has wins, then a DAT's entry over a built-in one.
// Missing rows: when catalogue holds entries from a DAT (source other than
// "built-in"), the DATs' entries no file matched; otherwise the built-in
// entries no file matched.
CollectionScan scan_collection(const QString &folder, const Catalogue &catalogue,
                               const CollectionProgress &progress = {});

// "have", "misnamed", "unknown", "missing": the names the JSON and the CLI use.
QString collection_status_name(CollectionStatus status);
// The row's note in the user's language ("shorter than NAME (8 MiB)"), the
// outside names in it made visible; empty for None.
QString collection_note_text(const CollectionRow &row);
// Whether this build reads .zip archives.
bool collection_reads_archives();

enum class RenameOutcome {
    Renamed,
    Exists,    // a file already has the suggested name: nothing was changed
    InArchive, // a member of an archive: archives are never rewritten
    NotMisnamed,
    Failed, // the system refused; why says how
};
// Gives a Misnamed file its suggested name in its own folder, never replacing
// a file that has that name. why: the system's reason for Failed.
RenameOutcome rename_misnamed(const CollectionRow &row, QString &why);

// The entries as a Logiqx XML DAT: a header with name and description, then
// per entry a game of its name holding one rom (file name with the extension
// of the entry's order, size, and the crc, md5 and sha1 the entry lists),
// every text XML-escaped. parse_dat() reads it back to the same entries.
QByteArray fixdat_xml(const QVector<CatalogueEntry> &entries, const QString &name,
                      const QString &description);
