// The DAT reader, both formats (parse_dat picks Logiqx XML when the first
// non-blank byte is '<', the clrmamepro text format otherwise), and the
// catalogue built from what it accepts.
#include "fuzz_check.h"

#include "catalogue.h"
#include "dat_file.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString source = QStringLiteral("fuzz.dat");
    CatalogueEntry before;
    before.name = QStringLiteral("already there");
    QVector<CatalogueEntry> out{before};
    QString error;
    const bool ok = parse_dat(bytes, source, out, error);
    if (!ok) {
        // Nothing added, and the error names a line of the file.
        FUZZ_CHECK(out.size() == 1 && out[0].name == before.name);
        static const QRegularExpression line_then_why(QStringLiteral("^[1-9][0-9]*: \\S"));
        FUZZ_CHECK(line_then_why.match(error).hasMatch());
        const int line = error.section(QLatin1Char(':'), 0, 0).toInt();
        // XML counts a lone CR as a line break as well.
        FUZZ_CHECK(line <= bytes.count('\n') + bytes.count('\r') + 1);
        return 0;
    }
    FUZZ_CHECK(out.size() > 1);
    Catalogue catalogue;
    for (int i = 1; i < out.size(); ++i) {
        const CatalogueEntry &e = out[i];
        FUZZ_CHECK(e.source == source);
        FUZZ_CHECK(e.size > 0 && e.size <= qint64{64} * 1024 * 1024);
        FUZZ_CHECK(e.sha1.isEmpty() || e.sha1.size() == 20);
        FUZZ_CHECK(e.md5.isEmpty() || e.md5.size() == 16);
        FUZZ_CHECK(!e.sha1.isEmpty() || e.has_crc32);
        FUZZ_CHECK(e.order == ByteOrder::Z64 || e.order == ByteOrder::V64);
        catalogue.add(e);
    }
    FUZZ_CHECK(catalogue.size() == out.size() - 1);
    // Every accepted entry is found again by the digests it lists.
    for (int i = 1; i < out.size(); ++i) {
        const CatalogueEntry &e = out[i];
        // A real image has both orders' SHA-1s; the one not listed is filler.
        const QByteArray filler(20, '\xEE');
        ImageDigests d;
        d.size = e.size;
        d.z64.sha1 = d.v64.sha1 = filler;
        OrderDigests &listed = e.order == ByteOrder::V64 ? d.v64 : d.z64;
        if (!e.sha1.isEmpty())
            listed.sha1 = e.sha1;
        listed.crc32 = e.crc32;
        const CatalogueMatch m = catalogue.find(d);
        FUZZ_CHECK(m.found() && m.entry.size == e.size && m.order == m.entry.order);
        const OrderDigests &matched = m.order == ByteOrder::V64 ? d.v64 : d.z64;
        if (m.kind == MatchKind::Sha1) {
            FUZZ_CHECK(m.entry.sha1 == matched.sha1);
            if (!e.sha1.isEmpty()) // another entry may list the same bytes, in the same order
                FUZZ_CHECK(m.order == e.order);
        } else {
            // Only an entry without a SHA-1 is taken on its CRC-32 (maybe
            // another one than e, whose CRC-32 the other order's digest hits).
            FUZZ_CHECK(e.sha1.isEmpty());
            FUZZ_CHECK(m.entry.sha1.isEmpty() && m.entry.has_crc32 &&
                       m.entry.crc32 == matched.crc32);
        }
        if (!e.serial.isEmpty())
            FUZZ_CHECK(!catalogue.by_code(e.serial).isEmpty());
    }
    return 0;
}
