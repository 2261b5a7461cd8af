// IPS and BPS patches applied to a ROM image in memory. Patches are made
// against the big-endian (.z64) form of an image, so the ROM is put in that
// order first and the result is always z64. After the patch the header
// checksum is recomputed when it no longer matches the contents for the
// image's boot code. Nothing from the patch is trusted: every size, offset and
// number is checked before it is used, and the image a patch may produce is
// capped (MAX_PATCHED_SIZE).
#pragma once

#include "device.h"
#include "n64_image.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// The largest image a patch may produce or be applied to: the cartridge bus
// window, which no cartridge goes beyond.
constexpr int64_t MAX_PATCHED_SIZE = CART_WINDOW_SIZE;
static_assert(MAX_PATCHED_SIZE <= INT32_MAX, "a QByteArray holds the whole image");

enum class PatchFormat { Unknown, Ips, Bps };
QString patch_format_name(PatchFormat format);
// The format a patch's first bytes name ("PATCH", "BPS1"); Unknown otherwise.
PatchFormat patch_format_of(const QByteArray &head);
// The same for the file at path, from its first bytes only; Unknown for a
// file that is no patch, cannot be opened or is no regular file (never
// waited on).
PatchFormat patch_file_format(const QString &path);

// The largest ROM or patch file read whole into memory: twice what a patch
// may produce leaves room for a patch that carries all of its target.
constexpr qint64 MAX_PATCH_INPUT = 2 * MAX_PATCHED_SIZE;
static_assert(MAX_PATCH_INPUT <= INT32_MAX, "a QByteArray holds the whole file");

// Reads a ROM or a patch whole, for apply_patch: a regular file of at most
// MAX_PATCH_INPUT bytes. why is empty on success and says, in the user's
// language, what is wrong otherwise.
QByteArray read_patch_input(const QString &path, QString &why);

// What apply_patch did, for the lines a front end shows.
struct PatchReport {
    PatchFormat format = PatchFormat::Unknown;
    ByteOrder rom_order = ByteOrder::Unknown; // the order the ROM was given in
    int64_t source_size = 0;                  // of the ROM
    uint32_t source_crc32 = 0;                // of the ROM in z64 order
    int64_t target_size = 0;                  // of the result
    uint32_t target_crc32 = 0;                // of the result, after any checksum fix
    BootCode boot_code = BootCode::Unknown;   // of the result
    bool checksums_checked = false;           // a known boot code and a long enough image
    bool checksums_fixed = false;             // CRC1/CRC2 were rewritten
    HeaderChecksum old_checksum, new_checksum;
    // Translated, one finding per line.
    QStringList lines() const;
};

// Applies patch (IPS or BPS, told by its first bytes) to rom. On success out
// holds the patched z64 image and report, when given, what was done; on
// failure out is left empty and why says what is wrong, in the user's
// language.
bool apply_patch(const QByteArray &rom, const QByteArray &patch, QByteArray &out, QString &why,
                 PatchReport *report = nullptr);
