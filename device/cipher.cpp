// The payload cipher: standard Blowfish, with the two halves of a block taken
// little-endian from its bytes (the device's convention).
#include "blowfish_tables.h"
#include "bytes.h"
#include "device.h"

#include <cstring>

namespace {

constexpr int ROUNDS = 16;
constexpr int BLOCK_SIZE = 8;
constexpr int TRANSFER_KEY_SIZE = 8;

uint32_t feistel(const BlowfishState *state, uint32_t x) {
    const uint32_t a = state->S[0][x >> 24];
    const uint32_t b = state->S[1][(x >> 16) & 0xFF];
    const uint32_t c = state->S[2][(x >> 8) & 0xFF];
    const uint32_t d = state->S[3][x & 0xFF];
    return ((a + b) ^ c) + d;
}

} // namespace

void blowfish_encipher_block(const BlowfishState *state, uint32_t *left, uint32_t *right) {
    uint32_t l = *left;
    uint32_t r = *right;
    for (int i = 0; i < ROUNDS; ++i) {
        l ^= state->P[i];
        r ^= feistel(state, l);
        const uint32_t t = l;
        l = r;
        r = t;
    }
    // Undo the last exchange, then whiten with the last two P-words.
    const uint32_t t = l;
    l = r;
    r = t;
    r ^= state->P[ROUNDS];
    l ^= state->P[ROUNDS + 1];
    *left = l;
    *right = r;
}

void blowfish_key_schedule(BlowfishState *state, const uint8_t *key, int key_length) {
    std::memcpy(state->S, BLOWFISH_INIT_S, sizeof state->S);
    static_assert(sizeof state->S == sizeof BLOWFISH_INIT_S, "S-boxes match the initial tables");

    // Key bytes go into the P-array big-endian, the key wrapping around.
    int j = 0;
    for (int i = 0; i < ROUNDS + 2; ++i) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            const uint8_t byte = key_length > 0 ? key[j] : 0;
            word = (word << 8) | byte;
            if (key_length > 0 && ++j >= key_length) {
                j = 0;
            }
        }
        state->P[i] = BLOWFISH_INIT_P[i] ^ word;
    }

    uint32_t left = 0;
    uint32_t right = 0;
    for (int i = 0; i < ROUNDS + 2; i += 2) {
        blowfish_encipher_block(state, &left, &right);
        state->P[i] = left;
        state->P[i + 1] = right;
    }
    for (int box = 0; box < 4; ++box) {
        for (int i = 0; i < 256; i += 2) {
            blowfish_encipher_block(state, &left, &right);
            state->S[box][i] = left;
            state->S[box][i + 1] = right;
        }
    }
}

void DeviceLink::set_transfer_key(const uint8_t *key) {
    blowfish_key_schedule(cipher_.get(), key, TRANSFER_KEY_SIZE);
}

namespace {

// Four blocks enciphered side by side: the rounds of one block form a chain
// of dependent table lookups, so four independent chains keep the processor
// busy while each waits for its loads. The same rounds as
// blowfish_encipher_block, unrolled two at a time so the halves need no swap.
void encipher_four(const BlowfishState *state, uint8_t *const block[4]) {
    uint32_t l[4];
    uint32_t r[4];
    for (int k = 0; k < 4; ++k) {
        l[k] = load_le32(block[k]);
        r[k] = load_le32(block[k] + 4);
    }
    for (int i = 0; i < ROUNDS; i += 2) {
        for (int k = 0; k < 4; ++k) {
            l[k] ^= state->P[i];
            r[k] ^= feistel(state, l[k]);
            r[k] ^= state->P[i + 1];
            l[k] ^= feistel(state, r[k]);
        }
    }
    for (int k = 0; k < 4; ++k) {
        // The last exchange undone: the halves trade places, then whitening.
        store_le32(block[k], r[k] ^ state->P[ROUNDS + 1]);
        store_le32(block[k] + 4, l[k] ^ state->P[ROUNDS]);
    }
}

void encipher_ecb(const BlowfishState *state, uint8_t *data, int count) {
    // Electronic codebook: each block on its own, no chaining.
    for (int offset = 0; offset < count; offset += BLOCK_SIZE) {
        uint8_t *block = data + offset;
        uint32_t left = load_le32(block);
        uint32_t right = load_le32(block + 4);
        blowfish_encipher_block(state, &left, &right);
        store_le32(block, left);
        store_le32(block + 4, right);
    }
}

} // namespace

void encipher_blocks(const BlowfishState *state, uint8_t *first, int count, size_t stride) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        uint8_t *const block[4] = {first + static_cast<size_t>(i) * stride,
                                   first + static_cast<size_t>(i + 1) * stride,
                                   first + static_cast<size_t>(i + 2) * stride,
                                   first + static_cast<size_t>(i + 3) * stride};
        encipher_four(state, block);
    }
    for (; i < count; ++i)
        encipher_ecb(state, first + static_cast<size_t>(i) * stride, BLOCK_SIZE);
}

void DeviceLink::encipher_blocks(uint8_t *first, int count, size_t stride) {
    ::encipher_blocks(cipher_.get(), first, count, stride);
}

void DeviceLink::encipher_payload(uint8_t *data, int count) {
    encipher_ecb(cipher_.get(), data, count);
}
