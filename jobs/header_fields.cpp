/*
 * Turns raw header bytes and codes into display text, with a constant region table as the only
 * shared data. region_text() builds on region_name() and falls back to hex, while media_serial()
 * gives an empty string for a code it cannot spell.
 */
#include "header_fields.h"

namespace {

struct RegionRow {
    char code;
    const char *name;
};

// The country codes cartridges carry, as collectors' databases name them.
// Codes for one distributor rather than a region are left out: they show
// as their hex code.
constexpr RegionRow REGIONS[] = {
    {'A', "Asia"},   {'B', "Brazil"},      {'C', "China"}, {'D', "Germany"},   {'E', "USA"},
    {'F', "France"}, {'H', "Netherlands"}, {'I', "Italy"}, {'J', "Japan"},     {'K', "Korea"},
    {'N', "Canada"}, {'P', "Europe"},      {'S', "Spain"}, {'U', "Australia"}, {'W', "Scandinavia"},
    {'X', "Europe"}, {'Y', "Europe"},
};

} // namespace

QString region_name(uint8_t country_code) {
    for (const RegionRow &r : REGIONS)
        if (uint8_t(r.code) == country_code)
            return QLatin1String(r.name);
    // The empty string is what region_text() takes as its cue to show hex.
    return QString();
}

QString region_text(uint8_t country_code) {
    QString name = region_name(country_code);
    if (!name.isEmpty())
        return name;
    // Padded to two digits, so code 5 reads "0x05"; only the digits are upper-cased, not the "x".
    return QStringLiteral("0x%1").arg(QString::number(country_code, 16).toUpper(), 2,
                                      QLatin1Char('0'));
}

QString revision_text(uint8_t version) {
    return QStringLiteral("Rev %1").arg(version);
}

QString release_version_text(uint8_t version) {
    return QStringLiteral("1.%1").arg(version);
}

QString media_serial(const QString &game_code) {
    if (game_code.size() != 4 ||
        (game_code[0] != QLatin1Char('N') && game_code[0] != QLatin1Char('C')))
        return QString();
    // One character outside A-Z and 0-9, such as a "?" from header_text(), rejects the whole code.
    for (const QChar c : game_code)
        if (!(c >= QLatin1Char('A') && c <= QLatin1Char('Z')) &&
            !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return QString();
    return QStringLiteral("NUS-") + game_code;
}

QString header_text(const QByteArray &bytes) {
    QString text;
    // Bytes from 0x80 up fail one of the two bounds whether char is signed or not. A zero byte
    // becomes "?", which trimming then keeps.
    for (const char c : bytes)
        text += c >= 0x20 && c < 0x7F ? QLatin1Char(c) : QLatin1Char('?');
    return text.trimmed();
}
