// parse_cart_header and header_game_code on any 64 bytes: the input cut or
// zero-padded to the header size, as the cartridge read hands it over.
#include "fuzz_check.h"

#include "cart_info.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t header[CART_HEADER_SIZE] = {};
    std::memcpy(header, data, std::min<size_t>(size, CART_HEADER_SIZE));

    CartInfo info;
    const bool known = parse_cart_header(header, info);
    const QString code = header_game_code(header);
    // Both functions make the same one-byte decision.
    FUZZ_CHECK(info.header_valid == !code.isEmpty());
    FUZZ_CHECK(code.isEmpty() || code.size() == 4);
    FUZZ_CHECK(!known || info.header_valid);
    FUZZ_CHECK(info.size > 0);
    FUZZ_CHECK(!info.serial.isEmpty() && !info.year.isEmpty());
    if (known) // the table row's serial is "NUS-" and the code it matched (then maybe more)
        FUZZ_CHECK(info.serial.mid(4, 4) == code);

    // A big-endian header and the same header byte-swapped are one cartridge.
    if (header[0] != 0x37 && header[1] == 0x37) {
        uint8_t swapped[CART_HEADER_SIZE];
        for (int i = 0; i < CART_HEADER_SIZE; i += 2) {
            swapped[i] = header[i + 1];
            swapped[i + 1] = header[i];
        }
        CartInfo other;
        FUZZ_CHECK(parse_cart_header(swapped, other) == known);
        FUZZ_CHECK(other.header_valid && other.title == info.title && other.serial == info.serial &&
                   other.year == info.year && other.size == info.size);
        FUZZ_CHECK(header_game_code(swapped) == code);
    }
    return 0;
}
