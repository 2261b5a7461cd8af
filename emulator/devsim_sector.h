// The command sector as the device receives it: marker, command, address,
// length, payload and a CRC, parsed here with the emulator's own code so a
// fault in the program's sector building cannot hide behind shared code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devsim {

constexpr size_t SECTOR_BYTES = 512;    // one command sector
constexpr uint8_t SECTOR_MARKER = 0x5A; // 'Z' at byte 0 of every sealed sector
constexpr size_t SECTOR_COMMAND_AT = 1; // 16-bit command code, little-endian
constexpr size_t SECTOR_ADDRESS_AT = 3; // 32-bit cartridge bus address, little-endian
constexpr size_t SECTOR_LENGTH_AT = 7;  // 16-bit byte count, little-endian
constexpr size_t SECTOR_PAYLOAD_AT = 9; // payload (word value or program data)
constexpr size_t SECTOR_CRC_AT = 510;   // CRC of bytes 0-509, high byte first
constexpr size_t SECTOR_PAYLOAD_CAPACITY = SECTOR_CRC_AT - SECTOR_PAYLOAD_AT;
static_assert(SECTOR_PAYLOAD_CAPACITY == 501, "payload runs from byte 9 to byte 509");
static_assert(SECTOR_CRC_AT + 2 == SECTOR_BYTES, "the CRC closes the sector");

// Command codes the firmware understands.
constexpr uint16_t CMD_INIT = 0x0110;             // initialise; stream back to the cartridge start
constexpr uint16_t CMD_READ = 0x0210;             // set the data window's stream position
constexpr uint16_t CMD_READ_WORD = 0x0310;        // one bus word into status bytes 0-1
constexpr uint16_t CMD_WRITE_WORD = 0x0410;       // one bus word write, value at bytes 9-10
constexpr uint16_t CMD_GET_KEY = 0x04F0;          // fresh transfer key into status bytes 0-7
constexpr uint16_t CMD_PROGRAM = 0x0510;          // program a payload
constexpr uint16_t CMD_PROGRAM_BUFFERED = 0x0710; // program a payload through the write buffer

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, most significant bit
// first, no reflection, no final XOR.
uint16_t crc16_xmodem(const uint8_t *data, size_t count);

enum class SectorVerdict { Ok, BadMarker, BadCrc };

struct Sector {
    uint16_t command = 0;
    uint32_t address = 0;
    uint16_t length = 0;
    const uint8_t *payload = nullptr; // SECTOR_PAYLOAD_CAPACITY bytes inside the parsed sector
};

// Checks the marker and the CRC of SECTOR_BYTES bytes; fills out only when Ok.
SectorVerdict parse_sector(const uint8_t *bytes, Sector &out);

// "CMD_READ" etc.; "CMD_UNKNOWN" for a code the firmware does not know.
const char *command_name(uint16_t code);

} // namespace devsim
