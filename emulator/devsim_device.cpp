/*
 * Emulates the device behind its three files: bytes written to the mailbox are gathered into
 * sectors, checked and carried out, and window reads then return what those commands set up. The
 * two paths meet in shared state: stream_address_ picks the cartridge bytes a data read delivers,
 * status_ holds the latest answer, and decipher_ holds the key for program payloads. A host
 * therefore sends its command before reading the matching window. Configured faults are injected
 * on both paths, and once vanished_ is set, writes and reads fail.
 */
#include "devsim_device.h"

#include "devsim_trace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace devsim {

namespace {

const char *window_file(Window window) {
    return window == Window::Data ? "DUMP.ROM" : "VARDELIN.DMP";
}

} // namespace

// The pointer must not be null, since an empty slot is an empty Cartridge. The new cartridge needs
// the trace and clock handed over again because both are held per cartridge. stream_address_, the
// key and the status window carry over from before the swap.
void Device::swap_cartridge(std::unique_ptr<Cartridge> cartridge) {
    cartridge_ = std::move(cartridge);
    cartridge_->set_trace(trace_);
    if (clock_)
        cartridge_->set_clock(clock_.get());
}

Device::Device(const DeviceConfig &config, std::unique_ptr<Cartridge> cartridge, Trace *trace)
    : config_(config), cartridge_(std::move(cartridge)), trace_(trace),
      status_(new uint8_t[STATUS_WINDOW_SIZE]()),
      key_source_([](uint8_t *key) { random_key(key, TRANSFER_KEY_BYTES); }) {
    cartridge_->set_trace(trace_);
    if (config_.timing) {
        clock_ = std::make_unique<ModelClock>(config_.timing_profile);
        cartridge_->set_clock(clock_.get());
    }
    // The firmware string is cut to the 32768 bytes between FIRMWARE_AT and the end of the window,
    // so a long one cannot overrun status_. The rest of the window stays zero from the
    // value-initialised allocation.
    const size_t room = size_t(STATUS_WINDOW_SIZE - FIRMWARE_AT);
    std::memcpy(status_.get() + FIRMWARE_AT, config_.firmware.data(),
                std::min(config_.firmware.size(), room));
    // Until the first CMD_GET_KEY the device holds a key nobody has seen, so
    // payloads enciphered without fetching one come out as garbage.
    uint8_t key[TRANSFER_KEY_BYTES];
    // Drawn directly rather than through key_source_, and not copied to status_, so the answer
    // area does not reveal it.
    random_key(key, sizeof key);
    decipher_.set_key(key);
    // execute_sector tests the limit after a command has been carried out, so a limit of zero has
    // to be handled here.
    vanished_ = config_.fault_vanish_after == 0; // gone before the first command
}

// The data window follows the cartridge now in the slot, rounded up to whole 512-byte blocks so
// that aligned reads can reach its last byte. A size of 200001 gives 200192; anything below 128
// KiB, an empty slot included, gives 131072.
uint64_t Device::window_size(Window window) const {
    if (window == Window::Status)
        return STATUS_WINDOW_SIZE;
    const uint64_t rounded =
        (cartridge_->size() + DIRECT_IO_ALIGN - 1) / DIRECT_IO_ALIGN * DIRECT_IO_ALIGN;
    return std::max(rounded, MIN_DATA_WINDOW_SIZE);
}

// Leaves stream.sector alone, so the caller must set or advance it. With nothing gathered it
// traces nothing, which makes it harmless on a handle closed at a sector boundary.
void Device::drop_partial(CommandStream &stream) {
    if (stream.have > 0)
        TraceLine(trace_, "bad_sector")
            .str("reason", "partial")
            .num("index", int64_t(stream.sector))
            .emit();
    stream.have = 0;
    stream.broken = false;
}

