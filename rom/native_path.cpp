/*
 * Turns names into system bytes and back, then opens and writes files by those bytes. Where
 * paths_are_utf8() holds, Qt's own UTF-8 conversions are enough; elsewhere path_from_native hides
 * each undecodable byte in the string and native_path restores it, so both must agree on one
 * escape range. open_image_file and write_whole_file pass every path through native_path before
 * calling the platform layer, and report trouble as text in why or as a result value.
 */
#include "native_path.h"

#include "device_file.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr ushort ESCAPE_BASE = 0xDC00; // a lone low surrogate carries one raw byte
constexpr int FIRST_ESCAPED = 0x80;    // bytes below are ASCII, always valid

bool continuation(uchar b) {
    return (b & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at bytes[i] and its code point, or 0.
int valid_sequence(const QByteArray &bytes, int i, uint &code_point) {
    const auto b = uchar(bytes[i]);
    int length = 0;
    uint min = 0;
    if (b < 0x80) {
        code_point = b;
        return 1;
    }
    if ((b & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code_point = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code_point = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code_point = b & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop reads ahead: a Latin-1 "café" ends in E9, which announces three
    // bytes where only one is left, so that byte is escaped instead.
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const auto c = uchar(bytes[i + k]);
        if (!continuation(c))
            return 0;
        // For C3 A9 the lead byte leaves 3, and (3 << 6) | 0x29 gives 0xE9, "é".
        code_point = (code_point << 6) | (c & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past Unicode are not UTF-8.
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    // Refusing surrogates keeps the escapes unambiguous: ED B3 A9 would decode to U+DCE9, which
    // native_path would write back as the single byte E9.
    return code_point < min || surrogate || code_point > 0x10FFFF ? 0 : length;
}

// Covers U+DC80..U+DCFF only, since ASCII bytes are never escaped.
bool is_escape(QChar c) {
    return c.unicode() >= ESCAPE_BASE + FIRST_ESCAPED && c.unicode() <= ESCAPE_BASE + 0xFF;
}

} // namespace

QByteArray native_path(const QString &path) {
    if (paths_are_utf8())
        return path.toUtf8();
    QByteArray out;
    out.reserve(path.size());
    int run_start = 0; // the characters since the last escape, encoded as a whole
    for (int i = 0; i < path.size(); ++i) {
        // A low surrogate after a high one is half of a real character.
        const bool paired = i > 0 && path[i - 1].isHighSurrogate();
        // U+1F4C0 is stored as D83D DCC0; its second half lies in the escape range, and without
        // the paired test it would go out as the raw byte C0.
        if (!is_escape(path[i]) || paired)
            continue;
        out += path.mid(run_start, i - run_start).toUtf8();
        out += char(path[i].unicode() - ESCAPE_BASE);
        run_start = i + 1;
    }
    out += path.mid(run_start).toUtf8();
    return out;
}

QString path_from_native(const QByteArray &bytes) {
    if (paths_are_utf8())
        return QString::fromUtf8(bytes);
    QString out;
    out.reserve(bytes.size());
    for (int i = 0; i < bytes.size();) {
        uint code_point = 0;
        const int length = valid_sequence(bytes, i, code_point);
        if (length == 0) {
            // Only one byte is consumed, so a valid sequence starting right after a stray byte is
            // still decoded.
            out += QChar(ushort(ESCAPE_BASE + uchar(bytes[i])));
            ++i;
            continue;
        }
        out += QString::fromUcs4(&code_point, 1);
        i += length;
    }
    return out;
}

QString readable_path(const QString &path) {
    QString out = path;
    for (int i = 0; i < out.size(); ++i) {
        const bool paired = i > 0 && path[i - 1].isHighSurrogate();
        if (is_escape(out[i]) && !paired)
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

QStringList command_line_arguments(int argc, const char *const *argv) {
    if (paths_are_utf8())
        return QCoreApplication::arguments();
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << path_from_native(QByteArray(argv[i]));
    return args;
}

// An empty answer means the kind itself is no obstacle; open_image_file then turns to errno for
// the reason.
QString file_kind_refusal(FileKind kind) {
    if (kind == FileKind::Directory)
        return QCoreApplication::translate("ImageFile", "it is a folder");
    if (kind == FileKind::Other)
        return QCoreApplication::translate(
            "ImageFile", "it is not a regular file (a pipe, a device or a socket)");
    return QString();
}

bool open_image_file(QFile &file, const QString &path, QString *why, FileKind *kind) {
    FileKind found = FileKind::Missing;
    const int fd = open_for_reading(native_path(path).constData(), &found);
    if (kind != nullptr)
        *kind = found;
    if (fd < 0) {
        if (why == nullptr)
            return false;
        *why = file_kind_refusal(found);
        // errno must still hold what open_for_reading left, so no other system call belongs
        // between the two.
        if (why->isEmpty())
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

// why is set only when the result is Failed; the other outcomes explain themselves.
WholeWrite write_whole_file(const QString &path, const QByteArray &bytes, bool fresh,
                            QString &why) {
    const QByteArray partial = native_path(path + QStringLiteral(".partial"));
    OutputFile file;
    switch (file.create_fresh(partial.constData())) {
    case OutputFile::Fresh::Created:
        break;
    case OutputFile::Fresh::Busy:
        return WholeWrite::Busy;
    case OutputFile::Fresh::Failed:
        why = QString::fromStdString(file.error_text());
        return WholeWrite::Failed;
    }
    // The sync comes before the name is given, so the final name is not attached to bytes the disk
    // has yet to receive.
    if (file.write(bytes.constData(), bytes.size()) != bytes.size() || !file.sync()) {
        why = QString::fromStdString(file.error_text());
        file.close();
        (void)std::remove(partial.constData());
        return WholeWrite::Failed;
    }
    // If the name now leads to another file, moving it would publish foreign bytes, and removing
    // it would delete them; so it is left alone.
    if (!file.is_named(partial.constData())) {
        file.close();
        return WholeWrite::PartialReplaced;
    }
    std::string reason;
    WholeWrite result = WholeWrite::Written;
    if (fresh) {
        switch (move_to_fresh_name(partial.constData(), native_path(path).constData(), &reason)) {
        case FreshMove::Moved:
            break;
        case FreshMove::Taken:
            result = WholeWrite::Taken;
            break;
        case FreshMove::Failed:
            result = WholeWrite::Failed;
            break;
        }
    } else if (!replace_file(partial.constData(), native_path(path).constData(), &reason)) {
        result = WholeWrite::Failed;
    }
    file.close();
    // A fresh name that was taken leaves nothing of its own behind.
    if (result == WholeWrite::Taken)
        (void)std::remove(partial.constData());
    if (result == WholeWrite::Failed)
        why = QString::fromStdString(reason);
    return result;
}
