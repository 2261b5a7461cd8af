// The hashes through libcrypto's EVP interface.
#include "digest.h"

#include <openssl/evp.h>

#include <new>

struct Digest::State {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    State(State &&) = delete;
    State &operator=(State &&) = delete;
};

namespace {

const EVP_MD *algorithm(Digest::Kind kind) {
    switch (kind) {
    case Digest::Md5:
        return EVP_md5();
    case Digest::Sha1:
        return EVP_sha1();
    case Digest::Sha256:
        break;
    }
    return EVP_sha256();
}

} // namespace

Digest::Digest(Kind kind) : state_(std::make_unique<State>()) {
    // Only a failed allocation makes these fail: it is treated as one.
    if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, algorithm(kind), nullptr) != 1)
        throw std::bad_alloc();
}

Digest::~Digest() = default;
Digest::Digest(Digest &&other) noexcept = default;
Digest &Digest::operator=(Digest &&other) noexcept = default;

void Digest::add(const void *data, int64_t count) {
    if (count > 0)
        EVP_DigestUpdate(state_->ctx, data, size_t(count));
}

QByteArray Digest::result() const {
    // Finished on a copy, so the running state goes on untouched.
    State copy;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (copy.ctx == nullptr || EVP_MD_CTX_copy_ex(copy.ctx, state_->ctx) != 1 ||
        EVP_DigestFinal_ex(copy.ctx, out, &length) != 1)
        throw std::bad_alloc();
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}
