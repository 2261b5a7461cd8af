#include "majority_vote.h"

#include <cstring>

namespace {

// The votes of one bit of byte i over every read, and what they decide.
BitVote vote(const std::vector<const uint8_t *> &reads, int i, int bit, int64_t offset) {
    BitVote v;
    v.offset = offset + i;
    v.bit = bit;
    v.reads = int(reads.size());
    for (const uint8_t *r : reads)
        v.ones += (r[i] >> bit) & 1;
    if (v.ones >= MAJORITY)
        v.value = 1;
    else if (v.reads - v.ones >= MAJORITY)
        v.value = 0;
    return v;
}

// Which bits of byte i did not read the same in every read.
unsigned varying_bits(const std::vector<const uint8_t *> &reads, int i) {
    unsigned varying = 0;
    for (const uint8_t *r : reads)
        varying |= unsigned(r[i] ^ reads[0][i]);
    return varying;
}

// Counts and lists v in u, and puts its decided value into byte.
void record(UnstableChunk &u, const BitVote &v, uint8_t &byte) {
    const auto mask = uint8_t(1u << v.bit);
    if (v.value == 1)
        byte = uint8_t(byte | mask);
    else if (v.value == 0)
        byte = uint8_t(byte & ~mask);
    else {
        ++u.undecided;
        u.agreed = false;
    }
    ++u.bits;
    if (u.first_bits.size() < NAMED_BITS)
        u.first_bits.append({v.offset, v.bit});
    if (u.votes.size() < MAX_LISTED_BITS)
        u.votes.append(v);
}

} // namespace

UnstableChunk decide_by_majority(const std::vector<const uint8_t *> &reads, int length,
                                 int64_t offset, uint8_t *decided) {
    UnstableChunk u;
    u.offset = offset;
    u.reads = int(reads.size());
    u.agreed = true;
    if (reads.empty())
        return u;
    std::memcpy(decided, reads[0], size_t(length));
    for (int i = 0; i < length; ++i) {
        const unsigned varying = varying_bits(reads, i);
        for (int bit = 0; varying != 0 && bit < 8; ++bit) {
            if ((varying >> bit) & 1u)
                record(u, vote(reads, i, bit, offset), decided[i]);
        }
    }
    return u;
}
