/*
 * Hashes a ROM image in one pass and looks it up in a catalogue. ImageDigester::add cuts incoming
 * data into segments; add_segment turns each from big-endian to byte-swapped and, if the file
 * order asks, to little-endian, feeding the hashes of a form while the buffer holds it. end_piece
 * folds each finished piece into the running CRCs, and identify tries the whole image before the
 * sizes kept on the way. identify_rom_file reads the first piece before it builds the digester,
 * since byte order and game code choose the checkpoints.
 */
#include "image_digests.h"

#include "cart_info.h"
#include "native_path.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <utility>

namespace {

uint32_t crc_update(uint32_t crc, const uint8_t *data, int64_t count) {
    return uint32_t(::crc32_z(crc, data, size_t(count)));
}

// The CRC of a's bytes followed by b's, from the two CRCs and b's length alone.
uint32_t crc_combine(uint32_t a, uint32_t b, int64_t b_length) {
    return Crc32::combine(a, b, b_length);
}

ByteOrder known_order(ByteOrder order, ByteOrder otherwise) {
    return order == ByteOrder::Unknown ? otherwise : order;
}

} // namespace

// The file order falls back to the incoming order and then to Z64, so V64 pieces with no file
// order given are hashed as a V64 file.
ImageDigester::ImageDigester(ByteOrder order, QVector<qint64> checkpoints, ByteOrder file_order)
    : order_(order), file_order_(known_order(file_order, known_order(order, ByteOrder::Z64))),
      checkpoints_(std::move(checkpoints)) {
    // A Z64 file's MD5 is md5_ itself. The pointers made here are dereferenced under the same
    // tests of file_order_ in add_segment and file_hashes, so the conditions must change together.
    if (file_order_ != ByteOrder::Z64)
        file_md5_ = std::make_unique<Digest>(Digest::Md5);
    if (file_order_ == ByteOrder::N64) {
        file_sha1_ = std::make_unique<Digest>(Digest::Sha1);
        file_crc_ = std::make_unique<Crc32>();
    }
    // add walks the checkpoints with one forward index, so they must ascend; a duplicate would
    // store the same digests twice.
    std::sort(checkpoints_.begin(), checkpoints_.end());
    checkpoints_.erase(std::unique(checkpoints_.begin(), checkpoints_.end()), checkpoints_.end());
    // A cut inside a 32-bit word would split the unit the orders exchange.
    checkpoints_.erase(std::remove_if(checkpoints_.begin(), checkpoints_.end(),
                                      [](qint64 c) { return c <= 0 || c % 4 != 0; }),
                       checkpoints_.end());
    crc_z64_ = crc_v64_ = piece_crc_z64_ = piece_crc_v64_ = uint32_t(::crc32(0L, Z_NULL, 0));
}

// With a checkpoint at 0x30000, one call of 0x40000 bytes makes segments of 0x20000, 0x10000 and
// 0x10000, and the digests are kept after the second.
void ImageDigester::add(const uint8_t *data, int64_t count) {
    // Cut at piece ends and checkpoints, so each lands between two segments.
    while (count > 0) {
        int64_t n = std::min(count, PIECE - piece_filled_);
        if (next_checkpoint_ < checkpoints_.size() && checkpoints_[next_checkpoint_] > size_)
            n = std::min<int64_t>(n, checkpoints_[next_checkpoint_] - size_);
        add_segment(data, n);
        data += n;
        count -= n;
        while (next_checkpoint_ < checkpoints_.size() && checkpoints_[next_checkpoint_] <= size_) {
            if (checkpoints_[next_checkpoint_] == size_)
                reached_.append(digests());
            ++next_checkpoint_;
        }
    }
}

// Works on a copy because the conversions are done in place and the caller's bytes are const.
void ImageDigester::add_segment(const uint8_t *data, int64_t count) {
    scratch_.assign(data, data + count);
    uint8_t *const s = scratch_.data();
    const ByteOrder from = order_ == ByteOrder::Unknown ? ByteOrder::Z64 : order_;
    convert_byte_order(s, count, from, ByteOrder::Z64);
    sha1_z64_.add(s, count);
    md5_.add(s, count);
    piece_crc_z64_ = crc_update(piece_crc_z64_, s, count);
    // size_ is still the segment's start here: at 0x100000, a segment of 0x20000 bytes adds only
    // the 0x1000 that remain before CHECKSUM_END.
    if (size_ < CHECKSUM_END)
        head_.append(reinterpret_cast<const char *>(s),
                     int(std::min<int64_t>(count, CHECKSUM_END - size_)));
    if (file_order_ == ByteOrder::Z64)
        file_sha256_.add(s, count);
    // From here the buffer is no longer big-endian, so whatever needs that form must be fed above.
    convert_byte_order(s, count, ByteOrder::Z64, ByteOrder::V64);
    sha1_v64_.add(s, count);
    piece_crc_v64_ = crc_update(piece_crc_v64_, s, count);
    if (file_order_ == ByteOrder::V64) {
        file_md5_->add(s, count);
        file_sha256_.add(s, count);
    } else if (file_order_ == ByteOrder::N64) {
        convert_byte_order(s, count, ByteOrder::V64, ByteOrder::N64);
        file_crc_->add(s, count);
        file_md5_->add(s, count);
        file_sha1_->add(s, count);
        file_sha256_.add(s, count);
    }
    size_ += count;
    piece_filled_ += count;
    if (piece_filled_ == PIECE)
        end_piece();
}

