#include "cart_info.h"

#include "n64_image.h"

#include <QTextCodec>

#include <cstring>

static_assert(sizeof(GameRecord::serial) == 26, "serial field width");
static_assert(sizeof(GameRecord::date) == 18, "date field width");
static_assert(sizeof(GameRecord::title) == 100, "title field width");
static_assert(DEFAULT_CART_SIZE == 64 * 1024 * 1024, "unknown cartridges are copied as 64 MiB");

namespace {

constexpr int SERIAL_CODE_OFFSET = 4; // "NUS-NGEJ": the code follows "NUS-"
static_assert(ROM_HEADER_SIZE == CART_HEADER_SIZE, "the whole header is read from the cartridge");

// The table's texts are GBK bytes. Decoding them with the local code page would
// garble any non-ASCII title wherever that page is not GBK (every Linux system,
// most Windows systems), so the codec is named outright.
QString from_table_text(const char *text, size_t field_size) {
    const size_t length = strnlen(text, field_size);
    static QTextCodec *const gbk = QTextCodec::codecForName("GBK");
    if (gbk)
        return gbk->toUnicode(text, int(length));
    // Qt without its codec tables: the table's texts are ASCII today.
    return QString::fromLatin1(text, int(length));
}

} // namespace

bool parse_cart_header(const uint8_t *header, CartInfo &info) {
    info.header_valid = false;

    // One byte decides: 37 first is the byte-swapped order, 37 second the
    // big-endian one; anything else, the little-endian order included, is not
    // recognised.
    uint8_t be[CART_HEADER_SIZE];
    std::memcpy(be, header, CART_HEADER_SIZE);
    if (header[0] == 0x37) {
        convert_byte_order(be, CART_HEADER_SIZE, ByteOrder::V64, ByteOrder::Z64);
        info.header_valid = true;
    } else if (header[1] == 0x37) {
        info.header_valid = true;
    }

    if (info.header_valid)
        info.code = header_game_code(header);
    if (info.header_valid) {
        const uint8_t *code = be + ROM_GAME_CODE_OFFSET;
        for (const GameRecord &row : game_table) {
            if (std::memcmp(row.serial + SERIAL_CODE_OFFSET, code, ROM_GAME_CODE_LENGTH) != 0)
                continue;
            info.serial = from_table_text(row.serial, sizeof row.serial);
            info.title = from_table_text(row.title, sizeof row.title);
            info.year = from_table_text(row.date, sizeof row.date);
            info.size = row.size;
            return true;
        }
    }

    info.serial = QStringLiteral("Unknow");
    if (info.header_valid) {
        // The name ends at its first NUL, or at the end of the header when the
        // field and everything after it is filled; trailing spaces stay.
        const char *name = reinterpret_cast<const char *>(be + ROM_NAME_OFFSET);
        const int length = int(strnlen(name, CART_HEADER_SIZE - ROM_NAME_OFFSET));
        info.title = QString::fromUtf8(name, length);
    }
    info.year = QStringLiteral("Unknow");
    info.size = DEFAULT_CART_SIZE;
    return false;
}

QString header_game_code(const uint8_t *header) {
    // The same one-byte test as parse_cart_header.
    uint8_t be[CART_HEADER_SIZE];
    std::memcpy(be, header, CART_HEADER_SIZE);
    if (header[0] == 0x37)
        convert_byte_order(be, CART_HEADER_SIZE, ByteOrder::V64, ByteOrder::Z64);
    else if (header[1] != 0x37)
        return QString();
    return QString::fromLatin1(reinterpret_cast<const char *>(be + ROM_GAME_CODE_OFFSET),
                               ROM_GAME_CODE_LENGTH);
}
