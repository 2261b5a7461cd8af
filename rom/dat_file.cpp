/*
 * Turns the bytes of a DAT file into catalogue entries, or into one error that names a line. The
 * first visible character picks the reader: "<" means XML, and other input goes to the tokenizer
 * and block parser for the text format. Both readers only collect each rom's fields as raw bytes,
 * with the line they came from. make_entry then checks and converts them the same way for both
 * formats. Results gather in local lists and reach the caller only when the whole file has passed.
 */
#include "dat_file.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <cctype>
#include <utility>

namespace {

// No cartridge is larger; a DAT row above it is a mistake, not a ROM.
constexpr qint64 MAX_ROM_SIZE = qint64{64} * 1024 * 1024;
// Blocks nest two deep in a real DAT (game, rom); far deeper is garbage, and
// must not run the parser out of stack.
constexpr int MAX_NESTING = 16;

// A DAT names its lines; every error says which one.
struct DatError {
    // Stays 0 until a failure or make_entry sets it. Lines count from 1.
    int line = 0;
    // Doubles as the error flag: while it is empty, nothing has gone wrong. The text parser tests
    // it after each token it reads.
    QString why;
};

// The fields of one rom as the DAT spells them, before they are checked.
struct RawRom {
    // Where the rom began, so a bad value found after reading can still be reported with its line.
    int line = 0;
    QByteArray game, name, size, crc, md5, sha1, serial;
};

// The length must match exactly: for 8 digits "0012abCD" passes, while "12abCD" without its
// leading zeros does not. Either letter case is accepted.
bool is_hex(const QByteArray &text, int digits) {
    if (text.size() != digits)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// out is written even when the result is false, so callers use it only after a true result.
bool utf8_text(const QByteArray &bytes, QString &out) {
    QTextCodec::ConverterState state;
    out = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0;
}

// The errors are shown to the user in their language, in the context of the
// catalogue the DAT is loaded into; the DAT's own words quoted in them stay
// as they are.

// Checks one rom and turns it into an entry.
bool make_entry(const RawRom &raw, const QString &source, CatalogueEntry &e, DatError &err) {
    // Set before the checks so that each failure below carries the rom's line. It is also set on
    // success, where nobody reads it.
    err.line = raw.line;
    const auto fail = [&err](const QString &why) {
        err.why = why;
        return false;
    };
    QString game, name;
    if (!utf8_text(raw.game, game) || !utf8_text(raw.name, name))
        return fail(QCoreApplication::translate("Catalogue", "a name is not UTF-8 text"));
    bool ok = false;
    // Reads decimal digits, and ok turns false on anything else, such as "8M" or an empty field.
    // The message below quotes at most 24 bytes of it, to keep a garbage value from flooding the
    // text.
    const qint64 size = raw.size.toLongLong(&ok);
    if (!ok || size <= 0)
        return fail(QCoreApplication::translate("Catalogue", "size '%1' is not a positive number")
                        .arg(QString::fromLatin1(raw.size.left(24))));
    // Exactly 64 MiB, 67108864 bytes, still passes.
    if (size > MAX_ROM_SIZE)
        return fail(QCoreApplication::translate("Catalogue",
                                                "size %1 is larger than any cartridge (64 MiB)")
                        .arg(size));
    if (!raw.crc.isEmpty() && !is_hex(raw.crc, 8))
        return fail(QCoreApplication::translate("Catalogue", "crc must be 8 hex digits"));
    if (!raw.md5.isEmpty() && !is_hex(raw.md5, 32))
        return fail(QCoreApplication::translate("Catalogue", "md5 must be 32 hex digits"));
    if (!raw.sha1.isEmpty() && !is_hex(raw.sha1, 40))
        return fail(QCoreApplication::translate("Catalogue", "sha1 must be 40 hex digits"));
    // At least one of the two is needed because Catalogue::find matches on nothing else; an md5
    // alone would give an entry that can't be found.
    if (raw.crc.isEmpty() && raw.sha1.isEmpty())
        return fail(QCoreApplication::translate("Catalogue", "the rom lists neither sha1 nor crc"));
    // The game's name is preferred for display, and the rom's own name fills in when the game has
    // none.
    e.name = game.isEmpty() ? name : game;
    e.size = size;
    // An absent crc converts to 0, which is also a possible CRC-32, so this flag tells the two
    // apart.
    e.has_crc32 = !raw.crc.isEmpty();
    e.crc32 = raw.crc.toUInt(nullptr, 16);
    e.sha1 = QByteArray::fromHex(raw.sha1);
    e.md5 = QByteArray::fromHex(raw.md5);
    // The rom's file name tells the order its hashes are over.
    e.order =
        name.endsWith(QLatin1String(".v64"), Qt::CaseInsensitive) ? ByteOrder::V64 : ByteOrder::Z64;
    // A serial of another length can't equal a four-character header code. It is dropped without
    // an error and the entry keeps an empty serial.
    if (raw.serial.size() == 4)
        e.serial = QString::fromLatin1(raw.serial);
    e.source = source;
    return true;
}

// ---- clrmamepro text: word ( key value ... sub ( ... ) ) ----

class Tokens {
public:
    // Holds a reference, not a copy, so the text must outlive this object.
    explicit Tokens(const QByteArray &text) : text_(text) {}
    enum Kind { End, Open, Close, Word };
    // The next token; a quoted string is a Word without its quotes.
    Kind next(QByteArray &word, DatError &err) {
        skip_space();
        // Taken after the spaces are skipped and before the token is read, so errors point at the
        // token itself and not at the blank lines before it.
        line_at_token_ = line_;
        if (at_ >= text_.size())
            return End;
        const char c = text_[at_];
        if (c == '(' || c == ')') {
            ++at_;
            return c == '(' ? Open : Close;
        }
        if (c == '"')
            return quoted(word, err);
        const int start = at_;
        // A parenthesis ends a word even without a space: "game(" gives the Word "game" and then
        // Open. A quote inside a word that has already begun is an ordinary character.
        while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_])) &&
               text_[at_] != '(' && text_[at_] != ')')
            ++at_;
        word = text_.mid(start, at_ - start);
        return Word;
    }
    int line() const { return line_at_token_; }

