// Digests of an image seen once, piece by piece, as a dump streams: CRC-32 and
// SHA-1 of its big-endian and byte-swapped forms (catalogues list either), the
// MD5 of the big-endian form, the digests at chosen sizes on the way, the
// bytes the header checksum covers, and a fingerprint of every 128 KiB piece
// so mirroring can be told without reading the image again. Given the order
// the image is written to a file in, also the four hashes of that file.
#pragma once

#include "catalogue.h"
#include "digest.h"
#include "n64_image.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

// The hashes of an image file's bytes as they lie in the file: what the usual
// command-line tools print for it.
struct FileHashes {
    QString crc32;             // 8 upper-case hex digits
    QString md5, sha1, sha256; // lower-case hex
};

class ImageDigester {
public:
    static constexpr int64_t PIECE = 0x20000;

    // order: the order the pieces come in (Unknown: taken as they are).
    // checkpoints: sizes at which to keep the digests of the image so far.
    // file_order: the order of the file the image is written to, for
    // file_hashes() (Unknown: the order the pieces come in).
    explicit ImageDigester(ByteOrder order, QVector<qint64> checkpoints = {},
                           ByteOrder file_order = ByteOrder::Unknown);

    // Pieces must hold whole 32-bit words, except the image's last one.
    void add(const uint8_t *data, int64_t count);

    qint64 size() const { return size_; }
    ImageDigests digests() const;
    QString md5() const; // of the big-endian form, lower-case hex
    // CRC-32, MD5, SHA-1 and SHA-256 of the image in the file order.
    FileHashes file_hashes() const;
    // The digests at each checkpoint the image reached, in checkpoint order.
    const QVector<ImageDigests> &at_checkpoints() const { return reached_; }
    // The first CHECKSUM_END bytes in big-endian order (fewer for a shorter image).
    const QByteArray &head() const { return head_; }
    // One fingerprint per whole 128 KiB piece from the start (both orders' CRC-32).
    const std::vector<uint64_t> &piece_fingerprints() const { return fingerprints_; }

private:
    void add_segment(const uint8_t *data, int64_t count);
    void end_piece();

    ByteOrder order_;
    ByteOrder file_order_; // never Unknown
    QVector<qint64> checkpoints_;
    int next_checkpoint_ = 0;
    QVector<ImageDigests> reached_;
    qint64 size_ = 0;
    Digest sha1_z64_{Digest::Sha1};
    Digest sha1_v64_{Digest::Sha1};
    Digest md5_{Digest::Md5};
    // What the file order adds to the above: SHA-256 always, MD5 of a
    // byte-swapped file, and all four of a little-endian one.
    Digest file_sha256_{Digest::Sha256};
    std::unique_ptr<Digest> file_md5_, file_sha1_;
    std::unique_ptr<Crc32> file_crc_;
    uint32_t crc_z64_ = 0, crc_v64_ = 0;             // of the whole pieces so far
    uint32_t piece_crc_z64_ = 0, piece_crc_v64_ = 0; // of the piece in progress
    int64_t piece_filled_ = 0;
    QByteArray head_;
    std::vector<uint64_t> fingerprints_;
    std::vector<uint8_t> scratch_;
};

// The catalogue entry a digested image is: the whole image first, then its
// first catalogued-size bytes, largest first. over is set to the size matched
// when that is a first part, 0 otherwise.
CatalogueMatch identify(const Catalogue &catalogue, const ImageDigester &digests, qint64 &over);
// The same for a ROM file in any of the three orders, read once; the sizes
// digested on the way are those the catalogue lists for the header's code.
CatalogueMatch identify_rom_file(const QString &path, const Catalogue &catalogue, qint64 &over);
