#include "majority_vote.h"

#include <cstring>

UnstableChunk decide_by_majority(const std::vector<const uint8_t *> &reads, int length,
                                 int64_t offset, uint8_t *decided) {
    UnstableChunk u;
    u.offset = offset;
    u.reads = int(reads.size());
    u.agreed = true;
    if (reads.empty())
        return u;
    std::memcpy(decided, reads[0], size_t(length));
    const int n = int(reads.size());
    for (int i = 0; i < length; ++i) {
        const uint8_t first = reads[0][i];
        unsigned varying = 0; // bits of this byte that did not always read alike
        for (int r = 1; r < n; ++r)
            varying |= unsigned(reads[size_t(r)][i] ^ first);
        if (varying == 0)
            continue;
        for (int bit = 0; bit < 8; ++bit) {
            if (((varying >> bit) & 1u) == 0)
                continue;
            BitVote v;
            v.offset = offset + i;
            v.bit = bit;
            v.reads = n;
            for (int r = 0; r < n; ++r)
                v.ones += (reads[size_t(r)][i] >> bit) & 1;
            if (v.ones >= MAJORITY)
                v.value = 1;
            else if (n - v.ones >= MAJORITY)
                v.value = 0;
            const auto mask = uint8_t(1u << bit);
            if (v.value == 1)
                decided[i] = uint8_t(decided[i] | mask);
            else if (v.value == 0)
                decided[i] = uint8_t(decided[i] & ~mask);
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
    }
    return u;
}
