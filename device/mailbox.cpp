// The command mailbox: 512-byte sectors written to CMD.CMD, answers read from
// the data window DUMP.ROM and the status window VARDELIN.DMP.
#include "bytes.h"
#include "device.h"
#include "device_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace {

int64_t steady_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sector layout: marker, command, address, length, data, CRC (high byte first).
constexpr int MARKER_OFFSET = 0;
constexpr int COMMAND_OFFSET = 1;
constexpr int ADDRESS_OFFSET = 3;
constexpr int LENGTH_OFFSET = 7;
constexpr int CRC_OFFSET = SECTOR_SIZE - 2;
constexpr uint8_t SECTOR_MARKER = 0x5A; // 'Z'
static_assert(LENGTH_OFFSET + 2 == SECTOR_DATA_OFFSET, "payload follows the length field");
static_assert(SECTOR_DATA_OFFSET + BUFFERED_PIECE_SIZE <= CRC_OFFSET, "buffered piece fits");

constexpr int WORD_REPLY_SIZE = 1024; // status window read that answers CMD_READ_WORD
constexpr int KEY_REPLY_SIZE = 2048;  // status window read that answers CMD_GET_KEY
constexpr int INIT_READ_SIZE = 2048;  // data window read that follows CMD_INIT
constexpr int TRANSFER_KEY_SIZE = 8;
constexpr int CIPHER_BLOCK = 8;
static_assert(WORD_REPLY_SIZE <= REPLY_BUFFER_SIZE && INIT_READ_SIZE <= REPLY_BUFFER_SIZE,
              "answers fit reply_buffer");

void set_header(uint8_t *sector, uint16_t command, uint32_t address, int length) {
    store_le16(sector + COMMAND_OFFSET, command);
    store_le32(sector + ADDRESS_OFFSET, address);
    store_le16(sector + LENGTH_OFFSET, static_cast<uint16_t>(length));
}

bool all_erased(const uint8_t *piece, int count) {
    for (int i = 0; i < count; ++i)
        if (piece[i] != 0xFF)
            return false;
    return true;
}

} // namespace

// Marks one device call (a mailbox write, a window open or read) on the
// link's clock for as long as it takes.
class DeviceLink::Call {
public:
    explicit Call(DeviceCallClock &clock) : clock_(clock) { clock_.begin(); }
    ~Call() { clock_.end(); }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

private:
    DeviceCallClock &clock_;
};

void DeviceCallClock::begin() {
    started_ms_.store(std::max<int64_t>(steady_now_ms(), 1));
}

void DeviceCallClock::end() {
    started_ms_.store(0);
}

int64_t DeviceCallClock::waiting_ms() const {
    const int64_t started = started_ms_.load();
    return started == 0 ? 0 : std::max<int64_t>(steady_now_ms() - started, 0);
}

// Writes the sealed sectors to CMD.CMD on the bound volume, creating it only
// beside VARDELIN.DMP.
bool DeviceLink::write_mailbox(uint64_t volume, const uint8_t *buffer, size_t length) {
    if (folder_holds_ == 0) {
        return write_sealed_on_volume(root_, volume, CMD_FILE, STATUS_FILE, buffer, length);
    }
    // Taken for this root and volume only: a root bound anew since gets a
    // folder of its own. A root that is not the volume now fails here, as
    // the write would.
    if (!held_folder_.is_open() || held_root_ != root_ || held_folder_.volume() != volume) {
        held_folder_.close();
        if (!held_folder_.open(root_, volume)) {
            return false;
        }
        held_root_ = root_;
    }
    return held_folder_.write_sealed(root_, CMD_FILE, STATUS_FILE, buffer, length);
}

// A command of one sector; every byte the command does not name is zero.
bool DeviceLink::send_single(uint16_t command, uint32_t address, int length, int value) {
    uint8_t sector[SECTOR_SIZE] = {};
    set_header(sector, command, address, length);
    if (command == CMD_WRITE_WORD) {
        store_le16(sector + SECTOR_DATA_OFFSET, static_cast<uint16_t>(value));
    }
    return send_command(sector, SECTOR_SIZE);
}

