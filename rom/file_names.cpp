#include "file_names.h"

#include <QStringList>

namespace {

// Names Windows gives to devices, with or without an extension: a file of
// that name cannot be made there. The ports take any digit from 0 to 9 and
// the superscripts one, two and three, which the system reads as digits.
bool is_reserved_device_name(const QString &name) {
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList plain = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                      QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                      QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (plain.contains(base))
        return true;
    if (base.size() != 4 ||
        !(base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))))
        return false;
    const ushort digit = base.at(3).unicode();
    return (digit >= '0' && digit <= '9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

QString trimmed_ends(QString s) {
    // Windows drops a trailing dot or space from a name; a leading dot hides
    // the file on other systems, and ".." is no file at all.
    while (!s.isEmpty() && (s.endsWith(QLatin1Char(' ')) || s.endsWith(QLatin1Char('.'))))
        s.chop(1);
    while (!s.isEmpty() && (s.startsWith(QLatin1Char(' ')) || s.startsWith(QLatin1Char('.'))))
        s.remove(0, 1);
    return s;
}

} // namespace

QString file_name_from(const QString &name) {
    QString out;
    out.reserve(name.size());
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029 ||
            u == 0xFFFD) {
            // A control character: a tab or a line break still parts words.
            if (u == '\t' || u == '\n' || u == '\r')
                out += QLatin1Char(' ');
            continue;
        }
        switch (u) {
        case ':':
            // "Title: Subtitle" reads as "Title - Subtitle".
            out += i + 1 < name.size() && name.at(i + 1) == QLatin1Char(' ') ? QStringLiteral(" -")
                                                                             : QStringLiteral("-");
            break;
        case '/':
        case '\\':
        case '|':
            out += QLatin1Char('-');
            break;
        case '"':
            out += QLatin1Char('\'');
            break;
        case '*':
        case '?':
        case '<':
        case '>':
            break;
        default:
            out += c;
        }
    }
    out = trimmed_ends(out.simplified());
    // Cut at a whole character, so a long name never ends in half of one.
    while (out.toUtf8().size() > MAX_NAME_BYTES)
        out.chop(out.size() >= 2 && out.at(out.size() - 1).isLowSurrogate() ? 2 : 1);
    out = trimmed_ends(out);
    if (is_reserved_device_name(out))
        out.prepend(QLatin1Char('_'));
    return out;
}

QString dump_name_stem(const CatalogueMatch &match, const QString &title, const QString &serial) {
    if (match.found()) {
        QString named = file_name_from(match.entry.name);
        if (!named.isEmpty())
            return named;
    }
    const QString t = file_name_from(title);
    const QString s = file_name_from(serial);
    if (!t.isEmpty() && !s.isEmpty())
        return file_name_from(QStringLiteral("%1 (%2)").arg(t, s));
    if (!t.isEmpty() || !s.isEmpty())
        return t.isEmpty() ? s : t;
    return QStringLiteral("Cartridge");
}

QString byte_order_extension(ByteOrder order) {
    switch (order) {
    case ByteOrder::Z64:
        return QStringLiteral(".z64");
    case ByteOrder::V64:
        return QStringLiteral(".v64");
    case ByteOrder::N64:
        return QStringLiteral(".n64");
    case ByteOrder::Unknown:
        break;
    }
    return QStringLiteral(".bin");
}

QString numbered_name(const QString &stem, int copy, const QString &extension) {
    if (copy <= 1)
        return stem + extension;
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(copy).arg(extension);
}
