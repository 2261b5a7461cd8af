#include "cart_info.h"

#include <QTextCodec>

#include <cstring>

static_assert(sizeof(GameRecord::serial) == 26, "serial field width");
static_assert(sizeof(GameRecord::date) == 18, "date field width");
static_assert(sizeof(GameRecord::title) == 100, "title field width");
static_assert(DEFAULT_CART_SIZE == 64 * 1024 * 1024, "unknown cartridges are copied as 64 MiB");

namespace {

// Header offsets in big-endian order.
constexpr int NAME_OFFSET = 0x20; // image name, 20 bytes, usually space padded
constexpr int CODE_OFFSET = 0x3B; // media letter, two-letter id, region: the game code
constexpr int CODE_LENGTH = 4;
constexpr int SERIAL_CODE_OFFSET = 4; // "NUS-NGEJ": the code follows "NUS-"
static_assert(CODE_OFFSET + CODE_LENGTH <= CART_HEADER_SIZE, "code lies inside the header");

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

    uint8_t be[CART_HEADER_SIZE];
    if (header[0] == 0x37) {
        // Byte-swapped (.v64): every 16-bit word has its bytes exchanged.
        for (int i = 0; i < CART_HEADER_SIZE / 2; ++i) {
            be[2 * i] = header[2 * i + 1];
            be[2 * i + 1] = header[2 * i];
        }
        info.header_valid = true;
    } else if (header[1] == 0x37) {
        // Big-endian (.z64), the order the header fields are defined in.
        for (int i = 0; i < CART_HEADER_SIZE; ++i)
            be[i] = header[i];
        info.header_valid = true;
    }

    if (info.header_valid) {
        const uint8_t *code = be + CODE_OFFSET;
        for (const GameRecord &row : game_table) {
            if (std::memcmp(row.serial + SERIAL_CODE_OFFSET, code, CODE_LENGTH) != 0)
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
        const char *name = reinterpret_cast<const char *>(be + NAME_OFFSET);
        const int length = int(strnlen(name, CART_HEADER_SIZE - NAME_OFFSET));
        info.title = QString::fromUtf8(name, length);
    }
    info.year = QStringLiteral("Unknow");
    info.size = DEFAULT_CART_SIZE;
    return false;
}
