// The device link: discovery, the command mailbox and its primitives, and the
// payload cipher. Plain functions over process-wide buffers; no Qt, no
// exceptions, no retries, no waits. Results come back as return values only.
#pragma once

#include "device_lock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// ---- Cartridge bus and transfer sizes ----
constexpr uint32_t CART_BASE = 0x10000000; // first byte of the ROM / flash chip on the bus
constexpr int CHUNK_SIZE = 0x20000;        // unit of dump, erase, program and verify work (128 KiB)
constexpr int SECTOR_SIZE = 512;           // one command sector
constexpr int SECTOR_DATA_OFFSET = 9;      // payload starts after marker, command, address, length
constexpr int PIECE_SIZE = 500;            // payload bytes per CMD_PROGRAM sector
constexpr int BUFFERED_PIECE_SIZE = 480;   // payload bytes per CMD_PROGRAM_BUFFERED sector
constexpr uint32_t FIRMWARE_OFFSET = 0x8000; // firmware string inside the status window
constexpr int REPLY_BUFFER_SIZE = 2048;
constexpr int PACKET_BUFFER_SIZE = 3 * 1024 * 1024;
constexpr int DEVICE_NAME_SIZE = 16;
static_assert(SECTOR_DATA_OFFSET + PIECE_SIZE <= SECTOR_SIZE - 2, "piece must fit before the CRC");
static_assert((CHUNK_SIZE / BUFFERED_PIECE_SIZE + 1) * SECTOR_SIZE <= PACKET_BUFFER_SIZE,
              "one chunk's sectors must fit the packet buffer");
constexpr int64_t CART_WINDOW_SIZE = 0x0FC00000; // bus bytes from CART_BASE to the boot ROM

// ---- Command codes (16-bit, little-endian at bytes 1-2 of a sector) ----
constexpr uint16_t CMD_INIT = 0x0110;             // initialise the interface
constexpr uint16_t CMD_READ = 0x0210;             // start a streamed read of DUMP.ROM at an address
constexpr uint16_t CMD_READ_WORD = 0x0310;        // one bus word into VARDELIN.DMP bytes 0-1
constexpr uint16_t CMD_WRITE_WORD = 0x0410;       // one bus word write, value at bytes 9-10
constexpr uint16_t CMD_GET_KEY = 0x04F0;          // fresh transfer key into VARDELIN.DMP bytes 0-7
constexpr uint16_t CMD_PROGRAM = 0x0510;          // program a payload (chip-erase chips)
constexpr uint16_t CMD_PROGRAM_BUFFERED = 0x0710; // program a payload with buffered writes

// ---- Device files ----
constexpr const char *CMD_FILE = "CMD.CMD";         // command mailbox
constexpr const char *DATA_FILE = "DUMP.ROM";       // data window
constexpr const char *STATUS_FILE = "VARDELIN.DMP"; // status window

// ---- Process-wide state (allocated once, 4096-aligned so unbuffered reads can land in them) ----
extern std::string device_root;                // root of the device's volume, no trailing separator
extern char device_name[DEVICE_NAME_SIZE + 1]; // firmware name, zero-terminated
extern uint8_t *const transfer_buffer;         // CHUNK_SIZE bytes
extern uint8_t *const compare_buffer;          // CHUNK_SIZE bytes
extern uint8_t *const reply_buffer;            // REPLY_BUFFER_SIZE bytes
extern uint8_t *const packet_buffer;           // PACKET_BUFFER_SIZE bytes

// device_root + separator + name.
std::string device_path(const char *file_name);

// ---- Discovery ----
// Scans the removable volumes in order; the first whose label and firmware
// both start with kind (or "GEN") wins. Prints "FW:<name>\n" per candidate.
bool find_device(const char *kind);

// ---- The device's volume ----
// Records which volume device_root is now (volume_identity). Every command and
// window read afterwards checks that device_root is still that volume with the
// device's files on it, so a device unmounted or pulled in the middle of a job
// fails the next primitive (the device is gone) instead of its commands
// landing in the bare mount folder. find_device binds each candidate it
// reads. False when the volume cannot be examined.
bool bind_device_volume();
// The identity bound for device_root; a device_root assigned without
// bind_device_volume() is bound on its first use. Empty when it cannot be
// examined: then every command and window read fails.
std::optional<uint64_t> device_volume();
// Takes lock for the device on the bound volume, for the whole of a job: Busy
// when another holder has it (lock.holder() then names it), Unavailable when
// it cannot be taken at all (lock.error_text() says why); a job runs only
// with it Taken.
DeviceLock::Result lock_device(DeviceLock &lock);
// True when device_root is no longer the volume bound for it: the drive was
// unplugged or unmounted. False while it is, or when nothing was bound. Looks
// at the file system only; no request reaches the device.
bool device_gone();

