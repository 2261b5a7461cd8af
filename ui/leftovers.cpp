/*
 * Finds the unfinished dumps in a folder and removes those asked for. stale_partials lists them by
 * name and content; remove_partials takes such paths and claims each file before deleting it, so
 * one still being written survives.
 */
#include "leftovers.h"

#include "device_file.h"
#include "n64_image.h"
#include "native_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString PARTIAL = QStringLiteral(".partial");

bool is_ours(const QFileInfo &info) {
    if (info.isSymLink() || !info.isFile())
        return false;
    // For "game.z64.partial" this is "game.z64": an empty file has no first word to read, so its
    // name decides.
    const QString target = info.fileName().chopped(PARTIAL.size());
    if (info.size() == 0)
        return order_for_file_name(target) != ByteOrder::Unknown;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return detect_byte_order(file.read(FIRST_WORD_SIZE)) != ByteOrder::Unknown;
}

} // namespace

QStringList stale_partials(const QString &folder) {
    QStringList found;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(
        {QStringLiteral("*") + PARTIAL}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    // A file named just ".partial" has no target name and is passed over.
    for (const QFileInfo &info : entries)
        if (info.fileName().size() > PARTIAL.size() && is_ours(info))
            found << info.filePath();
    return found;
}

QStringList remove_partials(const QStringList &paths) {
    QStringList kept;
    for (const QString &path : paths) {
        // Claimed first, as a dump claims its own: a file another job is
        // writing stays, and what is removed is the empty claim left in
        // its place.
        OutputFile claim;
        const bool held =
            claim.create_fresh(native_path(path).constData()) == OutputFile::Fresh::Created;
        const bool removed = held && QFile::remove(path);
        claim.close();
        // Some systems refuse to delete a file that is open: once the claim is closed, removal
        // gets a second try.
        if (held && !removed && QFile::remove(path))
            continue;
        if (!removed)
            kept << path;
    }
    return kept;
}
