/*
 * Checks a received command sector and splits it into its fields. The marker is compared first
 * because it is cheap, then the CRC, and only a sector that passes both is decoded. The CRC uses
 * tables computed at compile time, so nothing has to be set up before the first call.
 */
#include "devsim_sector.h"

#include <array>

namespace devsim {

namespace {

constexpr int CRC_SLICES = 16;
using CrcTables = std::array<std::array<uint16_t, 256>, CRC_SLICES>;

// tables[0] is the classic one-byte table; tables[k][x] is the CRC state
// after byte x followed by k zero bytes. Sixteen of them let sixteen message
// bytes be looked up independently instead of one long chain per byte: the
// CRC of every command sector is checked, at the speed the mailbox is fed.
constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        t[0][i] = static_cast<uint16_t>(crc & 0xFFFF);
    }
    for (int k = 1; k < CRC_SLICES; ++k)
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned prev = t[k - 1][i];
            // Advances the state by one zero byte: shift up eight bits and fold in the byte
            // shifted out. For i = 1 and k = 1, prev is 0x1021, so the entry is 0x2100 ^
            // t[0][0x10] = 0x2100 ^ 0x1231 = 0x3331.
            t[k][i] = static_cast<uint16_t>(((prev << 8) ^ t[0][prev >> 8]) & 0xFFFF);
        }
    return t;
}

constexpr CrcTables CRC_TABLES = make_crc_tables();
static_assert(CRC_TABLES[0][1] == 0x1021, "table entry 1 is the polynomial");

} // namespace

uint16_t crc16_xmodem(const uint8_t *data, size_t count) {
    const auto &t = CRC_TABLES;
    unsigned crc = 0;
    while (count >= CRC_SLICES) {
        // The 16-bit state overlaps only the first two bytes. Each byte uses the table numbered by
        // how many bytes follow it in the block, and XOR joins the results because the CRC is
        // linear.
        crc = t[15][(crc >> 8) ^ data[0]] ^ t[14][(crc & 0xFF) ^ data[1]] ^ t[13][data[2]] ^
              t[12][data[3]] ^ t[11][data[4]] ^ t[10][data[5]] ^ t[9][data[6]] ^ t[8][data[7]] ^
              t[7][data[8]] ^ t[6][data[9]] ^ t[5][data[10]] ^ t[4][data[11]] ^ t[3][data[12]] ^
              t[2][data[13]] ^ t[1][data[14]] ^ t[0][data[15]];
        data += CRC_SLICES;
        count -= CRC_SLICES;
    }
    // Handles the bytes left after the full blocks: the 510 covered bytes of a sector make 31
    // blocks and a tail of 14.
    for (size_t i = 0; i < count; ++i)
        crc = ((crc << 8) ^ t[0][((crc >> 8) ^ data[i]) & 0xFF]) & 0xFFFF;
    return static_cast<uint16_t>(crc);
}

// out.payload points into bytes and is not a copy, so the sector buffer has to outlive out.
SectorVerdict parse_sector(const uint8_t *bytes, Sector &out) {
    if (bytes[0] != SECTOR_MARKER)
        return SectorVerdict::BadMarker;
    const unsigned stored = (unsigned(bytes[SECTOR_CRC_AT]) << 8) | bytes[SECTOR_CRC_AT + 1];
    if (crc16_xmodem(bytes, SECTOR_CRC_AT) != stored)
        return SectorVerdict::BadCrc;
    out.command =
        static_cast<uint16_t>(bytes[SECTOR_COMMAND_AT] | (bytes[SECTOR_COMMAND_AT + 1] << 8));
    // Each byte is widened before its shift, as a top byte of 0x80 or more would otherwise reach
    // the sign bit of int.
    out.address = uint32_t(bytes[SECTOR_ADDRESS_AT]) |
                  (uint32_t(bytes[SECTOR_ADDRESS_AT + 1]) << 8) |
                  (uint32_t(bytes[SECTOR_ADDRESS_AT + 2]) << 16) |
                  (uint32_t(bytes[SECTOR_ADDRESS_AT + 3]) << 24);
    out.length =
        static_cast<uint16_t>(bytes[SECTOR_LENGTH_AT] | (bytes[SECTOR_LENGTH_AT + 1] << 8));
    out.payload = bytes + SECTOR_PAYLOAD_AT;
    return SectorVerdict::Ok;
}

const char *command_name(uint16_t code) {
    switch (code) {
    case CMD_INIT:
        return "CMD_INIT";
    case CMD_READ:
        return "CMD_READ";
    case CMD_READ_WORD:
        return "CMD_READ_WORD";
    case CMD_WRITE_WORD:
        return "CMD_WRITE_WORD";
    case CMD_GET_KEY:
        return "CMD_GET_KEY";
    case CMD_PROGRAM:
        return "CMD_PROGRAM";
    case CMD_PROGRAM_BUFFERED:
        return "CMD_PROGRAM_BUFFERED";
    default:
        return "CMD_UNKNOWN";
    }
}

} // namespace devsim