// ---- A job's hold on the device's folder ----
// While one of these lives, commands reach CMD.CMD through a handle on the
// bound volume's root folder, taken at the first command and kept, instead
// of one opened, examined and closed for every command (VolumeFolder in
// device_file.h). Nothing is checked less: every command still looks first
// at device_root, and fails when it is no longer the bound volume (the drive
// unmounted, pulled or replaced), and the handle keeps the mailbox on the
// device's own volume, never in the bare folder an unmount leaves behind.
// The handle is let go when the last hold ends; a job holds one beside its
// DeviceLock, whose own open file keeps the volume busy anyway, and nothing
// holds the folder between jobs, so the drive can be unmounted then.
class DeviceFolderHold {
public:
    DeviceFolderHold();
    ~DeviceFolderHold();
    DeviceFolderHold(const DeviceFolderHold &) = delete;
    DeviceFolderHold &operator=(const DeviceFolderHold &) = delete;
};

// ---- Mailbox ----
// CRC-16/XMODEM over the first length - 2 bytes of sector.
uint16_t sector_crc(const uint8_t *sector, int length);

// Seals (marker + CRC) every sector of buffer in place and writes them to
// CMD.CMD in one write. True only when the file was created and every byte
// reached it; a false result means the device did not get the command.
// Only on the bound volume, and CMD.CMD is created there only beside
// VARDELIN.DMP: a folder that is not the device never receives it.
bool send_command(uint8_t *buffer, int length);

// Unbuffered read of count bytes at offset; the count read, 0 when the file
// cannot be opened or read. path is UTF-8.
int read_device_file(const char *path, uint8_t *buffer, int count, int64_t offset);
// read_device_file of one of the device's windows (file_name in device_root),
// only from the bound volume: 0 when the file there is not the device's.
int read_window(const char *file_name, uint8_t *buffer, int count, int64_t offset);

// Each primitive that sends a command returns false (or 0 / -1) when the
// command could not be written, so callers never read stale answers as fresh.
bool device_init();
int read_block(uint32_t address, uint8_t *buffer, int count); // bytes read; 0 if the command failed
bool start_stream(uint32_t address);
int read_stream(uint8_t *buffer, int count, int offset); // no command sent
// Keeps the data window open for the read_stream calls of one streamed
// transfer, so each chunk is one read instead of an open, a read and a close
// (every read still reaches the device, and each first checks that
// device_root is still the bound volume). Released by release_stream_window()
// or by the next command sent. False when the window cannot be opened;
// read_stream then opens it per call as usual.
bool hold_stream_window();
void release_stream_window();

// How long, in milliseconds, the mailbox write or window read now in progress
// has been waiting for the device; 0 while none is. Safe to ask from any
// thread: a front end that waits for a job uses it to tell a device that no
// longer answers (a read that never returns) from a slow one.
int64_t device_call_waiting_ms();
int read_word(uint32_t address); // 0..65535, or -1
bool write_word(uint32_t address, int value);
bool fetch_transfer_key(uint8_t *buffer); // true when the key reply was read
// Whether a piece whose every byte is 0xFF, what an erased chip reads, is
// sent: on a region the job has just erased, programming it changes
// nothing, and leaving it out saves its command sector and the chip's time.
// A chunk with no other piece sends no command at all.
enum class ErasedPieces { Send, Skip };
bool program_data(uint32_t address, uint8_t *source, int length,
                  ErasedPieces erased = ErasedPieces::Send);
bool program_data_buffered(uint32_t address, uint8_t *source, int length,
                           ErasedPieces erased = ErasedPieces::Send);

// ---- Payload cipher (standard Blowfish, block halves little-endian) ----
struct BlowfishState {
    uint32_t P[18];
    uint32_t S[4][256];
};
static_assert(sizeof(BlowfishState) == (18 + 4 * 256) * sizeof(uint32_t),
              "P-array then the four S-boxes, no padding");

extern BlowfishState cipher_state;

void blowfish_key_schedule(BlowfishState *state, const uint8_t *key, int key_length);
void blowfish_encipher_block(const BlowfishState *state, uint32_t *left, uint32_t *right);
void set_transfer_key(const uint8_t *key);       // keys cipher_state with the first 8 bytes of key
void encipher_payload(uint8_t *data, int count); // in place, count rounded up to whole blocks
// count blocks of 8 bytes, in place, the first at first and each next one
// stride bytes further on (the payload heads of a chunk's sectors); the same
// as encipher_payload on each block, several blocks at a time.
void encipher_blocks(uint8_t *first, int count, size_t stride);
