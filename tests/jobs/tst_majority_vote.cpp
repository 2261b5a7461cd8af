// The bit-by-bit decision over an unstable chunk's reads: which bits a clear
// majority decides, what the chunk then holds, and that the thresholds keep
// the promises made for a bit that reads at random and one that is only weak.
#include "majority_vote.h"

#include <QtTest>

#include <cmath>
#include <vector>

namespace {

// The probability that at least k of MAJORITY_READS reads of a bit that
// flips with probability p on each read come out flipped.
double at_least(double p, int k) {
    double sum = 0;
    for (int flips = k; flips <= MAJORITY_READS; ++flips) {
        double ways = 1;
        for (int i = 0; i < flips; ++i)
            ways = ways * double(MAJORITY_READS - i) / double(i + 1);
        sum += ways * std::pow(p, flips) * std::pow(1 - p, MAJORITY_READS - flips);
    }
    return sum;
}

} // namespace

class TestMajorityVote : public QObject {
    Q_OBJECT
private slots:
    void thresholds();
    void decides_data();
    void decides();
    void lists_are_bounded();
};

// A bit reading at random gets a clear majority of either value (and so a
// value the dump would keep) in fewer than 1 case of 1,000; a bit that flips
// on fewer than one read in 20 misses its true value in fewer than 1 of 100.
void TestMajorityVote::thresholds() {
    // Either value's majority, for a bit reading at random.
    const double random_decided = 2 * at_least(0.5, MAJORITY);
    QVERIFY2(random_decided < 1e-3, qPrintable(QString::number(random_decided)));
    // Fewer than MAJORITY reads of the true value, for a bit flipping on one read in 20.
    const double weak_missed = at_least(0.05, MAJORITY_READS - MAJORITY + 1);
    QVERIFY2(weak_missed < 1e-2, qPrintable(QString::number(weak_missed)));
    // And a wrong majority for it practically never.
    QVERIFY(at_least(0.05, MAJORITY) < 1e-20);
}

void TestMajorityVote::decides_data() {
    QTest::addColumn<int>("ones");     // reads of bit 3 of byte 5 that give 1 (the rest give 0)
    QTest::addColumn<int>("value");    // what the vote decides, -1 none
    QTest::addColumn<int>("expected"); // byte 5 of the decided chunk
    const int n = MAJORITY_READS;
    QTest::newRow("all but one read 1") << n - 1 << 1 << 0x08;
    QTest::newRow("a bare majority of 1") << MAJORITY << 1 << 0x08;
    QTest::newRow("one short of a majority") << MAJORITY - 1 << -1 << -1;
    QTest::newRow("half and half") << n / 2 << -1 << -1;
    QTest::newRow("a bare majority of 0") << n - MAJORITY << 0 << 0x00;
    QTest::newRow("one read of 1") << 1 << 0 << 0x00;
}

// Bit 3 of byte 5 of a 16-byte chunk at 0x60000 reads 1 in `ones` of the
// reads; the first read gives 1 when any does, so an undecided bit keeps it.
// Every other byte reads the same each time and is left as it is.
void TestMajorityVote::decides() {
    QFETCH(int, ones);
    QFETCH(int, value);
    QFETCH(int, expected);
    std::vector<std::vector<uint8_t>> reads(MAJORITY_READS, std::vector<uint8_t>(16, 0xA0));
    for (auto &r : reads)
        r[5] = 0x00;
    for (int i = 0; i < ones; ++i)
        reads[size_t(i)][5] = 0x08;
    std::vector<const uint8_t *> views;
    for (const auto &r : reads)
        views.push_back(r.data());
    std::vector<uint8_t> decided(16, 0);
    const UnstableChunk u = decide_by_majority(views, 16, 0x60000, decided.data());
    QCOMPARE(u.offset, qint64(0x60000));
    QCOMPARE(u.reads, MAJORITY_READS);
    QCOMPARE(u.bits, 1);
    QCOMPARE(u.votes.size(), 1);
    QCOMPARE(u.votes[0].offset, qint64(0x60005));
    QCOMPARE(u.votes[0].bit, 3);
    QCOMPARE(u.votes[0].ones, ones);
    QCOMPARE(u.votes[0].value, value);
    QCOMPARE(u.agreed, value >= 0);
    QCOMPARE(u.undecided, value >= 0 ? 0 : 1);
    QCOMPARE(u.first_bits, (QVector<QPair<qint64, int>>{{0x60005, 3}}));
    for (int i = 0; i < 16; ++i)
        if (i != 5)
            QCOMPARE(int(decided[size_t(i)]), 0xA0);
    QCOMPARE(int(decided[5]), expected >= 0 ? expected : 0x08);
}

// A chunk whose every bit flickers is counted whole, its votes listed up to
// the bound and its first bits named up to theirs.
void TestMajorityVote::lists_are_bounded() {
    const int length = 4096;
    std::vector<std::vector<uint8_t>> reads(MAJORITY_READS, std::vector<uint8_t>(length, 0x00));
    reads[0].assign(length, 0xFF); // one read of 1 for every bit: all decided 0
    std::vector<const uint8_t *> views;
    for (const auto &r : reads)
        views.push_back(r.data());
    std::vector<uint8_t> decided(length);
    const UnstableChunk u = decide_by_majority(views, length, 0, decided.data());
    QCOMPARE(u.bits, length * 8);
    QCOMPARE(u.votes.size(), MAX_LISTED_BITS);
    QCOMPARE(u.first_bits.size(), NAMED_BITS);
    QVERIFY(u.agreed);
    QCOMPARE(decided, std::vector<uint8_t>(length, 0x00));
}

QTEST_GUILESS_MAIN(TestMajorityVote)
#include "tst_majority_vote.moc"
