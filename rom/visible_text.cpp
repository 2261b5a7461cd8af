/*
 * Writes out characters that would steer a terminal or break a log line, leaving the rest alone; a
 * path first takes the system's separators, then the same escaping.
 */
#include "visible_text.h"

#include <QDir>

namespace {

constexpr ushort LINE_SEPARATOR = 0x2028;
constexpr ushort PARAGRAPH_SEPARATOR = 0x2029;

bool needs_escape(ushort c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == LINE_SEPARATOR || c == PARAGRAPH_SEPARATOR;
}

} // namespace

QString visible_text(const QString &text) {
    int first = 0;
    while (first < text.size() && !needs_escape(text[first].unicode()))
        ++first;
    if (first == text.size())
        return text; // the usual case: nothing to copy
    QString out = text.left(first);
    for (int i = first; i < text.size(); ++i) {
        const ushort c = text[i].unicode();
        // Only the two separators pass needs_escape above 0xFF, so they get four digits and the
        // others two: 0x1B becomes \x1b.
        if (!needs_escape(c))
            out += text[i];
        else if (c > 0xFF)
            out += QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return out;
}

QString shown_path(const QString &path) {
    return visible_text(QDir::toNativeSeparators(path));
}
