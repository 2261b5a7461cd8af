// The compiled-in catalogue's rows, as tools/gen_catalogue.py writes them.
#pragma once

#include <cstdint>

struct BuiltinEntry {
    uint32_t crc32;
    const char *sha1; // 40 lower-case hex digits
    const char *md5;  // 32 lower-case hex digits
    int64_t size;
    bool byte_swapped;  // hashes over the v64 order; otherwise over the big-endian order
    const char *serial; // four characters, or empty
    const char *name;   // UTF-8
};

extern const BuiltinEntry builtin_catalogue[];
extern const int builtin_catalogue_size;