bool Device::write_commands(CommandStream &stream, const uint8_t *data, size_t count,
                            uint64_t offset) {
    if (vanished_)
        return false;
    if (clock_)
        clock_->command_write(count); // one transfer, before any of its sectors is carried out
    // sector and have together encode the file position where the next byte is expected. A write
    // at 2 * SECTOR_BYTES + 10 after a jump gives sector 2, have 10 and broken set; its remaining
    // bytes are counted but not stored, and sector 3 starts normally.
    if (offset != stream.sector * SECTOR_BYTES + stream.have) {
        // Not where the last write ended: what was gathered can never be completed.
        drop_partial(stream);
        stream.sector = offset / SECTOR_BYTES;
        stream.have = size_t(offset % SECTOR_BYTES);
        stream.broken = stream.have != 0; // the start of this sector never arrived
    }
    while (count > 0) {
        // broken implies have is nonzero, so this path need not test it.
        if (stream.have == 0 && count >= SECTOR_BYTES) {
            // Whole sectors straight from the caller's buffer.
            execute_sector(data, stream.sector);
            data += SECTOR_BYTES;
            count -= SECTOR_BYTES;
            ++stream.sector;
        } else {
            // Taking no more than the sector still lacks keeps have within SECTOR_BYTES and the
            // copy within pending.
            const size_t n = std::min(count, SECTOR_BYTES - stream.have);
            if (!stream.broken)
                std::memcpy(stream.pending.data() + stream.have, data, n);
            stream.have += n;
            data += n;
            count -= n;
            if (stream.have == SECTOR_BYTES) {
                // Must run before have is cleared, because drop_partial traces the loss only when
                // have is nonzero. It also clears broken for the next sector.
                if (stream.broken)
                    drop_partial(stream);
                else
                    execute_sector(stream.pending.data(), stream.sector);
                stream.have = 0;
                ++stream.sector;
            }
        }
        // If the command that made the device vanish used up the last byte, this write still
        // succeeds and the next one fails; otherwise the leftover bytes are dropped and the write
        // fails.
        if (vanished_)
            return count == 0;
    }
    return true;
}

void Device::close_commands(CommandStream &stream) {
    drop_partial(stream);
}

void Device::execute_sector(const uint8_t *bytes, uint64_t index) {
    // Checked here as well as in write_commands because this method is public and can be called
    // directly.
    if (vanished_) {
        TraceLine(trace_, "fault")
            .str("fault", "vanished")
            .str("dropped", "sector")
            .num("index", int64_t(index))
            .emit();
        return;
    }
    Sector sector;
    switch (parse_sector(bytes, sector)) {
    case SectorVerdict::BadMarker:
        TraceLine(trace_, "bad_sector").str("reason", "marker").num("index", int64_t(index)).emit();
        return;
    case SectorVerdict::BadCrc:
        TraceLine(trace_, "bad_sector").str("reason", "crc").num("index", int64_t(index)).emit();
        return;
    case SectorVerdict::Ok:
        break;
    }
    carry_out(sector);
    // Sectors rejected for marker or CRC do not count, but a program command the cartridge ignored
    // does. With fault_vanish_after at 3, the third command still takes full effect before the
    // device goes.
    ++commands_executed_;
    if (config_.fault_vanish_after >= 0 && commands_executed_ >= config_.fault_vanish_after) {
        vanished_ = true;
        TraceLine(trace_, "fault").str("fault", "vanished").num("after", commands_executed_).emit();
    }
}

