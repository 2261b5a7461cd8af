// The device link: discovery, the command mailbox and its primitives, and the
// payload cipher. One DeviceLink per interface holds everything a job's calls
// change, so two interfaces can be driven at once, each from its own thread;
// no Qt, no exceptions, no retries, no waits. Results come back as return
// values only.
#pragma once

#include "device_file.h"
#include "device_lock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// ---- Discovery ----
// An interface that passed discovery: its volume's root (no trailing
// separator), label and firmware name, and the identity of the volume its
// firmware was read from (empty when it could not be examined).
struct FoundDevice {
    std::string root;
    std::string label;
    std::string firmware;
    std::optional<uint64_t> volume;
};

// Scans the removable volumes in order and returns every one whose label and
// firmware both start with kind (or "GEN"), in that order. Prints nothing:
// firmware_seen, when given, gets the firmware name of every candidate read
// (a drive whose label fits), in order, for a front end to show. The reads
// are marked on clock, when given, as a link's calls are.
class DeviceCallClock;
// With only given, just the volumes whose label is only or whose drive is
// only (as pick_device compares them) are read.
std::vector<FoundDevice> find_devices(const char *kind,
                                      std::vector<std::string> *firmware_seen = nullptr,
                                      DeviceCallClock *clock = nullptr,
                                      const std::string &only = std::string());

// "FW:" and the name, as a front end shows a candidate's firmware. The name
// comes from whatever drive carries a fitting label, so its control
// characters (C0, DEL, and C1 as UTF-8 spells them) are written out as "\x"
// and two hex digits, as the log shows outside text, instead of reaching the
// terminal as they are. No line end.
std::string firmware_line(const std::string &firmware);

// Which of the devices found a user meant.
enum class DevicePick {
    Picked,     // index names it
    NoneFound,  // nothing passed discovery
    NoSuchName, // the selector is neither a drive nor a label of those found
    Several,    // more than one fits: the selector is empty, or a label several carry
};
struct DeviceChoice {
    DevicePick pick = DevicePick::NoneFound;
    size_t index = 0;
};
// The device whose drive (its root) or label equals selector. A drive is
// compared the way a user types it: the trailing separator is optional, and
// on Windows case does not matter and "E:" is "E:\\". An empty selector
// picks the only device there is.
DeviceChoice pick_device(const std::vector<FoundDevice> &devices, const std::string &selector);
// The drive test of pick_device, with Windows' rules or the system's.
bool same_drive(const std::string &root, const std::string &typed, bool windows_rules);

// ---- The "device call in progress" clock ----
// How long, in milliseconds, the mailbox write or window read now in
// progress has been waiting for the device; 0 while none is. Only the job's
// thread marks it; any thread may ask: a front end that waits for a job uses
// it to tell a device that no longer answers (a read that never returns)
// from a slow one.
class DeviceCallClock {
public:
    void begin();
    void end();
    int64_t waiting_ms() const;

private:
    std::atomic<int64_t> started_ms_{0}; // steady clock ms; 0 when no call is
    static_assert(std::atomic<int64_t>::is_always_lock_free, "read while the job blocks");
};

// ---- Mailbox ----
// CRC-16/XMODEM over the first length - 2 bytes of sector.
uint16_t sector_crc(const uint8_t *sector, int length);

// Unbuffered read of count bytes at offset; the count read, 0 when the file
// cannot be opened or read. path is UTF-8. Not marked on any clock.
int read_device_file(const char *path, uint8_t *buffer, int count, int64_t offset);

// Whether a piece whose every byte is 0xFF, what an erased chip reads, is
// sent: on a region the job has just erased, programming it changes
// nothing, and leaving it out saves its command sector and the chip's time.
// A chunk with no other piece sends no command at all.
enum class ErasedPieces { Send, Skip };

