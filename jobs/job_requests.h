// What each job is asked to do, whole, as one value. A front end builds one
// from its own options or settings and hands it to the runner with the job;
// the defaults below are the only ones, so a job never runs with an option
// left over from the job before it, and what the window and the CLI leave
// unsaid means the same in both.
#pragma once

#include "flash_write.h"
#include "n64_image.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <functional>

struct InfoRequest {
    // The interface to use: its drive ("E:", "/media/u/N64") or its volume
    // label; empty: the only one present (several and none chosen is
    // refused, naming them).
    QString device;
};

struct DumpRequest {
    // The file to dump into (written as "<path>.partial" until it is whole),
    // or, with into_folder, the folder the dump names itself in.
    QString path;
    QString device; // as InfoRequest's
    // path is a folder: the dump takes its name there from the catalogue's
    // or a DAT's entry it matches, else from the header, and never replaces
    // a file (" (2)" and on are added instead).
    bool into_folder = false;
    // The order the file is written in; Unknown: the one its name asks for
    // (in a folder, z64).
    ByteOrder order = ByteOrder::Unknown;
    // Full reads of the cartridge: 2 proves a dump no catalogue knows by a
    // second read (chunks that differ are decided bit by bit by majority);
    // 1 reads once and leaves such a dump unproven.
    int passes = 2;
    // A cartridge the game table does not know but the catalogue does is
    // read to its largest catalogued size first; the dump stops there when
    // those bytes are a catalogued dump and reads on otherwise.
    bool catalogued_size_first = true;
    // The whole file is checked (byte order, boot code, header checksum).
    bool checks = true;
    // A whole dump gets its report: beside it as "<name>.txt" unless
    // report_path names another file.
    bool report = true;
    QString report_path;
    // Who dumps the cartridge, as the report and a submission name them;
    // empty: not given.
    QString dumper;
    // Into a folder: asked on the job's thread once the dump is whole, before
    // it takes a name, with the file's SHA-1 (lower-case hex, null when it was
    // not digested) and size. A name returned is the file that already holds
    // these bytes: the dump's ".partial" is removed and nothing is kept (the
    // result's dump.repeat_of says so). Empty, or unset: the dump is kept.
    std::function<QString(const QString &sha1, qint64 size, const QString &partial)> same_as;

    // Whether the job digests the whole dump as it streams: the checks and
    // the report both need the digests, which cost no time after the last
    // chunk when taken on the way.
    bool full_digests() const { return checks || report; }
    // Whether the job keeps "<name>.txt" free beside a dump it names.
    bool report_beside() const { return report && report_path.isEmpty(); }
};

struct FlashRequest {
    // The ROM image; with image_data, only the name the bytes are shown under.
    QString path;
    // An image made in memory (a ROM with a patch applied) to program in
    // place of the file's bytes.
    QByteArray image_data;
    QString device; // as InfoRequest's
    FlashWrite write = FlashWrite::Changed;
    // Every programmed chunk is read back and compared with the image.
    bool read_back = true;
};

struct CompareRequest {
    // A ROM image in any of the three byte orders.
    QString path;
    QString device; // as InfoRequest's
};

Q_DECLARE_METATYPE(InfoRequest)
Q_DECLARE_METATYPE(DumpRequest)
Q_DECLARE_METATYPE(FlashRequest)
Q_DECLARE_METATYPE(CompareRequest)
