// The raw cost of a flash job's traffic: the same files opened, written,
// fsynced and read, in the same order and sizes as molvane-cli's flash of a
// sector-erase chip, with every command sector built before the clock starts.
// What is left is the transport alone; the ratio against the program shows
// what the program adds on top of it.
//
// usage: raw_flash MOUNTPOINT IMAGE [--check]    prints the traffic's seconds
#include "device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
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

ssize_t read_direct(const std::string &path, uint8_t *buf, size_t n, off_t at) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECT);
    if (fd < 0)
        fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    const ssize_t got = pread(fd, buf, n, at);
    close(fd);
    return got;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: raw_flash MOUNTPOINT IMAGE [--check]\n");
        return 2;
    }
    mount = argv[1];
    const std::string image = argv[2];
    const bool check = argc > 3 && std::strcmp(argv[3], "--check") == 0;
    const std::string status = mount + "/VARDELIN.DMP";
    const std::string data = mount + "/DUMP.ROM";

    Aligned chunk(CHUNK_SIZE), other(CHUNK_SIZE), reply(4096);

    // Untimed preparation: the key, and every chunk's program sectors.
    send(sector(CMD_GET_KEY, 0, 0, 0));
    if (read_direct(status, reply.data(), 2048, 0) < 8)
        return 1;
    set_transfer_key(reply.data());
    std::vector<std::vector<uint8_t>> packets;
    int64_t size = 0;
    bool swap = false;
    for (;;) {
        const ssize_t got = read_direct(image, chunk.data(), CHUNK_SIZE, size);
        if (got <= 0)
            break;
        std::fill(chunk.data() + got, chunk.data() + CHUNK_SIZE, 0xFF);
        if (size == 0) {
            if (chunk.data()[0] != 0x80 && chunk.data()[0] != 0x37)
                return 1;
            swap = chunk.data()[0] == 0x80;
        }
        if (swap)
            for (int i = 0; i < CHUNK_SIZE; i += 2)
                std::swap(chunk.data()[i], chunk.data()[i + 1]);
        std::vector<uint8_t> p;
        const int pieces = (CHUNK_SIZE + BUFFERED_PIECE_SIZE - 1) / BUFFERED_PIECE_SIZE;
        p.resize(size_t(pieces) * SECTOR_SIZE, 0);
        for (int k = 0; k < pieces; ++k) {
            const int o = k * BUFFERED_PIECE_SIZE,
                      m = std::min(BUFFERED_PIECE_SIZE, CHUNK_SIZE - o);
            uint8_t *s = p.data() + size_t(k) * SECTOR_SIZE;
            put_header(s, CMD_PROGRAM_BUFFERED, CART_BASE + uint32_t(size) + uint32_t(o),
                       uint16_t(m));
            uint8_t piece[BUFFERED_PIECE_SIZE + 8] = {};
            std::memcpy(piece, chunk.data() + o, size_t(m));
            encipher_payload(piece, 8);
            std::memcpy(s + 9, piece, size_t(m));
            seal(s);
        }
        packets.push_back(std::move(p));
        size += got;
        if (got < CHUNK_SIZE)
            break;
    }
    std::vector<std::vector<uint8_t>> unlock = {
        sector(CMD_WRITE_WORD, 0x10000AAA, 2, 0xAA), sector(CMD_WRITE_WORD, 0x10000555, 2, 0x55),
        sector(CMD_WRITE_WORD, 0x10000AAA, 2, 0x80), sector(CMD_WRITE_WORD, 0x10000AAA, 2, 0xAA),
        sector(CMD_WRITE_WORD, 0x10000555, 2, 0x55)};
    const auto init = sector(CMD_INIT, 0, 0, 0);
    const auto read_base = sector(CMD_READ, CART_BASE, 0, 0);

    const auto start = std::chrono::steady_clock::now();
    // The job's opening traffic: discovery, init, identification, probes, key.
    read_direct(status, reply.data(), 1024, FIRMWARE_OFFSET);
    send(init);
    send(read_base);
    read_direct(data, reply.data(), 2048, 0);
    for (int i = 0; i < 3; ++i)
        send(unlock[size_t(i % 2)]);
    for (int i = 0; i < 3; ++i)
        send(unlock[size_t(i % 2)]);
    send(read_base);
    read_direct(data, chunk.data(), 2048, 0);
    for (int i = 0; i < 3; ++i)
        send(unlock[size_t(i % 2)]);
    for (int64_t at = 0;; at += CHUNK_SIZE) // the size probe
        if (read_direct(image, other.data(), CHUNK_SIZE, at) < CHUNK_SIZE)
            break;
    read_direct(image, other.data(), 2048, 0);
    send(sector(CMD_GET_KEY, 0, 0, 0));
    read_direct(status, other.data(), 2048, 0);

    for (size_t c = 0; c < packets.size(); ++c) {
        const uint32_t address = CART_BASE + uint32_t(c) * CHUNK_SIZE;
        read_direct(image, chunk.data(), CHUNK_SIZE, off_t(c) * CHUNK_SIZE);
        for (const auto &s : unlock)
            send(s);
        send(sector(CMD_WRITE_WORD, address, 2, 0x30));
        const auto poll = sector(CMD_READ_WORD, address, 2, 0);
        for (int polls = 0;; ++polls) {
            send(poll);
            if (read_direct(status, reply.data(), 1024, 0) <= 0 || (reply.data()[0] & 0x80) ||
                polls > 100000)
                break;
        }
        send(packets[c].data(), packets[c].size());
        if (check) {
            send(sector(CMD_READ, address, 0, 0));
            read_direct(data, chunk.data(), CHUNK_SIZE, 0);
            read_direct(image, other.data(), CHUNK_SIZE, off_t(c) * CHUNK_SIZE);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f\n", seconds);
    return 0;
}
