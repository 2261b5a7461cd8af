// Digests of an image seen once, piece by piece, as a dump streams: CRC-32 and
// SHA-1 of its big-endian and byte-swapped forms (catalogues list either), the
// MD5 of the big-endian form, the digests at chosen sizes on the way, the
// bytes the header checksum covers, and a fingerprint of every 128 KiB piece
// so mirroring can be told without reading the image again.
#pragma once

#include "catalogue.h"
#include "n64_image.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QVector>

#include <cstdint>
#include <vector>

class ImageDigester {
public:
    static constexpr int64_t PIECE = 0x20000;

    // order: the order the pieces come in (Unknown: taken as they are).
    // checkpoints: sizes at which to keep the digests of the image so far.
    explicit ImageDigester(ByteOrder order, QVector<qint64> checkpoints = {});

    // Pieces must hold whole 32-bit words, except the image's last one.
    void add(const uint8_t *data, int64_t count);

    qint64 size() const { return size_; }
    ImageDigests digests() const;
    QString md5() const; // of the big-endian form, lower-case hex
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
    QVector<qint64> checkpoints_;
    int next_checkpoint_ = 0;
    QVector<ImageDigests> reached_;
    qint64 size_ = 0;
    QCryptographicHash sha1_z64_{QCryptographicHash::Sha1};
    QCryptographicHash sha1_v64_{QCryptographicHash::Sha1};
    QCryptographicHash md5_{QCryptographicHash::Md5};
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
