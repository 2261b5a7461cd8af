// The standard initial Blowfish tables (P-array and S-boxes).
#pragma once

#include <cstdint>

extern const uint32_t BLOWFISH_INIT_P[18];
extern const uint32_t BLOWFISH_INIT_S[4][256];