private:
    void skip_space() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
            if (text_[at_] == '\n')
                ++line_;
            ++at_;
        }
    }
    // Text ends at the next quote on the same line, with no escape sequences, and "" gives an
    // empty Word. Stopping at a line break makes a forgotten quote an error on its own line
    // instead of swallowing what follows.
    Kind quoted(QByteArray &word, DatError &err) {
        const int start = ++at_;
        while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\n')
            ++at_;
        if (at_ >= text_.size() || text_[at_] != '"') {
            err = {line_at_token_,
                   QCoreApplication::translate("Catalogue", "a quoted text is not closed")};
            // End is returned here as well as at the real end of the text, so callers must look at
            // err.why before they trust an End.
            word.clear();
            return End;
        }
        word = text_.mid(start, at_ - start);
        ++at_;
        return Word;
    }

    const QByteArray &text_;
    int at_ = 0;
    int line_ = 1;
    int line_at_token_ = 1;
};

class ClrmameproParser {
public:
    explicit ClrmameproParser(const QByteArray &text) : tokens_(text) {}

    // Reads top-level blocks until the text ends. err must come in empty, since a filled why
    // counts as a failure. On false, roms may already hold some of the roms.
    bool parse(QVector<RawRom> &roms, DatError &err) {
        QByteArray word;
        for (;;) {
            const Tokens::Kind k = tokens_.next(word, err);
            if (!err.why.isEmpty())
                return false;
            if (k == Tokens::End)
                return true;
            if (k != Tokens::Word || !expect_open(err))
                return fail_if_empty(
                    err, QCoreApplication::translate("Catalogue",
                                                     "expected a block such as game ( ... )"));
            // Other blocks, such as a header, are still parsed for balanced parentheses, but as
            // kind 0, so their contents are dropped.
            const bool game = word == "game" || word == "machine";
            if (!block(game ? 1 : 0, roms, err, 1))
                return false;
        }
    }

private:
    // Keeps the first error: if the tokenizer has already reported an unclosed quote, that more
    // exact message and line survive. Returns false so that callers can return it directly.
    bool fail_if_empty(DatError &err, const QString &why) const {
        if (err.why.isEmpty())
            err = {tokens_.line(), why};
        return false;
    }
    bool expect_open(DatError &err) {
        QByteArray word;
        return tokens_.next(word, err) == Tokens::Open;
    }
    // The inside of a block, after its "(": pairs of key and value, or key
    // and a nested block. kind: 0 other, 1 game, 2 rom.
    bool block(int kind, QVector<RawRom> &roms, DatError &err, int depth) {
        // Must be read before the next token moves the line on. It serves both the rom's line and
        // the message about a block left open.
        const int opened = tokens_.line();
        if (depth > MAX_NESTING)
            return fail_if_empty(err,
                                 QCoreApplication::translate("Catalogue", "blocks nest too deep"));
        // Starts each game afresh, so that a game without a name or serial doesn't inherit the
        // previous one's.
        if (kind == 1)
            game_ = RawRom{};
        RawRom rom;
        rom.line = opened;
        QByteArray key;
        for (;;) {
            const Tokens::Kind k = tokens_.next(key, err);
            if (!err.why.isEmpty())
                return false;
            if (k == Tokens::End)
                return fail_if_empty(
                    err, QCoreApplication::translate("Catalogue",
                                                     "the block opened on line %1 is not closed "
                                                     "(the file ends inside it)")
                             .arg(opened));
            if (k == Tokens::Close)
                break;
            if (k == Tokens::Open)
                return fail_if_empty(
                    err, QCoreApplication::translate("Catalogue", "a block has no name"));
            if (!member(kind, key, rom, roms, err, depth))
                return false;
        }
        // The rom is completed at its closing parenthesis, with the game fields read up to then.
        // Its own serial wins over the game's.
        if (kind == 2) {
            rom.game = game_.name;
            if (rom.serial.isEmpty())
                rom.serial = game_.serial;
            roms.append(rom);
        }
        return true;
    }
    // A key's value: a word, or a nested block.
    bool member(int kind, const QByteArray &key, RawRom &rom, QVector<RawRom> &roms, DatError &err,
                int depth) {
        QByteArray value;
        const Tokens::Kind v = tokens_.next(value, err);
        if (!err.why.isEmpty())
            return false;
        // Only a rom directly inside a game becomes kind 2. One nested anywhere else is parsed as
        // kind 0 and leaves no entry. block and member call each other, and the depth passed on
        // here is what MAX_NESTING limits.
        if (v == Tokens::Open)
            return block(kind == 1 && key == "rom" ? 2 : 0, roms, err, depth + 1);
        if (v != Tokens::Word)
            return fail_if_empty(err, QCoreApplication::translate("Catalogue", "'%1' has no value")
                                          .arg(QString::fromUtf8(key.left(40))));
        assign(kind, key, value, rom);
        return true;
    }
    // Unknown keys are ignored, so extra fields in a DAT do no harm, and a key given twice keeps
    // its last value.
    void assign(int kind, const QByteArray &key, const QByteArray &value, RawRom &rom) {
        if (kind == 1) {
            if (key == "name")
                game_.name = value;
            else if (key == "serial")
                game_.serial = value;
            return;
        }
        if (kind != 2)
            return;
        // Pairs each key with the member it fills, so another rom field needs only a row here and
        // a member in RawRom.
        static const std::pair<const char *, QByteArray RawRom::*> fields[] = {
            {"name", &RawRom::name}, {"size", &RawRom::size}, {"crc", &RawRom::crc},
            {"md5", &RawRom::md5},   {"sha1", &RawRom::sha1}, {"serial", &RawRom::serial},
        };
        for (const auto &f : fields)
            if (key == f.first)
                rom.*f.second = value;
    }