bool DeviceLink::program(uint16_t command, int piece_size, uint32_t address, uint8_t *source,
                         int length, ErasedPieces erased) {
    uint8_t *const packet_buffer = packet_.get();
    if (length <= 0) {
        // An empty CMD.CMD: the device gets no sector.
        return send_command(packet_buffer, 0);
    }
    if (source == nullptr) {
        return false;
    }
    const int pieces = (length - 1) / piece_size + 1;
    if (pieces > PACKET_BUFFER_SIZE / SECTOR_SIZE) {
        return false; // more than the packet buffer holds; nothing is sent
    }
    // packet_buffer is not cleared: bytes after a payload are left as the
    // previous call wrote them, and the CRC covers them as they stand.
    int sent = 0;
    int whole = 0; // sectors whose payload head is enciphered below, all but a short last one
    for (int k = 0; k < pieces; ++k) {
        const int offset = k * piece_size;
        const int count = length - offset < piece_size ? length - offset : piece_size;
        uint8_t *piece = source + offset;
        // Every sector names its own address, so the pieces sent need not
        // be contiguous; a skipped piece's source stays as it was.
        if (erased == ErasedPieces::Skip && all_erased(piece, count))
            continue;
        uint8_t *sector = packet_buffer + static_cast<size_t>(sent++) * SECTOR_SIZE;
        set_header(sector, command, address + static_cast<uint32_t>(offset), count);
        if (count >= CIPHER_BLOCK) {
            // The head is enciphered below, with the other pieces' heads.
            std::memcpy(sector + SECTOR_DATA_OFFSET, piece, static_cast<size_t>(count));
            whole = sent;
        } else {
            // A piece shorter than one cipher block (never in the program's
            // own calls, which pass whole chunks; only ever the last piece):
            // the block is made up with zeros in a copy, so nothing past the
            // end of source is touched, and the whole enciphered block goes
            // into the sector, where it fits before the CRC, so the device
            // can decipher it. The source keeps the head of the enciphered
            // block, as with longer pieces.
            uint8_t block[CIPHER_BLOCK] = {};
            std::memcpy(block, piece, static_cast<size_t>(count));
            encipher_payload(block, CIPHER_BLOCK);
            std::memcpy(piece, block, static_cast<size_t>(count));
            std::memcpy(sector + SECTOR_DATA_OFFSET, block, CIPHER_BLOCK);
        }
    }
    // The first block of every payload is enciphered, for the whole call at
    // once (several blocks side by side instead of one call per piece), in
    // the sectors; the source keeps the enciphered head of each piece sent,
    // as it always has.
    encipher_blocks(packet_buffer + SECTOR_DATA_OFFSET, whole, SECTOR_SIZE);
    for (int j = 0; j < whole; ++j) {
        const uint8_t *sector = packet_buffer + static_cast<size_t>(j) * SECTOR_SIZE;
        const uint32_t offset = load_le32(sector + ADDRESS_OFFSET) - address;
        std::memcpy(source + offset, sector + SECTOR_DATA_OFFSET, CIPHER_BLOCK);
    }
    if (sent == 0)
        return true; // nothing but erased bytes: the chip already holds them
    return send_command(packet_buffer, sent * SECTOR_SIZE);
}

bool DeviceLink::send_command(uint8_t *buffer, int length) {
    // A command ends any streamed transfer.
    release_stream_window();
    if (length < 0 || length % SECTOR_SIZE != 0 || (buffer == nullptr && length > 0)) {
        return false;
    }
    for (int s = 0; s < length; s += SECTOR_SIZE) {
        uint8_t *sector = buffer + s;
        sector[MARKER_OFFSET] = SECTOR_MARKER;
        const uint16_t crc = sector_crc(sector, SECTOR_SIZE);
        sector[CRC_OFFSET] = static_cast<uint8_t>(crc >> 8);
        sector[CRC_OFFSET + 1] = static_cast<uint8_t>(crc & 0xFF);
    }
    const Call call(*clock_);
    // Opened by its path with "create if missing", the mailbox of a volume
    // that was unmounted, its mount folder left behind, would be a new CMD.CMD
    // in that bare folder, and every command would look sent. It is written
    // only on the volume discovery took, and made anew only beside
    // VARDELIN.DMP.
    const std::optional<uint64_t> bound = volume();
    if (!bound) {
        return false;
    }
    return write_mailbox(*bound, buffer, static_cast<size_t>(length));
}

