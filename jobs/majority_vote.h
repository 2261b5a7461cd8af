// Deciding an unstable chunk bit by bit. When two full reads of a cartridge
// disagree in a chunk, "read until two reads agree" is no rule: two wrong
// reads of a bit that reads at random agree half the time. The chunk is read
// MAJORITY_READS times in all instead, and each bit that did not read the
// same every time takes the value of a clear majority of those reads, or
// none.
#pragma once

#include "job_result.h"

#include <cstdint>
#include <vector>

// Reads of an unstable chunk, the two full passes' included.
constexpr int MAJORITY_READS = 31;
// Reads of one value a bit needs to be decided. A bit that reads at random,
// half and half, gets 25 of 31 reads of either value with a probability of
// 8.8e-4, so it ends undecided in more than 999 cases of 1,000; a bit that
// flips on one read in 20 has more than 6 flips in 31 reads with a
// probability of 7.1e-4, so it is decided, to its true value, in more than
// 99 cases of 100 (and to the wrong one practically never).
constexpr int MAJORITY = 25;
static_assert(2 * MAJORITY > MAJORITY_READS, "a majority is more than half of the reads");
// Bits of one chunk whose votes a result lists; the count covers them all.
constexpr int MAX_LISTED_BITS = 1024;
// Bits of one chunk named in first_bits.
constexpr int NAMED_BITS = 8;

// reads: the chunk's reads, each `length` bytes, all in one byte order.
// Writes the decided chunk to decided (a bit without a majority keeps the
// first read's value) and returns what was found; offset is the chunk's,
// from the cartridge's start. reads.size() need not be MAJORITY_READS.
UnstableChunk decide_by_majority(const std::vector<const uint8_t *> &reads, int length,
                                 int64_t offset, uint8_t *decided);