// ---- Payload cipher (standard Blowfish, block halves little-endian) ----
struct BlowfishState {
    uint32_t P[18];
    uint32_t S[4][256];
};
static_assert(sizeof(BlowfishState) == (18 + 4 * 256) * sizeof(uint32_t),
              "P-array then the four S-boxes, no padding");

void blowfish_key_schedule(BlowfishState *state, const uint8_t *key, int key_length);
void blowfish_encipher_block(const BlowfishState *state, uint32_t *left, uint32_t *right);
// encipher_blocks of a link, on a state of the caller's.
void encipher_blocks(const BlowfishState *state, uint8_t *first, int count, size_t stride);

// ---- One interface ----
// Everything a job's device calls use and change for one interface: its
// root and firmware name, the volume bound for it, the folder hold, the held
// stream window, the call clock, the cipher state and the buffers (allocated
// with the link, 4096-aligned so unbuffered reads can land in them). Only
// one thread calls a link; call_waiting_ms() may be asked from any.
class DeviceLink {
public:
    // No device yet: set_root() names one.
    explicit DeviceLink(DeviceCallClock *clock = nullptr);
    // The device discovery found, bound to the volume its firmware was read
    // from, so every command goes to exactly that volume. Calls are marked
    // on clock when given, else on the link's own.
    explicit DeviceLink(const FoundDevice &device, DeviceCallClock *clock = nullptr);
    ~DeviceLink();
    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

    // A root assigned without bind_volume() is bound on its first use.
    void set_root(const std::string &root);
    const std::string &root() const { return root_; }
    const char *name() const { return name_; } // firmware name, zero-terminated
    void set_name(const std::string &name);
    // root + separator + name.
    std::string path(const char *file_name) const;

    uint8_t *transfer_buffer() const { return transfer_.get(); } // CHUNK_SIZE bytes
    uint8_t *compare_buffer() const { return compare_.get(); }   // CHUNK_SIZE bytes
    uint8_t *reply_buffer() const { return reply_.get(); }       // REPLY_BUFFER_SIZE bytes
    uint8_t *packet_buffer() const { return packet_.get(); }     // PACKET_BUFFER_SIZE bytes
    BlowfishState &cipher_state() const { return *cipher_; }

    // ---- The device's volume ----
    // Records which volume root() is now (volume_identity). Every command and
    // window read afterwards checks that root() is still that volume with
    // the device's files on it, so a device unmounted or pulled in the
    // middle of a job fails the next primitive (the device is gone) instead
    // of its commands landing in the bare mount folder. False when the
    // volume cannot be examined.
    bool bind_volume();
    // The identity bound for root(); empty when it cannot be examined: then
    // every command and window read fails.
    std::optional<uint64_t> volume();
    // Takes lock for the device on the bound volume, for the whole of a job:
    // Busy when another holder has it (lock.holder() then names it),
    // Unavailable when it cannot be taken at all (lock.error_text() says
    // why); a job runs only with it Taken.
    DeviceLock::Result lock(DeviceLock &lock);
    // True when root() is no longer the volume bound for it: the drive was
    // unplugged or unmounted. False while it is, or when nothing was bound.
    // Looks at the file system only; no request reaches the device.
    bool gone();

    // ---- Mailbox ----
    // Seals (marker + CRC) every sector of buffer in place and writes them to
    // CMD.CMD in one write. True only when the file was created and every
    // byte reached it; a false result means the device did not get the
    // command. Only on the bound volume, and CMD.CMD is created there only
    // beside VARDELIN.DMP: a folder that is not the device never receives it.
    bool send_command(uint8_t *buffer, int length);
    // read_device_file of one of the device's windows (file_name in root()),
    // only from the bound volume: 0 when the file there is not the device's.
    int read_window(const char *file_name, uint8_t *buffer, int count, int64_t offset);

