// The device's side of the payload cipher: standard Blowfish (from libgcrypt)
// in ECB mode under the 8-byte transfer key, with each 32-bit block half
// carried little-endian on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devsim {

constexpr size_t TRANSFER_KEY_BYTES = 8;
constexpr size_t CIPHER_BLOCK_BYTES = 8;

// Initialises libgcrypt once per process (no secure memory: nothing here is secret).
void init_crypto_library();

// Fills key with fresh random bytes.
void random_key(uint8_t *key, size_t count);

class PayloadDecipher {
public:
    PayloadDecipher();
    ~PayloadDecipher();
    PayloadDecipher(const PayloadDecipher &) = delete;
    PayloadDecipher &operator=(const PayloadDecipher &) = delete;

    void
    set_key(const uint8_t *key); // TRANSFER_KEY_BYTES bytes, packed big-endian as Blowfish does
    // Deciphers one block in place: two 32-bit halves, each least significant byte first.
    void decipher_block(uint8_t *block) const;

private:
    void *handle_ = nullptr; // gcry_cipher_hd_t
};

} // namespace devsim
