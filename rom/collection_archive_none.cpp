// A build without an archive library: archives are counted and reported as
// skipped, never read.
#include "collection.h"
#include "collection_archive.h"

struct ZipReader::State {};

bool collection_reads_archives() {
    return false;
}

ZipReader::ZipReader() : state_(std::make_unique<State>()) {}
ZipReader::~ZipReader() = default;

bool ZipReader::open(const QString &, QString &why) {
    why = QStringLiteral("archives are not read by this build");
    return false;
}
int ZipReader::count() const {
    return 0;
}
QString ZipReader::member_name(int) const {
    return QString();
}
bool ZipReader::start(int, QString &) {
    return false;
}
QByteArray ZipReader::read(qint64) {
    return {};
}
bool ZipReader::finish(QString &) {
    return false;
}