    // Each primitive that sends a command returns false (or 0 / -1) when the
    // command could not be written, so callers never read stale answers as
    // fresh.
    bool init();
    int read_block(uint32_t address, uint8_t *buffer,
                   int count); // bytes read; 0 if the command failed
    bool start_stream(uint32_t address);
    int read_stream(uint8_t *buffer, int count, int offset); // no command sent
    // Keeps the data window open for the read_stream calls of one streamed
    // transfer, so each chunk is one read instead of an open, a read and a
    // close (every read still reaches the device, and each first checks that
    // root() is still the bound volume). Released by release_stream_window()
    // or by the next command sent. False when the window cannot be opened;
    // read_stream then opens it per call as usual.
    bool hold_stream_window();
    void release_stream_window();

    // How long the call now in progress on this link has been waiting for
    // the device (DeviceCallClock::waiting_ms). Safe from any thread.
    int64_t call_waiting_ms() const;
    int read_word(uint32_t address); // 0..65535, or -1
    bool write_word(uint32_t address, int value);
    bool fetch_transfer_key(uint8_t *buffer); // true when the key reply was read
    bool program_data(uint32_t address, uint8_t *source, int length,
                      ErasedPieces erased = ErasedPieces::Send);
    bool program_data_buffered(uint32_t address, uint8_t *source, int length,
                               ErasedPieces erased = ErasedPieces::Send);

    // ---- Payload cipher ----
    void set_transfer_key(const uint8_t *key); // keys cipher_state() with the first 8 bytes of key
    void encipher_payload(uint8_t *data, int count); // in place, count rounded up to whole blocks
    // count blocks of 8 bytes, in place, the first at first and each next one
    // stride bytes further on (the payload heads of a chunk's sectors); the
    // same as encipher_payload on each block, several blocks at a time.
    void encipher_blocks(uint8_t *first, int count, size_t stride);

private:
    friend class DeviceFolderHold;
    class Call;
    struct Aligned {
        void operator()(uint8_t *p) const;
    };

    bool send_single(uint16_t command, uint32_t address, int length, int value = 0);
    bool program(uint16_t command, int piece_size, uint32_t address, uint8_t *source, int length,
                 ErasedPieces erased);
    bool write_mailbox(uint64_t volume, const uint8_t *buffer, size_t length);

    std::string root_;
    char name_[DEVICE_NAME_SIZE + 1] = {};
    // The root the identity was taken for, and the identity.
    std::string bound_root_;
    std::optional<uint64_t> bound_volume_;
    DeviceCallClock own_clock_;
    DeviceCallClock *clock_;
    // The data window of the current streamed transfer, when one is held
    // open.
    UnbufferedReader stream_window_;
    // The bound volume's root folder while a DeviceFolderHold lives, and the
    // root it was taken for.
    int folder_holds_ = 0;
    VolumeFolder held_folder_;
    std::string held_root_;
    std::unique_ptr<uint8_t, Aligned> transfer_, compare_, reply_, packet_;
    std::unique_ptr<BlowfishState> cipher_;
};

// ---- A job's hold on the device's folder ----
// While one of these lives, commands reach CMD.CMD through a handle on the
// bound volume's root folder, taken at the first command and kept, instead
// of one opened, examined and closed for every command (VolumeFolder in
// device_file.h). Nothing is checked less: every command still looks first
// at root(), and fails when it is no longer the bound volume (the drive
// unmounted, pulled or replaced), and the handle keeps the mailbox on the
// device's own volume, never in the bare folder an unmount leaves behind.
// The handle is let go when the link's last hold ends; a job holds one
// beside its DeviceLock, whose own open file keeps the volume busy anyway,
// and nothing holds the folder between jobs, so the drive can be unmounted
// then.
class DeviceFolderHold {
public:
    explicit DeviceFolderHold(DeviceLink &link);
    ~DeviceFolderHold();
    DeviceFolderHold(const DeviceFolderHold &) = delete;
    DeviceFolderHold &operator=(const DeviceFolderHold &) = delete;

private:
    DeviceLink &link_;
};