// Runs only on a full piece, so a shorter tail gets no fingerprint. The big-endian CRC is the
// upper half of the fingerprint, the byte-swapped one the lower.
void ImageDigester::end_piece() {
    crc_z64_ = crc_combine(crc_z64_, piece_crc_z64_, piece_filled_);
    crc_v64_ = crc_combine(crc_v64_, piece_crc_v64_, piece_filled_);
    fingerprints_.push_back(uint64_t(piece_crc_z64_) << 32 | piece_crc_v64_);
    piece_crc_z64_ = piece_crc_v64_ = uint32_t(::crc32(0L, Z_NULL, 0));
    piece_filled_ = 0;
}

ImageDigests ImageDigester::digests() const {
    // result() finishes a copy of the state, so adding goes on afterwards.
    ImageDigests d;
    d.size = size_;
    d.z64.sha1 = sha1_z64_.result();
    d.v64.sha1 = sha1_v64_.result();
    // At size 0x30000, crc_z64_ covers the first 0x20000 bytes and the piece CRC the other
    // 0x10000.
    d.z64.crc32 = crc_combine(crc_z64_, piece_crc_z64_, piece_filled_);
    d.v64.crc32 = crc_combine(crc_v64_, piece_crc_v64_, piece_filled_);
    return d;
}

QString ImageDigester::md5() const {
    return QString::fromLatin1(md5_.hex());
}

FileHashes ImageDigester::file_hashes() const {
    FileHashes h;
    h.sha256 = QString::fromLatin1(file_sha256_.hex());
    switch (file_order_) {
    case ByteOrder::Z64:
        h.crc32 = hex32(crc_combine(crc_z64_, piece_crc_z64_, piece_filled_));
        h.md5 = md5();
        h.sha1 = QString::fromLatin1(sha1_z64_.hex());
        break;
    case ByteOrder::V64:
        h.crc32 = hex32(crc_combine(crc_v64_, piece_crc_v64_, piece_filled_));
        h.md5 = QString::fromLatin1(file_md5_->hex());
        h.sha1 = QString::fromLatin1(sha1_v64_.hex());
        break;
    case ByteOrder::N64:
    case ByteOrder::Unknown: // never: the constructor settles on an order
        h.crc32 = hex32(file_crc_->value());
        h.md5 = QString::fromLatin1(file_md5_->hex());
        h.sha1 = QString::fromLatin1(file_sha1_->hex());
        break;
    }
    return h;
}

CatalogueMatch identify(const Catalogue &catalogue, const ImageDigester &digests, qint64 &over) {
    over = 0;
    CatalogueMatch match = catalogue.find(digests.digests());
    const QVector<ImageDigests> &parts = digests.at_checkpoints();
    // reached_ ascends, so walking it backwards finds the largest matching first part.
    for (int i = parts.size() - 1; i >= 0 && !match.found(); --i) {
        // A checkpoint at the full size has the digests already looked up above.
        if (parts[i].size >= digests.size())
            continue;
        match = catalogue.find(parts[i]);
        if (match.found())
            over = parts[i].size;
    }
    return match;
}

CatalogueMatch identify_rom_file(const QString &path, const Catalogue &catalogue, qint64 &over) {
    over = 0;
    QFile f;
    if (!open_image_file(f, path))
        return {};
    QByteArray piece = f.read(ImageDigester::PIECE);
    const ByteOrder order = detect_byte_order(piece);
    QString code;
    if (order != ByteOrder::Unknown && piece.size() >= CART_HEADER_SIZE) {
        const QByteArray header = to_big_endian(piece.left(CART_HEADER_SIZE), order);
        code = header_game_code(reinterpret_cast<const uint8_t *>(header.constData()));
    }
    ImageDigester digester(order, catalogue.sizes_of(code));
    // PIECE is a multiple of four, so full reads keep the 32-bit words whole, as add requires.
    while (!piece.isEmpty()) {
        digester.add(reinterpret_cast<const uint8_t *>(piece.constData()), piece.size());
        piece = f.read(ImageDigester::PIECE);
    }
    return identify(catalogue, digester, over);
}
