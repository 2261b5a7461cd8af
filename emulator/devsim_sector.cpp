#include "devsim_sector.h"

#include <array>

namespace devsim {

namespace {

constexpr std::array<uint16_t, 256> make_crc_table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        table[i] = static_cast<uint16_t>(crc & 0xFFFF);
    }
    return table;
}

constexpr std::array<uint16_t, 256> CRC_TABLE = make_crc_table();
static_assert(CRC_TABLE[1] == 0x1021, "table entry 1 is the polynomial");

} // namespace

uint16_t crc16_xmodem(const uint8_t *data, size_t count) {
    unsigned crc = 0;
    for (size_t i = 0; i < count; ++i)
        crc = ((crc << 8) ^ CRC_TABLE[((crc >> 8) ^ data[i]) & 0xFF]) & 0xFFFF;
    return static_cast<uint16_t>(crc);
}

SectorVerdict parse_sector(const uint8_t *bytes, Sector &out) {
    if (bytes[0] != SECTOR_MARKER)
        return SectorVerdict::BadMarker;
    const unsigned stored = (unsigned(bytes[SECTOR_CRC_AT]) << 8) | bytes[SECTOR_CRC_AT + 1];
    if (crc16_xmodem(bytes, SECTOR_CRC_AT) != stored)
        return SectorVerdict::BadCrc;
    out.command = static_cast<uint16_t>(bytes[SECTOR_COMMAND_AT] | (bytes[SECTOR_COMMAND_AT + 1] << 8));
    out.address = uint32_t(bytes[SECTOR_ADDRESS_AT]) | (uint32_t(bytes[SECTOR_ADDRESS_AT + 1]) << 8) |
                  (uint32_t(bytes[SECTOR_ADDRESS_AT + 2]) << 16) |
                  (uint32_t(bytes[SECTOR_ADDRESS_AT + 3]) << 24);
    out.length = static_cast<uint16_t>(bytes[SECTOR_LENGTH_AT] | (bytes[SECTOR_LENGTH_AT + 1] << 8));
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
