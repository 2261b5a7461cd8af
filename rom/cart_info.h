// ROM header identification and the compiled-in game table.
#pragma once

#include <QString>

#include <cstdint>

struct CartInfo {
    QString title;
    QString serial;
    QString year;
    QString code; // the header's four-character game code; empty when not recognised
    int32_t size = 0;
    bool header_valid = false;
};

struct GameRecord {
    char serial[26];
    char date[18];
    char title[100]; // GBK text
    int32_t size;
};

constexpr int GAME_TABLE_ROWS = 224;
extern const GameRecord game_table[GAME_TABLE_ROWS];

constexpr int32_t DEFAULT_CART_SIZE = 0x4000000; // 64 MiB, for cartridges not in the table
constexpr int CART_HEADER_SIZE = 64;

// The four-character game code of a header as read from CART_BASE (either
// order parse_cart_header takes); empty when the header is not recognised.
QString header_game_code(const uint8_t *header);

// header: at least 64 bytes as read from CART_BASE. True when a table row matched.
bool parse_cart_header(const uint8_t *header, CartInfo &info);
