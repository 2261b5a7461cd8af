// The raw cost of a flash job's traffic: the same files opened, written,
// fsynced and read, in the same order and sizes as molvane-cli's flash of a
// sector-erase chip, with every command sector built before the clock starts.
// What is left is the transport alone; the ratio against the program shows
// what the program adds on top of it.
//
// The replay follows the program's traffic as it is now (FlashJob::run, its
// chip sequences in chip/flash_chip.cpp and program() in device/mailbox.cpp);
// a change there must be made here too, or the ratio compares different work:
//   - discovery's firmware read, CMD_INIT and its read, the two idle polls
//     (wait_until_idle), the identification twice (reset, autoselect, the ID
//     block, reset), the image probe, the transfer key;
//   - per chunk: the image chunk read through the page cache (the program
//     reads the image through one buffered QFile), the sector erases of
//     sector_erases_for_chunk() with their DQ7 polls, one program command
//     holding every piece that is not all 0xFF (ErasedPieces::Skip: none at
//     all for a chunk of padding); with --check the read command, the 128 KiB
//     data window read and the image chunk read again for the comparison.
// Left out: what the program does for itself only (its device lock, the
// checks that the volume is still the device's), which is the overhead the
// ratio is there to show.
//
// usage: raw_flash MOUNTPOINT IMAGE [--check]    prints the traffic's seconds
#include "device.h"
#include "flash_chip.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string mount;

struct Aligned {
    explicit Aligned(size_t n) {
        if (posix_memalign(&p, 4096, n) != 0)
            std::abort();
        std::memset(p, 0, n);
    }
    ~Aligned() { std::free(p); }
    uint8_t *data() { return static_cast<uint8_t *>(p); }
    void *p = nullptr;
};

// Marker, command, address and length of a sector (fields little-endian).
void put_header(uint8_t *s, uint16_t command, uint32_t address, uint16_t length) {
    s[0] = 0x5A;
    s[1] = uint8_t(command);
    s[2] = uint8_t(command >> 8);
    for (int i = 0; i < 4; ++i)
        s[3 + i] = uint8_t(address >> (8 * i));
    s[7] = uint8_t(length);
    s[8] = uint8_t(length >> 8);
}

void seal(uint8_t *s) {
    const uint16_t crc = sector_crc(s, SECTOR_SIZE);
    s[510] = uint8_t(crc >> 8);
    s[511] = uint8_t(crc);
}

// A sealed single-command sector.
std::vector<uint8_t> sector(uint16_t command, uint32_t address, uint16_t length, uint16_t value) {
    std::vector<uint8_t> s(SECTOR_SIZE, 0);
    put_header(s.data(), command, address, length);
    s[9] = uint8_t(value);
    s[10] = uint8_t(value >> 8);
    seal(s.data());
    return s;
}

std::vector<uint8_t> word_write(uint32_t address, int value) {
    return sector(CMD_WRITE_WORD, address, 2, uint16_t(value));
}

void send(const uint8_t *data, size_t n) {
    const std::string path = mount + "/CMD.CMD";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || write(fd, data, n) != ssize_t(n) || fsync(fd) != 0) {
        std::perror("CMD.CMD");
        std::exit(1);
    }
    close(fd);
}

void send(const std::vector<uint8_t> &s) {
    send(s.data(), s.size());
}

void send_all(const std::vector<std::vector<uint8_t>> &sectors) {
    for (const auto &s : sectors)
        send(s);
}

// A device window: opened, read once without the page cache, closed.
ssize_t read_window(const std::string &path, uint8_t *buf, size_t n, off_t at) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECT);
    if (fd < 0)
        fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    const ssize_t got = pread(fd, buf, n, at);
    close(fd);
    return got;
}

// The image, through the page cache as the program reads it.
ssize_t read_image(int fd, uint8_t *buf, size_t n, off_t at) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd, buf + done, n - done, at + off_t(done));
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return ssize_t(done);
}

