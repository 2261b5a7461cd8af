// Whether a dump's bytes are already in its folder: the dumps of this
// session by their SHA-1, and the folder's files, each hashed only when a
// dump of its size comes along (a collection folder may hold hundreds of
// large files; most never need reading). Files are compared as ROM images:
// whatever their byte order, by the SHA-1 of their big-endian form.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <mutex>

class DumpRepeats {
public:
    explicit DumpRepeats(QString folder) : folder_(std::move(folder)) {}

    // The file that already holds the bytes of the file at path (size bytes;
    // sha1: of those bytes when they are big-endian, null to hash the file
    // itself); empty when none does. path itself never counts. Thread-safe:
    // the dump job asks from its worker.
    QString same_as(const QString &path, qint64 size, const QString &sha1);
    // A dump of this session kept as file.
    void add(const QString &sha1, const QString &file);

    // The SHA-1 (lower-case hex) of a ROM image file's big-endian form;
    // null when it cannot be read.
    static QString image_sha1(const QString &path);

private:
    struct Known {
        qint64 size = 0;
        QDateTime modified;
        QString sha1;
    };
    const QString folder_;
    std::mutex mutex_;
    QHash<QString, QString> session_; // SHA-1 -> the file it was kept as
    QHash<QString, Known> files_;     // the folder's files hashed so far
};
