// Incremental digests behind one small interface: CRC-32 (zlib), MD5, SHA-1
// and SHA-256. The three hashes come from the system's own library (picked by
// CMake: digest_openssl.cpp or digest_win32.cpp), which uses the CPU's hash
// instructions where it has them; a dump hashes every byte it reads, so their
// speed is the dump's speed once the device is fast.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>

class Digest {
public:
    enum Kind { Md5, Sha1, Sha256 };

    explicit Digest(Kind kind);
    ~Digest();
    Digest(Digest &&other) noexcept;
    Digest &operator=(Digest &&other) noexcept;
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;

    void add(const void *data, int64_t count);
    // The digest of everything added so far, raw bytes. The running state is
    // left as it was, so adding may go on afterwards.
    QByteArray result() const;
    QByteArray hex() const { return result().toHex(); }

    struct State; // the backend's

private:
    std::unique_ptr<State> state_;
};

// CRC-32 as zlib computes it, in any number of steps.
class Crc32 {
public:
    void add(const void *data, int64_t count);
    uint32_t value() const { return crc_; }
    // The CRC of a run whose first part had crc a and whose second part, of
    // b_length bytes, had crc b.
    static uint32_t combine(uint32_t a, uint32_t b, int64_t b_length);

private:
    uint32_t crc_ = 0; // zlib's starting value
};
