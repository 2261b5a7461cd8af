// The .zip archives of a collection, read member by member. One source file
// per way of reading them (libzip, or none where the build has no archive
// library), picked by CMake.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class ZipReader {
public:
    ZipReader();
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    // False, with the library's reason, when path is no archive it can read.
    bool open(const QString &path, QString &why);
    int count() const;
    // The member's name as the archive stores it ('/' between folders).
    QString member_name(int index) const;
    // Starts reading a member; read() then gives its bytes, an empty array at
    // its end (or on an error, which finish() reports).
    bool start(int index, QString &why);
    QByteArray read(qint64 most);
    // Ends the member; false, with the reason, when its bytes were not all
    // read or did not match the archive's CRC.
    bool finish(QString &why);

private:
    struct State;
    std::unique_ptr<State> state_;
};