DeviceFolderHold::DeviceFolderHold(DeviceLink &link) : link_(link) {
    ++link_.folder_holds_;
}

DeviceFolderHold::~DeviceFolderHold() {
    if (--link_.folder_holds_ == 0) {
        link_.held_folder_.close();
    }
}

int64_t DeviceLink::call_waiting_ms() const {
    return clock_->waiting_ms();
}

int read_device_file(const char *path, uint8_t *buffer, int count, int64_t offset) {
    if (count <= 0) {
        return 0;
    }
    const int64_t n = read_unbuffered(path, buffer, count, offset);
    return n > 0 ? static_cast<int>(n) : 0;
}

int DeviceLink::read_window(const char *file_name, uint8_t *buffer, int count, int64_t offset) {
    const std::optional<uint64_t> bound = volume();
    if (count <= 0 || !bound) {
        return 0;
    }
    const Call call(*clock_);
    UnbufferedReader window;
    if (!window.open_on_volume(path(file_name).c_str(), *bound)) {
        return 0;
    }
    const int64_t n = window.read(buffer, count, offset);
    return n > 0 ? static_cast<int>(n) : 0;
}

bool DeviceLink::init() {
    if (!send_single(CMD_INIT, 0, 0)) {
        return false;
    }
    // The device expects a read at the start of the cartridge after CMD_INIT;
    // nobody looks at the bytes, so only the two commands decide the result.
    if (!send_single(CMD_READ, CART_BASE, 0)) {
        return false;
    }
    read_window(DATA_FILE, reply_.get(), INIT_READ_SIZE, 0);
    return true;
}

int DeviceLink::read_block(uint32_t address, uint8_t *buffer, int count) {
    if (!send_single(CMD_READ, address, 0)) {
        return 0;
    }
    return read_window(DATA_FILE, buffer, count, 0);
}

bool DeviceLink::start_stream(uint32_t address) {
    return send_single(CMD_READ, address, 0);
}

int DeviceLink::read_stream(uint8_t *buffer, int count, int offset) {
    if (stream_window_.is_open()) {
        if (count <= 0) {
            return 0;
        }
        const Call call(*clock_);
        // The held window keeps even an unmounted volume reachable; the
        // device is gone for the job all the same once its folder is
        // another volume. One look at the root's cached identity per chunk.
        const std::optional<uint64_t> bound = volume();
        if (!bound || volume_identity(root_) != bound) {
            release_stream_window();
            return 0;
        }
        const int64_t n = stream_window_.read(buffer, count, offset);
        return n > 0 ? static_cast<int>(n) : 0;
    }
    return read_window(DATA_FILE, buffer, count, offset);
}

bool DeviceLink::hold_stream_window() {
    const std::optional<uint64_t> bound = volume();
    if (!bound) {
        stream_window_.close();
        return false;
    }
    const Call call(*clock_);
    return stream_window_.open_on_volume(path(DATA_FILE).c_str(), *bound);
}

void DeviceLink::release_stream_window() {
    stream_window_.close();
}

int DeviceLink::read_word(uint32_t address) {
    if (!send_single(CMD_READ_WORD, address, 2)) {
        return -1;
    }
    if (read_window(STATUS_FILE, reply_.get(), WORD_REPLY_SIZE, 0) == 0) {
        return -1;
    }
    return reply_.get()[0] + 256 * reply_.get()[1];
}

bool DeviceLink::write_word(uint32_t address, int value) {
    return send_single(CMD_WRITE_WORD, address, 2, value);
}

bool DeviceLink::fetch_transfer_key(uint8_t *buffer) {
    if (!send_single(CMD_GET_KEY, 0, 0)) {
        return false;
    }
    // A failed open leaves buffer as it was (the read never starts).
    return read_window(STATUS_FILE, buffer, KEY_REPLY_SIZE, 0) >= TRANSFER_KEY_SIZE;
}

bool DeviceLink::program_data(uint32_t address, uint8_t *source, int length, ErasedPieces erased) {
    return program(CMD_PROGRAM, PIECE_SIZE, address, source, length, erased);
}

bool DeviceLink::program_data_buffered(uint32_t address, uint8_t *source, int length,
                                       ErasedPieces erased) {
    return program(CMD_PROGRAM_BUFFERED, BUFFERED_PIECE_SIZE, address, source, length, erased);
}