void Device::carry_out(const Sector &sector) {
    TraceLine line(trace_, "cmd");
    line.str("name", command_name(sector.command))
        .num("code", sector.command)
        .num("addr", sector.address)
        .num("len", sector.length);
    if (sector.command == CMD_WRITE_WORD)
        line.num("value", sector.payload[0] | (sector.payload[1] << 8));
    // Emitted before the command acts, so whatever the command traces itself comes after this
    // line.
    line.str("crc", "ok").emit();

    switch (sector.command) {
    case CMD_INIT:
        stream_address_ = CART_BASE;
        break;
    case CMD_READ:
        // Moves no data: the next data window read starts at this address, and later ones continue
        // from where it stopped.
        stream_address_ = sector.address;
        break;
    case CMD_READ_WORD: {
        const uint16_t word = cartridge_->read_word(sector.address);
        // The answer goes low byte first, so the word 0x8037 is stored as 37 80. It shares the
        // start of the status window with the transfer key and overwrites the key's first two
        // bytes there; decipher_ keeps the whole key.
        status_[0] = static_cast<uint8_t>(word & 0xFF);
        status_[1] = static_cast<uint8_t>(word >> 8);
        TraceLine(trace_, "word").num("addr", sector.address).num("value", word).emit();
        break;
    }
    case CMD_WRITE_WORD:
        cartridge_->write_word(sector.address,
                               static_cast<uint16_t>(sector.payload[0] | (sector.payload[1] << 8)));
        break;
    case CMD_GET_KEY: {
        uint8_t key[TRANSFER_KEY_BYTES];
        key_source_(key);
        std::memcpy(status_.get(), key, sizeof key);
        decipher_.set_key(key);
        break;
    }
    case CMD_PROGRAM:
    case CMD_PROGRAM_BUFFERED: {
        // The payload area always holds a whole first block, whatever the length.
        uint8_t payload[SECTOR_PAYLOAD_CAPACITY];
        // Deciphering works in place and the sector is const, hence the copy.
        std::memcpy(payload, sector.payload, sizeof payload);
        decipher_.decipher_block(payload);
        // A block can only be deciphered whole, so a length of 2 still deciphers all 8 bytes and
        // then programs the first 2. A length beyond the payload area is cut to it.
        const size_t count = std::min<size_t>(sector.length, sizeof payload);
        if (const char *why = cartridge_->program(sector.address, payload, count))
            TraceLine(trace_, "ignored")
                .str("name", command_name(sector.command))
                .str("why", why)
                .emit();
        else if (clock_)
            clock_->program_piece(count, sector.command == CMD_PROGRAM_BUFFERED);
        break;
    }
    default:
        break;
    }
}

void Device::disturb(uint64_t address, uint8_t *out, size_t n) {
    const uint64_t offset = address - CART_BASE;
    // Counted per starting offset, beginning at 1, so an overlapping read that starts elsewhere
    // has its own sequence of noise. Only the caller's buffer is altered, not the cartridge.
    const uint64_t nth = ++reads_at_[offset];
    // One generator per read, from its seed, offset and turn: the same reads
    // see the same noise in every run, whatever came between, and a re-read
    // of the same chunk sees new noise.
    std::seed_seq seed{uint32_t(config_.fault_seed),
                       uint32_t(config_.fault_seed >> 32),
                       uint32_t(offset),
                       uint32_t(offset >> 32),
                       uint32_t(nth),
                       uint32_t(nth >> 32)};
    std::mt19937_64 random(seed);
    if (config_.fault_flip_rate > 0) {
        // The gaps between flipped bits are geometric: one draw per flip,
        // not one per bit.
        std::geometric_distribution<uint64_t> gap(config_.fault_flip_rate);
        // Bits are numbered through the whole buffer, so bit 19 is bit 3 of byte 2. The extra 1
        // steps past the bit just flipped.
        for (uint64_t bit = gap(random); bit < uint64_t(n) * 8; bit += 1 + gap(random)) {
            out[bit / 8] ^= uint8_t(1u << (bit % 8));
            TraceLine(trace_, "fault")
                .str("fault", "bit_flip")
                .num("offset", int64_t(offset + bit / 8))
                .num("bit", int64_t(bit % 8))
                .emit();
        }
    }
    for (const DeviceConfig::UnstableRange &range : config_.fault_unstable) {
        // Clips the range to this read, in cartridge offsets: a range of [100, 200) and a 100-byte
        // read at 150 leave [150, 200).
        const uint64_t from = std::max(range.from, offset);
        const uint64_t to = std::min(range.to, offset + n);
        if (from >= to)
            continue;
        // Each bit of the mask in each byte flips on its own with the range's
        // rate. Counting down geometric gaps over those bits draws once per
        // flip (about twice per flip at rate 0.5), never once per bit.
        std::geometric_distribution<uint64_t> gap(range.rate);
        // Counts only bits the mask selects. With mask 0x81 and a skip of 2, bits 0 and 7 of the
        // first byte pass unchanged and bit 0 of the second flips.
        uint64_t skip = gap(random);
        int64_t flipped = 0;
        for (uint64_t at = from; at < to; ++at) {
            for (unsigned bit = 0; bit < 8; ++bit) {
                if (!(range.mask & (1u << bit)))
                    continue;
                if (skip > 0) {
                    --skip;
                    continue;
                }
                out[at - offset] ^= uint8_t(1u << bit);
                ++flipped;
                skip = gap(random);
            }
        }
        TraceLine(trace_, "fault")
            .str("fault", "unstable")
            .num("offset", int64_t(from))
            .num("count", int64_t(to - from))
            .num("flipped", flipped)
            .emit();
    }
}

