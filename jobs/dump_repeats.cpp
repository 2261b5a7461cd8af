#include "dump_repeats.h"

#include "n64_image.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Read in pieces, so that hashing a large file does not hold all of it.
constexpr qint64 HASH_PIECE = 1 << 20;
static_assert(HASH_PIECE % 4 == 0, "a piece converts whole 32-bit words");
} // namespace

QString DumpRepeats::image_sha1(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    ByteOrder order = ByteOrder::Unknown;
    bool first = true;
    while (!file.atEnd()) {
        QByteArray piece = file.read(HASH_PIECE);
        if (piece.isEmpty())
            break;
        if (first) {
            order = detect_byte_order(piece);
            first = false;
        }
        if (order != ByteOrder::Unknown && order != ByteOrder::Z64)
            convert_byte_order(piece.data(), piece.size() - piece.size() % 4, order,
                               ByteOrder::Z64);
        hash.addData(piece);
    }
    if (file.error() != QFileDevice::NoError)
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QString DumpRepeats::same_as(const QString &path, qint64 size, const QString &sha1) {
    const QString own = sha1.isEmpty() ? image_sha1(path) : sha1;
    if (own.isEmpty())
        return QString();
    std::lock_guard<std::mutex> hold(mutex_);
    if (const auto it = session_.find(own); it != session_.end()) {
        // The session's dump may have been deleted or renamed since: only a
        // file still there at the dump's size is trusted, else the folder's
        // files are looked at as for any dump.
        const QFileInfo recorded(it.value());
        if (recorded.isFile() && recorded.size() == size)
            return it.value();
        session_.erase(it);
    }
    const QString own_path = QFileInfo(path).absoluteFilePath();
    const QFileInfoList entries =
        QDir(folder_).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Only a file of the dump's size can hold its bytes; the dump's own
        // ".partial" and the ones other dumps left are no kept files.
        if (entry.size() != size || entry.absoluteFilePath() == own_path ||
            entry.fileName().endsWith(QLatin1String(".partial")))
            continue;
        Known &known = files_[entry.absoluteFilePath()];
        if (known.sha1.isEmpty() || known.size != entry.size() ||
            known.modified != entry.lastModified()) {
            known.size = entry.size();
            known.modified = entry.lastModified();
            known.sha1 = image_sha1(entry.absoluteFilePath());
        }
        if (known.sha1 == own)
            return entry.absoluteFilePath();
    }
    return QString();
}

void DumpRepeats::add(const QString &sha1, const QString &file) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!sha1.isEmpty())
        session_.insert(sha1, file);
}
