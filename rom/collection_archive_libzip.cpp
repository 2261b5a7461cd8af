/*
 * Reads a .zip archive through libzip, one member at a time. Once open() succeeds, start() opens a
 * member, read() hands out its unpacked bytes until an empty piece, and finish() closes it and
 * tells whether a read failed. State carries the handles and the read error between these calls.
 */
#include "collection.h"
#include "collection_archive.h"
#include "native_path.h"

#include <zip.h>

struct ZipReader::State {
    zip_t *archive = nullptr;
    zip_file_t *member = nullptr;
    bool failed = false;
    QString why;
};

namespace {

QString zip_error_text(zip_error_t *error) {
    return QString::fromUtf8(zip_error_strerror(error));
}

} // namespace

bool collection_reads_archives() {
    return true;
}

ZipReader::ZipReader() : state_(std::make_unique<State>()) {}

ZipReader::~ZipReader() {
    // The member reads through the archive, so it is closed first; zip_discard then frees the
    // archive without writing to it.
    if (state_->member != nullptr)
        zip_fclose(state_->member);
    if (state_->archive != nullptr)
        zip_discard(state_->archive);
}

bool ZipReader::open(const QString &path, QString &why) {
    int code = 0;
    // RDONLY: the archive is only looked into; CHECKCONS: an archive whose
    // directories disagree is reported rather than half read.
    state_->archive = zip_open(native_path(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (state_->archive != nullptr)
        return true;
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied before zip_error_fini frees the text.
    why = zip_error_text(&error);
    zip_error_fini(&error);
    return false;
}

int ZipReader::count() const {
    const zip_int64_t n = zip_get_num_entries(state_->archive, 0);
    return n < 0 ? 0 : int(n);
}

QString ZipReader::member_name(int index) const {
    const char *name = zip_get_name(state_->archive, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
    return name != nullptr ? QString::fromUtf8(name) : QString();
}

bool ZipReader::start(int index, QString &why) {
    state_->failed = false;
    state_->why.clear();
    state_->member = zip_fopen_index(state_->archive, zip_uint64_t(index), 0);
    if (state_->member != nullptr)
        return true;
    why = zip_error_text(zip_get_error(state_->archive));
    return false;
}

QByteArray ZipReader::read(qint64 most) {
    if (state_->member == nullptr || state_->failed)
        return {};
    QByteArray piece(int(most), Qt::Uninitialized);
    const zip_int64_t got = zip_fread(state_->member, piece.data(), zip_uint64_t(most));
    if (got < 0) {
        // The reason is kept now because closing the member in finish() frees its error; the flag
        // makes later reads return empty.
        state_->failed = true;
        state_->why = zip_error_text(zip_file_get_error(state_->member));
        return {};
    }
    // With 4096 asked for and 100 got, 100 bytes stay; 0 at the end leaves the empty array.
    piece.truncate(int(got));
    return piece;
}

bool ZipReader::finish(QString &why) {
    if (state_->member != nullptr) {
        zip_fclose(state_->member);
        // Cleared so that the destructor does not close it again.
        state_->member = nullptr;
    }
    if (state_->failed) {
        why = state_->why;
        return false;
    }
    return true;
}