long Device::read_window(Window window, uint8_t *out, size_t count, uint64_t offset, bool o_direct,
                         WindowHandle *handle) {
    const char *file = window_file(window);
    // Every exit goes through this, so refused and failed reads are traced too.
    auto traced = [&](long returned) {
        if (trace_) {
            TraceLine line(trace_, "read");
            line.str("file", file).num("offset", int64_t(offset)).num("count", int64_t(count));
            line.num("returned", returned < 0 ? -1 : returned);
            if (returned < 0)
                line.str("error", returned == -EINVAL ? "EINVAL" : "EIO");
            line.emit();
        }
        return returned;
    };
    if (vanished_)
        return traced(-EIO);
    if (o_direct && (offset % DIRECT_IO_ALIGN != 0 || count % DIRECT_IO_ALIGN != 0))
        return traced(-EINVAL);
    // Reads refused for alignment or on an ended handle return before the count below, so they do
    // not bring the read faults any closer.
    if (handle && handle->ended)
        return traced(0);
    const long nth = ++window_reads_;
    // With a limit of 2, reads 1 and 2 succeed and every later one fails, leaving stream_address_
    // where it was.
    if (config_.fault_read_error_after >= 0 && nth > config_.fault_read_error_after) {
        TraceLine(trace_, "fault")
            .str("fault", "read_error")
            .str("file", file)
            .num("read", nth)
            .emit();
        return traced(-EIO);
    }
    if (window == Window::Status && config_.fault_no_status && offset < FIRMWARE_AT) {
        TraceLine(trace_, "fault").str("fault", "no_status").num("offset", int64_t(offset)).emit();
        return traced(-EIO);
    }
    const uint64_t size = window_size(window);
    // Testing for an offset past the end first keeps the unsigned subtraction from wrapping.
    size_t n = offset >= size ? 0 : size_t(std::min<uint64_t>(count, size - offset));
    if (config_.fault_short_read_after >= 0 && nth > config_.fault_short_read_after) {
        // Half the read, rounded down to a whole block: 1536 bytes become 512, and 512 become 0,
        // which looks like end of file.
        const size_t shortened = n / 2 / DIRECT_IO_ALIGN * DIRECT_IO_ALIGN;
        TraceLine(trace_, "fault")
            .str("fault", "short_read")
            .str("file", file)
            .num("read", nth)
            .num("returned", int64_t(shortened))
            .emit();
        n = shortened;
        if (handle)
            handle->ended = true;
    }
    // Charges what is actually delivered, after any shortening.
    if (clock_)
        clock_->window_read(window == Window::Status, n);
    if (n == 0)
        return traced(0);
    if (window == Window::Data) {
        cartridge_->begin_read();
        // The file offset affects only the size and alignment checks; the contents come from
        // stream_address_.
        cartridge_->read(stream_address_, out, n);
        if (config_.fault_flip_rate > 0 || !config_.fault_unstable.empty())
            disturb(stream_address_, out, n);
        // Advances by the bytes delivered, so after a short read the stream stands right behind
        // them. It must follow disturb, which needs the starting address.
        stream_address_ += n;
    } else {
        std::memcpy(out, status_.get() + offset, n);
    }
    return traced(long(n));
}

} // namespace devsim
