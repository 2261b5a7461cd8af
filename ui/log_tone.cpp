#include "log_tone.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>

namespace {

// How a line is told by a known text: it is that text, it begins with it (a
// text the job adds a number to), or it is that text with its arguments
// (%1, %2, ...) filled in.
enum class Match { Whole, Start, Filled };

struct KnownLine {
    const char *context;
    const char *source;
    Match match;
    LineTone tone;
};

const KnownLine KNOWN_LINES[] = {
    {"DumpThread", "Dump rom error!", Match::Whole, LineTone::Failure},
    {"DumpThread", "Create file error!", Match::Whole, LineTone::Failure},
    {"CompareThread", "Send command error!", Match::Whole, LineTone::Failure},
    {"CompareThread", "Read cartridge error!", Match::Whole, LineTone::Failure},
    {"CompareThread", "Read rom file error!", Match::Whole, LineTone::Failure},
    {"FlashThread", "Send command error!", Match::Whole, LineTone::Failure},
    {"FlashThread", "Read erase status error!", Match::Whole, LineTone::Failure},
    {"FlashThread", "Erase cartridge error!", Match::Whole, LineTone::Failure},
    {"FlashThread", "Erase cartridge timeout!", Match::Whole, LineTone::Failure},
    {"FlashThread", "Read transfer key error!", Match::Whole, LineTone::Failure},
    {"FlashThread", "Read rom file error!", Match::Whole, LineTone::Failure},
    {"FlashThread", "Write cartridge error!", Match::Whole, LineTone::Failure},
    {"FlashThread", "Read cartridge error!", Match::Whole, LineTone::Failure},
    {"FlashThread", "Rom file too large.", Match::Whole, LineTone::Failure},
    {"FlashThread", "Check error: ", Match::Start, LineTone::Failure},
    {"JobRunner", ">Failure!", Match::Whole, LineTone::Failure},
    {"JobRunner", "The device did not answer; the job was abandoned.", Match::Whole,
     LineTone::Failure},
    {"FlashThread",
     "Check error at %1 KB: its sector is erased and programmed again (retry %2 of %3).",
     Match::Filled, LineTone::Warning},
    {"FlashThread",
     "The cartridge read differently twice at %1 KB while it was compared with the image: "
     "nothing was erased or programmed.",
     Match::Filled, LineTone::Warning},
    {"DumpThread",
     "Unstable chunk at %1 KB: in %2 reads, %3 bits read differently; each was decided by a "
     "clear majority (reads of 1 per bit: %4%5).",
     Match::Filled, LineTone::Warning},
    {"DumpThread",
     "Unstable chunk at %1 KB: in %2 reads, %3 bits read neither way by a clear majority (reads "
     "of 1 per bit: %4).",
     Match::Filled, LineTone::Failure},
    {"JobRunner",
     "Repaired, not proven: the second read differed in %1 chunks; each was read %2 times and "
     "each of its bits that read differently (%3 in all) was decided by at least %4 of those "
     "reads. The file holds the decided values; clean the cartridge's edge contacts and dump it "
     "again to prove it.",
     Match::Filled, LineTone::Warning},
    {"JobRunner",
     "Unproven: the cartridge was read once and no catalogued dump's SHA-1 vouches for these "
     "bytes; a second read (--passes 2) would prove them.",
     Match::Whole, LineTone::Warning},
    {"JobRunner", "The dump's report was not written: %1", Match::Filled, LineTone::Warning},
};

// The text with each argument standing for anything, as a whole-line pattern.
QRegularExpression filled_pattern(const QString &text) {
    static const QRegularExpression argument(QStringLiteral("%\\d+"));
    QString pattern;
    int from = 0;
    for (auto it = argument.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        pattern += QRegularExpression::escape(text.mid(from, m.capturedStart() - from)) +
                   QStringLiteral(".*");
        from = m.capturedEnd();
    }
    pattern += QRegularExpression::escape(text.mid(from));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::DotMatchesEverythingOption);
}

bool matches(const QString &line, const KnownLine &known) {
    const QString text = QCoreApplication::translate(known.context, known.source);
    switch (known.match) {
    case Match::Whole:
        return line == text;
    case Match::Start:
        return line.startsWith(text);
    case Match::Filled:
        break;
    }
    // Made once per text: the language is set before the first job.
    static QHash<QString, QRegularExpression> patterns;
    auto it = patterns.find(text);
    if (it == patterns.end())
        it = patterns.insert(text, filled_pattern(text));
    return it->match(line).hasMatch();
}

} // namespace

LineTone line_tone(const QString &line) {
    for (const KnownLine &known : KNOWN_LINES)
        if (matches(line, known))
            return known.tone;
    // A failure line the table does not list yet still speaks this way.
    if (line.endsWith(QLatin1String("error!")))
        return LineTone::Failure;
    return LineTone::Plain;
}

LineTone line_tone(const QString &line, const JobResult &result) {
    if (result.succeeded() || line.isEmpty())
        return line_tone(line);
    const bool closing = line == QCoreApplication::translate("JobRunner", ">Failure!");
    // A Stop the user asked for, and a compare that found what it looked
    // for (the cartridge differs), are no failures of the program.
    const bool expected =
        result.outcome == JobOutcome::Stopped || result.outcome == JobOutcome::Different;
    if ((closing || line == result.cause) && expected)
        return LineTone::Warning;
    if (closing || line == result.cause)
        return LineTone::Failure;
    return line_tone(line);
}

QColor tone_colour(LineTone tone) {
    switch (tone) {
    case LineTone::Warning:
        return QColor(0xFF, 0xE5, 0x00); // the log's own highlight
    case LineTone::Failure:
        return QColor(0x80, 0x00, 0x00); // dark enough to read on the blue
    case LineTone::Plain:
        break;
    }
    return QColor();
}
