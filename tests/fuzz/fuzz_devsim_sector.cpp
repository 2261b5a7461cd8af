// The emulator's command sector parser on any 512 bytes. With byte 512 odd,
// the input is sealed first (marker and CRC put right), so the fields of a
// valid sector are reached, not only the CRC rejection.
#include "fuzz_check.h"

#include "devsim_sector.h"

#include <algorithm>
#include <cstring>

namespace {

// A bit-at-a-time CRC-16/XMODEM, written independently of the emulator's
// sliced tables so the two can be compared.
uint16_t reference_crc(const uint8_t *data, size_t count) {
    unsigned crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc ^= unsigned(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
    }
    return uint16_t(crc & 0xFFFF);
}

unsigned le(const uint8_t *p, int bytes) {
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace devsim;
    uint8_t bytes[SECTOR_BYTES] = {};
    std::memcpy(bytes, data, std::min(size, SECTOR_BYTES));
    if (size > SECTOR_BYTES && (data[SECTOR_BYTES] & 1)) {
        bytes[0] = SECTOR_MARKER;
        const uint16_t crc = reference_crc(bytes, SECTOR_CRC_AT);
        bytes[SECTOR_CRC_AT] = uint8_t(crc >> 8);
        bytes[SECTOR_CRC_AT + 1] = uint8_t(crc);
    }
    // Any length the sector could be cut to, so the slicing's tail is covered.
    const size_t part = size == 0 ? 0 : data[0] % (SECTOR_CRC_AT + 1);
    FUZZ_CHECK(crc16_xmodem(bytes, part) == reference_crc(bytes, part));

    Sector out;
    out.command = 0xBEEF; // must survive a rejection
    const SectorVerdict verdict = parse_sector(bytes, out);
    const uint16_t stored = uint16_t((bytes[SECTOR_CRC_AT] << 8) | bytes[SECTOR_CRC_AT + 1]);
    if (bytes[0] != SECTOR_MARKER) {
        FUZZ_CHECK(verdict == SectorVerdict::BadMarker);
    } else if (stored != reference_crc(bytes, SECTOR_CRC_AT)) {
        FUZZ_CHECK(verdict == SectorVerdict::BadCrc);
    } else {
        FUZZ_CHECK(verdict == SectorVerdict::Ok);
    }
    if (verdict != SectorVerdict::Ok) {
        FUZZ_CHECK(out.command == 0xBEEF && out.payload == nullptr);
        return 0;
    }
    FUZZ_CHECK(out.command == le(bytes + SECTOR_COMMAND_AT, 2));
    FUZZ_CHECK(out.address == le(bytes + SECTOR_ADDRESS_AT, 4));
    FUZZ_CHECK(out.length == le(bytes + SECTOR_LENGTH_AT, 2));
    FUZZ_CHECK(out.payload == bytes + SECTOR_PAYLOAD_AT);
    const char *name = command_name(out.command);
    FUZZ_CHECK(name != nullptr && std::strncmp(name, "CMD_", 4) == 0);
    return 0;
}
