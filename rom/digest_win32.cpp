// The hashes through the system's CNG providers (bcrypt.dll, part of Windows).
#include "digest.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <new>

struct Digest::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ULONG length = 0;
    ~State() {
        if (hash != nullptr)
            BCryptDestroyHash(hash);
    }
    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    State(State &&) = delete;
    State &operator=(State &&) = delete;
};

namespace {

bool succeeded(NTSTATUS status) {
    return status >= 0;
}

// One provider per algorithm for the whole process: opening one is the
// expensive part, and a provider handle may be shared between threads.
BCRYPT_ALG_HANDLE provider(Digest::Kind kind) {
    const auto open = [](LPCWSTR name) {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!succeeded(BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0)))
            handle = nullptr;
        return handle;
    };
    static const BCRYPT_ALG_HANDLE md5 = open(BCRYPT_MD5_ALGORITHM);
    static const BCRYPT_ALG_HANDLE sha1 = open(BCRYPT_SHA1_ALGORITHM);
    static const BCRYPT_ALG_HANDLE sha256 = open(BCRYPT_SHA256_ALGORITHM);
    switch (kind) {
    case Digest::Md5:
        return md5;
    case Digest::Sha1:
        return sha1;
    case Digest::Sha256:
        break;
    }
    return sha256;
}

ULONG digest_length(Digest::Kind kind) {
    switch (kind) {
    case Digest::Md5:
        return 16;
    case Digest::Sha1:
        return 20;
    case Digest::Sha256:
        break;
    }
    return 32;
}

} // namespace

Digest::Digest(Kind kind) : state_(std::make_unique<State>()) {
    state_->length = digest_length(kind);
    // The hash object's memory is left to the provider (null buffer).
    const BCRYPT_ALG_HANDLE alg = provider(kind);
    if (alg == nullptr ||
        !succeeded(BCryptCreateHash(alg, &state_->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::bad_alloc();
}

Digest::~Digest() = default;
Digest::Digest(Digest &&other) noexcept = default;
Digest &Digest::operator=(Digest &&other) noexcept = default;

void Digest::add(const void *data, int64_t count) {
    // BCryptHashData takes a 32-bit count: a longer run goes in steps.
    auto *bytes = static_cast<PUCHAR>(const_cast<void *>(data));
    while (count > 0) {
        const auto step = ULONG(std::min<int64_t>(count, 1 << 30));
        BCryptHashData(state_->hash, bytes, step, 0);
        bytes += step;
        count -= step;
    }
}

QByteArray Digest::result() const {
    // Finished on a duplicate, so the running state goes on untouched.
    State copy;
    QByteArray out(int(state_->length), '\0');
    if (!succeeded(BCryptDuplicateHash(state_->hash, &copy.hash, nullptr, 0, 0)) ||
        !succeeded(
            BCryptFinishHash(copy.hash, reinterpret_cast<PUCHAR>(out.data()), state_->length, 0)))
        throw std::bad_alloc();
    return out;
}
