#include "devsim_cipher.h"

#include <cstdio>
#include <cstdlib>
#include <gcrypt.h>
#include <mutex>

namespace devsim {

namespace {

gcry_cipher_hd_t as_handle(void *p) {
    return static_cast<gcry_cipher_hd_t>(p);
}

[[noreturn]] void crypto_failure(const char *what, gcry_error_t err) {
    std::fprintf(stderr, "molvane-devsim: libgcrypt %s failed: %s\n", what, gcry_strerror(err));
    std::abort();
}

// The wire carries each half least significant byte first; libgcrypt's
// Blowfish reads them most significant byte first.
void reverse_halves(uint8_t *block) {
    for (int half = 0; half < 2; ++half) {
        uint8_t *h = block + 4 * half;
        uint8_t t = h[0];
        h[0] = h[3];
        h[3] = t;
        t = h[1];
        h[1] = h[2];
        h[2] = t;
    }
}

} // namespace

void init_crypto_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        // libgcrypt wants its version check before other calls, and the finished mark last.
        // call_once makes threads that arrive together wait until all of it is done.
        if (!gcry_check_version(GCRYPT_VERSION)) {
            std::fprintf(stderr, "molvane-devsim: libgcrypt is older than the headers\n");
            std::abort();
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

void random_key(uint8_t *key, size_t count) {
    // A key may be wanted before any PayloadDecipher exists.
    init_crypto_library();
    gcry_create_nonce(key, count);
}

PayloadDecipher::PayloadDecipher() {
    init_crypto_library();
    gcry_cipher_hd_t h = nullptr;
    const gcry_error_t err = gcry_cipher_open(&h, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0);
    if (err)
        crypto_failure("cipher_open", err);
    handle_ = h;
    // The device hands out any 8 bytes as a key. libgcrypt refuses about one
    // random Blowfish key in 30000 as weak (S-box entries that repeat); such a
    // key still enciphers and deciphers as Blowfish defines it, so it is used.
    const gcry_error_t allow = gcry_cipher_ctl(h, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
    if (allow)
        crypto_failure("cipher_ctl", allow);
    const uint8_t zero_key[TRANSFER_KEY_BYTES] = {};
    set_key(zero_key);
}

PayloadDecipher::~PayloadDecipher() {
    gcry_cipher_close(as_handle(handle_));
}

void PayloadDecipher::set_key(const uint8_t *key) {
    const gcry_error_t err = gcry_cipher_setkey(as_handle(handle_), key, TRANSFER_KEY_BYTES);
    // With weak keys allowed, libgcrypt still reports one but has taken it.
    if (err && gcry_err_code(err) != GPG_ERR_WEAK_KEY)
        crypto_failure("setkey", err);
}

void PayloadDecipher::decipher_block(uint8_t *block) const {
    // Swapped going in and back coming out: 01 02 03 04 on the wire reaches Blowfish as 04 03 02
    // 01.
    reverse_halves(block);
    const gcry_error_t err =
        gcry_cipher_decrypt(as_handle(handle_), block, CIPHER_BLOCK_BYTES, nullptr, 0);
    if (err)
        crypto_failure("decrypt", err);
    reverse_halves(block);
}

} // namespace devsim