bool all_erased(const uint8_t *p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != 0xFF)
            return false;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: raw_flash MOUNTPOINT IMAGE [--check]\n");
        return 2;
    }
    mount = argv[1];
    const bool check = argc > 3 && std::strcmp(argv[3], "--check") == 0;
    const std::string status = mount + "/VARDELIN.DMP";
    const std::string data = mount + "/DUMP.ROM";
    const int image = open(argv[2], O_RDONLY | O_CLOEXEC);
    if (image < 0) {
        std::perror(argv[2]);
        return 1;
    }

    Aligned chunk(CHUNK_SIZE), other(CHUNK_SIZE), reply(4096), id(4096);

    // The job's chip sequences, as chip/flash_chip.cpp sends them.
    const std::vector<std::vector<uint8_t>> reset = {word_write(UNLOCK_ADDR_1, FLASH_UNLOCK_1),
                                                     word_write(UNLOCK_ADDR_2, FLASH_UNLOCK_2),
                                                     word_write(CART_BASE, FLASH_RESET)};
    const std::vector<std::vector<uint8_t>> autoselect = {
        word_write(UNLOCK_ADDR_1, FLASH_UNLOCK_1), word_write(UNLOCK_ADDR_2, FLASH_UNLOCK_2),
        word_write(UNLOCK_ADDR_1, FLASH_AUTOSELECT)};
    const std::vector<std::vector<uint8_t>> erase_setup = {
        word_write(UNLOCK_ADDR_1, FLASH_UNLOCK_1), word_write(UNLOCK_ADDR_2, FLASH_UNLOCK_2),
        word_write(UNLOCK_ADDR_1, FLASH_ERASE_SETUP), word_write(UNLOCK_ADDR_1, FLASH_UNLOCK_1),
        word_write(UNLOCK_ADDR_2, FLASH_UNLOCK_2)};
    const auto init = sector(CMD_INIT, 0, 0, 0);
    const auto read_base = sector(CMD_READ, CART_BASE, 0, 0);
    const auto poll_base = sector(CMD_READ_WORD, CART_BASE, 2, 0);
    const auto get_key = sector(CMD_GET_KEY, 0, 0, 0);

    // Untimed preparation: the chip's plan (from its ID block, as the program
    // decides it), the key, and every chunk's program sectors.
    send_all(reset);
    send_all(autoselect);
    send(read_base);
    if (read_window(data, id.data(), ID_BLOCK_SIZE, 0) <= 0)
        return 1;
    send_all(reset);
    const FlashPlan plan = flash_plan(id.data());
    if (!plan.sector_mode) {
        std::fprintf(stderr, "raw_flash: replays a sector-erase chip only\n");
        return 1;
    }
    const uint16_t program_command =
        plan.piece_size == BUFFERED_PIECE_SIZE ? CMD_PROGRAM_BUFFERED : CMD_PROGRAM;
    send(get_key);
    if (read_window(status, reply.data(), 2048, 0) < 8)
        return 1;
    BlowfishState cipher{};
    blowfish_key_schedule(&cipher, reply.data(), 8);

    struct stat st {};
    if (fstat(image, &st) != 0)
        return 1;
    const int64_t size = st.st_size;
    if (read_image(image, chunk.data(), 2, 0) < 2 ||
        (chunk.data()[0] != 0x80 && chunk.data()[0] != 0x37))
        return 1;
    const bool swap = chunk.data()[0] == 0x80; // 80 37 goes out as 37 80
    struct Chunk {
        uint32_t address;
        std::vector<uint32_t> erase_addresses; // sector_erases_for_chunk, as the job erases
        std::vector<uint8_t> packet;           // empty: nothing but erased pieces, no command
    };
    std::vector<Chunk> chunks;
    for (int64_t at = 0; at < size; at += CHUNK_SIZE) {
        const ssize_t got = read_image(image, chunk.data(), CHUNK_SIZE, at);
        if (got <= 0)
            return 1;
        std::fill(chunk.data() + got, chunk.data() + CHUNK_SIZE, 0xFF);
        if (swap)
            for (int i = 0; i < CHUNK_SIZE; i += 2)
                std::swap(chunk.data()[i], chunk.data()[i + 1]);
        Chunk c;
        c.address = CART_BASE + uint32_t(at);
        c.erase_addresses = sector_erases_for_chunk(plan, at);
        const int pieces = (CHUNK_SIZE + plan.piece_size - 1) / plan.piece_size;
        c.packet.reserve(size_t(pieces) * SECTOR_SIZE);
        for (int k = 0; k < pieces; ++k) {
            const int o = k * plan.piece_size, m = std::min(plan.piece_size, CHUNK_SIZE - o);
            if (all_erased(chunk.data() + o, m))
                continue; // after this job's erase, as the program does
            c.packet.resize(c.packet.size() + SECTOR_SIZE, 0);
            uint8_t *s = c.packet.data() + c.packet.size() - SECTOR_SIZE;
            put_header(s, program_command, c.address + uint32_t(o), uint16_t(m));
            uint8_t piece[SECTOR_SIZE] = {};
            std::memcpy(piece, chunk.data() + o, size_t(m));
            encipher_blocks(&cipher, piece, 1, 8);
            std::memcpy(s + 9, piece, size_t(std::max(m, 8)));
            seal(s);
        }
        chunks.push_back(std::move(c));
    }
    std::vector<std::vector<uint8_t>> polls, erase_commands, read_commands;
    for (const Chunk &c : chunks) {
        read_commands.push_back(sector(CMD_READ, c.address, 0, 0));
        for (const uint32_t a : c.erase_addresses) {
            erase_commands.push_back(word_write(a, FLASH_SECTOR_ERASE));
            polls.push_back(sector(CMD_READ_WORD, a, 2, 0));
        }
    }

    const auto start = std::chrono::steady_clock::now();
    // The job's opening traffic: discovery, init, the idle check,
    // identification, the image probe, the key.
    read_window(status, reply.data(), 1024, FIRMWARE_OFFSET);
    send(init);
    send(read_base);
    read_window(data, reply.data(), 2048, 0);
    for (int i = 0; i < 2; ++i) { // wait_until_idle: two reads agree
        send(poll_base);
        read_window(status, reply.data(), 1024, 0);
    }
    // The ID block read twice: a flash acts on no ID two reads disagree on.
    for (int i = 0; i < 2; ++i) {
        send_all(reset);
        send_all(autoselect);
        send(read_base);
        read_window(data, id.data(), ID_BLOCK_SIZE, 0);
        send_all(reset);
    }
    if (fstat(image, &st) != 0)
        return 1;
    read_image(image, other.data(), 2048, 0);
    send(get_key);
    read_window(status, other.data(), 2048, 0);

    size_t erase_index = 0;
    for (size_t c = 0; c < chunks.size(); ++c) {
        const Chunk &ch = chunks[c];
        read_image(image, chunk.data(), CHUNK_SIZE, off_t(c) * CHUNK_SIZE);
        for (size_t e = 0; e < ch.erase_addresses.size(); ++e, ++erase_index) {
            send_all(erase_setup);
            send(erase_commands[erase_index]);
            for (int polls_done = 0;; ++polls_done) {
                send(polls[erase_index]);
                if (read_window(status, reply.data(), 1024, 0) <= 0 ||
                    (reply.data()[0] & FLASH_DQ7) || polls_done > 100000)
                    break;
            }
        }
        if (!ch.packet.empty())
            send(ch.packet.data(), ch.packet.size());
        if (check) {
            send(read_commands[c]);
            read_window(data, chunk.data(), CHUNK_SIZE, 0);
            read_image(image, other.data(), CHUNK_SIZE, off_t(c) * CHUNK_SIZE);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(image);
    std::printf("%.6f\n", seconds);
    return 0;
}