    Tokens tokens_;
    RawRom game_;
};

// ---- Logiqx XML ----

// The reader finds bad UTF-8 only some way past it; this names its line. An
// XML file that declares another encoding is left to the reader.
bool xml_utf8_lines(const QByteArray &bytes, DatError &err) {
    const QByteArray first = bytes.left(bytes.indexOf('\n')).toLower();
    if (first.contains("encoding=") && !first.contains("utf-8"))
        return true;
    int line = 1;
    QString text;
    // Splitting before decoding is sound because a line feed byte never occurs inside a multi-byte
    // UTF-8 character.
    for (const QByteArray &l : bytes.split('\n')) {
        if (!utf8_text(l, text)) {
            err = {line, QCoreApplication::translate("Catalogue", "the line is not UTF-8 text")};
            return false;
        }
        ++line;
    }
    return true;
}

// Walks the start tags in file order and remembers the latest game, whose name goes to each rom
// that follows. An attribute that is missing comes out empty, to be judged later by make_entry.
bool parse_xml(const QByteArray &bytes, QVector<RawRom> &roms, DatError &err) {
    if (!xml_utf8_lines(bytes, err))
        return false;
    QXmlStreamReader xml(bytes);
    RawRom game;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("game") || xml.name() == QLatin1String("machine")) {
            game = RawRom{};
            game.name = a.value(QLatin1String("name")).toUtf8();
        } else if (xml.name() == QLatin1String("rom")) {
            RawRom rom;
            rom.line = int(xml.lineNumber());
            rom.game = game.name;
            rom.name = a.value(QLatin1String("name")).toUtf8();
            rom.size = a.value(QLatin1String("size")).toLatin1();
            rom.crc = a.value(QLatin1String("crc")).toLatin1();
            rom.md5 = a.value(QLatin1String("md5")).toLatin1();
            rom.sha1 = a.value(QLatin1String("sha1")).toLatin1();
            rom.serial = a.value(QLatin1String("serial")).toLatin1();
            roms.append(rom);
        }
    }
    // The loop also ends on a malformed document, so this check tells that from a normal end. Roms
    // gathered before the error are left in the list, and parse_dat discards them.
    if (xml.hasError()) {
        err = {int(xml.lineNumber()), xml.errorString()};
        return false;
    }
    return true;
}

// Empty or all-blank input gives false. The text parser then finds no blocks, and parse_dat
// reports that there are no rom entries.
bool looks_like_xml(const QByteArray &bytes) {
    for (char c : bytes) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            return c == '<';
    }
    return false;
}

} // namespace

bool parse_dat(const QByteArray &bytes, const QString &source, QVector<CatalogueEntry> &out,
               QString &error) {
    QVector<RawRom> roms;
    DatError err;
    bool ok = false;
    if (looks_like_xml(bytes)) {
        ok = parse_xml(bytes, roms, err);
    } else {
        ClrmameproParser parser(bytes);
        ok = parser.parse(roms, err);
    }
    if (ok && roms.isEmpty()) {
        err = {1, QCoreApplication::translate("Catalogue", "no rom entries found")};
        ok = false;
    }
    QVector<CatalogueEntry> entries;
    // Stops at the first bad rom, with err describing it. The half-filled entry still joins the
    // local list, which is thrown away on failure.
    for (int i = 0; ok && i < roms.size(); ++i) {
        CatalogueEntry e;
        ok = make_entry(roms[i], source, e, err);
        entries.append(e);
    }
    if (!ok) {
        // The line goes in first: a percent sign in why, perhaps quoted from the DAT, is then not
        // taken for a place marker.
        error = QStringLiteral("%1: %2").arg(err.line).arg(err.why);
        return false;
    }
    // Appends, so entries the caller already had in out stay.
    out += entries;
    return true;
}
