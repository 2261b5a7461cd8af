// Which sectors a flash erases and programs, from the chip's geometry, the
// image's size and what the comparison found (no device).
#include "write_plan.h"

#include "device.h"

#include <QtTest>

namespace {

// Feeds hand-worked tables to the planning functions and compares what comes back. Rows name
// slices and units by index; flags() turns those lists into the bit vectors the planner takes, and
// set_indices() turns its answers back into lists. The whole-image plan, the chip's capacity, the
// work of one chunk and its program runs are tested separately, so chunk() fills in a plan by hand
// instead of taking it from plan_writes(). Rows share no state.
constexpr qint64 KB = 1024;

// A chip_size of 0 means the size is unknown, which matters to the chip_fit rows alone.
FlashPlan chip(bool sector_mode, qint64 sector_size, qint64 chip_size = 0) {
    FlashPlan plan{};
    plan.sector_mode = sector_mode;
    plan.sector_size = sector_size;
    plan.chip_size = chip_size;
    return plan;
}

// Flags of count entries, set at the given indices.
std::vector<bool> flags(const QVector<int> &set, qint64 count) {
    // Parentheses matter: braces would be taken as a list of bool elements, not as a length and a
    // value.
    std::vector<bool> out(size_t(count), false);
    // Indices must be below count, as nothing checks them. {1, 5} with count 8 sets the second and
    // sixth flags.
    for (const int i : set)
        out[size_t(i)] = true;
    return out;
}

// The result is ascending without duplicates, so expected lists must be written that way too.
QVector<int> set_indices(const std::vector<bool> &bits) {
    QVector<int> out;
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i])
            out << int(i);
    }
    return out;
}

} // namespace

// Qt Test pairs each test slot with the slot of the same name plus _data, so the two must be
// renamed together.
class WritePlanTest : public QObject {
    Q_OBJECT
private slots:
    void plan_data();
    void plan();
    void chip_fit_data();
    void chip_fit();
    void chunk_data();
    void chunk();
    void runs_data();
    void runs();
};

void WritePlanTest::plan_data() {
    QTest::addColumn<bool>("sector_mode");
    QTest::addColumn<qint64>("sector");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QVector<int>>("differing"); // slices the comparison found different
    QTest::addColumn<qint64>("unit");
    QTest::addColumn<int>("units_total");
    QTest::addColumn<QVector<int>>("dirty");
    // Sum of the dirty units' sizes, with the last unit cut off at the image's end.
    QTest::addColumn<qint64>("bytes"); // the progress total

    // A cell must have exactly its column's type, hence this typed empty list and the qint64(0)
    // cells.
    const QVector<int> none;
    const QVector<int> all8{0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("64 KB sectors, two differ")
        << true << 64 * KB << 512 * KB << false << QVector<int>{1, 5} << 64 * KB << 8
        << QVector<int>{1, 5} << 128 * KB;
    QTest::newRow("64 KB sectors, none differ")
        << true << 64 * KB << 512 * KB << false << none << 64 * KB << 8 << none << qint64(0);
    QTest::newRow("64 KB sectors, all differ")
        << true << 64 * KB << 512 * KB << false << all8 << 64 * KB << 8 << all8 << 512 * KB;
    QTest::newRow("8 KB sectors, scattered")
        << true << 8 * KB << 256 * KB << false << QVector<int>{0, 17, 31} << 8 * KB << 32
        << QVector<int>{0, 17, 31} << 24 * KB;
    // A sector larger than a chunk is compared chunk by chunk: a difference
    // in either half marks the whole sector.
    QTest::newRow("256 KB sectors, second half of one differs")
        << true << 256 * KB << 1024 * KB << false << QVector<int>{3} << 256 * KB << 4
        << QVector<int>{1} << 256 * KB;
    // 640 KB is two whole sectors and 128 KB. Slice 4 starts at 512 KB, so it falls in sector 2,
    // of which only 128 KB is image.
    QTest::newRow("256 KB sectors, image ends in the first half of its last")
        << true << 256 * KB << 640 * KB << false << QVector<int>{4} << 256 * KB << 3
        << QVector<int>{2} << 128 * KB;
    QTest::newRow("64 KB sectors, image ends inside its last, which differs")
        << true << 64 * KB << 3 * 64 * KB + 1000 << false << QVector<int>{3} << 64 * KB << 4
        << QVector<int>{3} << qint64(1000);
    // Still sector mode, so only the differing chunk is rewritten, unlike the chip erase rows.
    QTest::newRow("sector chip of unknown sector size counts chunks")
        << true << qint64(0) << 256 * KB << false << QVector<int>{1} << 128 * KB << 2
        << QVector<int>{1} << 128 * KB;
    // One difference anywhere erases the whole chip: all of the image goes back.
    QTest::newRow("chip erase, one chunk differs")
        << false << qint64(0) << 512 * KB << false << QVector<int>{2} << 128 * KB << 4
        << QVector<int>{0, 1, 2, 3} << 512 * KB;
    QTest::newRow("chip erase, none differ")
        << false << qint64(0) << 512 * KB << false << none << 128 * KB << 4 << none << qint64(0);
    // Slice 2 holds only 10 bytes, yet its difference brings back both full chunks before it.
    QTest::newRow("chip erase, image ends inside a chunk")
        << false << qint64(0) << 256 * KB + 10 << false << QVector<int>{2} << 128 * KB << 3
        << QVector<int>{0, 1, 2} << 256 * KB + 10;
    // No slice is flagged as different, yet a full write marks all eight units.
    QTest::newRow("full, sector chip that holds the image")
        << true << 64 * KB << 512 * KB << true << none << 64 * KB << 8 << all8 << 512 * KB;
    QTest::newRow("full, chip erase, partial last chunk")
        << false << qint64(0) << 300 * KB << true << none << 128 * KB << 3 << QVector<int>{0, 1, 2}
        << 300 * KB;
}

void WritePlanTest::plan() {
    QFETCH(bool, sector_mode);
    QFETCH(qint64, sector);
    QFETCH(qint64, size);
    QFETCH(bool, full);
    QFETCH(QVector<int>, differing);
    QFETCH(qint64, unit);
    QFETCH(int, units_total);
    QFETCH(QVector<int>, dirty);
    QFETCH(qint64, bytes);

    const FlashPlan geometry = chip(sector_mode, sector);
    const qint64 slice = slice_size(geometry);
    // The slice count rounds up so that a partial last slice has its flag: 640 KB in 128 KB slices
    // gives 5.
    const WritePlan writes =
        plan_writes(geometry, size, full ? FlashWrite::Full : FlashWrite::Changed,
                    flags(differing, (size + slice - 1) / slice));
    QCOMPARE(writes.unit, unit);
    QCOMPARE(writes.units_total(), units_total);
    QCOMPARE(set_indices(writes.dirty), dirty);
    QCOMPARE(writes.changed, dirty.size());
    QCOMPARE(writes.skipped(), units_total - dirty.size());
    QCOMPARE(writes.bytes, bytes);
}

void WritePlanTest::chip_fit_data() {
    QTest::addColumn<qint64>("chip_size");
    QTest::addColumn<qint64>("image_size");
    // The enum travels as int, which Qt's meta-type system already knows.
    QTest::addColumn<int>("fit");
    QTest::newRow("as large as the chip") << 4096 * KB << 4096 * KB << int(ChipFit::Fits);
    QTest::newRow("a byte larger than the chip")
        << 4096 * KB << 4096 * KB + 1 << int(ChipFit::TooLarge);
    QTest::newRow("chip size not told") << qint64(0) << 64 * 1024 * KB << int(ChipFit::Unknown);
}

void WritePlanTest::chip_fit() {
    QFETCH(qint64, chip_size);
    QFETCH(qint64, image_size);
    QFETCH(int, fit);
    // The leading :: reaches the free function, which this slot's own name hides.
    QCOMPARE(int(::chip_fit(chip(true, 128 * KB, chip_size), image_size)), fit);
}

void WritePlanTest::chunk_data() {
    QTest::addColumn<qint64>("sector"); // 0: a chip erased whole
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QVector<int>>("dirty_units");
    QTest::addColumn<qint64>("offset");
    // Counted from the chunk's start, not the image's.
    QTest::addColumn<QVector<int>>("slices");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("units_ended");
    QTest::addColumn<QVector<qint64>>("erases"); // offsets from CART_BASE

    // The chunk covers units 0 and 1. Unit 2 is dirty too, but begins at 128 KB, in the next
    // chunk.
    QTest::newRow("64 KB sectors, second half of a chunk")
        << 64 * KB << 512 * KB << QVector<int>{1, 2} << qint64(0) << QVector<int>{1} << 64 * KB << 1
        << QVector<qint64>{64 * KB};
    QTest::newRow("64 KB sectors, first half of the next")
        << 64 * KB << 512 * KB << QVector<int>{1, 2} << 128 * KB << QVector<int>{0} << 64 * KB << 1
        << QVector<qint64>{128 * KB};
    // Unit 3 begins at 192 KB and holds 1000 bytes; reaching the image's end completes it.
    QTest::newRow("64 KB sectors, image's last bytes")
        << 64 * KB << 3 * 64 * KB + 1000 << QVector<int>{3} << 128 * KB << QVector<int>{1}
        << qint64(1000) << 1 << QVector<qint64>{192 * KB};
    // The erase goes with the chunk that begins the sector; the sector is
    // written once its second chunk is.
    QTest::newRow("256 KB sector, its first chunk")
        << 256 * KB << 1024 * KB << QVector<int>{1} << 256 * KB << QVector<int>{0} << 128 * KB << 0
        << QVector<qint64>{256 * KB};
    // 384 KB lies inside the sector begun at 256 KB. Erasing again here would wipe the half
    // already programmed.
    QTest::newRow("256 KB sector, its second chunk")
        << 256 * KB << 1024 * KB << QVector<int>{1} << 384 * KB << QVector<int>{0} << 128 * KB << 1
        << QVector<qint64>{};
    QTest::newRow("256 KB sectors, a clean one")
        << 256 * KB << 1024 * KB << QVector<int>{1} << qint64(0) << QVector<int>{} << qint64(0) << 0
        << QVector<qint64>{};
    // 300 KB less 256 KB leaves 44 KB. No sector address is listed, because the chip is erased as
    // a whole.
    QTest::newRow("chip erase, partial last chunk")
        << qint64(0) << 300 * KB << QVector<int>{0, 1, 2} << 256 * KB << QVector<int>{0} << 44 * KB
        << 1 << QVector<qint64>{};
}

void WritePlanTest::chunk() {
    QFETCH(qint64, sector);
    QFETCH(qint64, size);
    QFETCH(QVector<int>, dirty_units);
    QFETCH(qint64, offset);
    QFETCH(QVector<int>, slices);
    QFETCH(qint64, bytes);
    QFETCH(int, units_ended);
    QFETCH(QVector<qint64>, erases);

    // A sector of 0 selects chip erase here, whereas plan() passes the mode separately.
    const FlashPlan geometry = chip(sector > 0, sector);
    WritePlan writes;
    writes.unit = unit_size(geometry);
    writes.dirty = flags(dirty_units, (size + writes.unit - 1) / writes.unit);
    const ChunkWrite chunk = chunk_write(geometry, writes, offset, size);
    // The flags cover a full chunk even where the image ends inside it.
    QCOMPARE(chunk.slices.size(), size_t(CHUNK_SIZE / slice_size(geometry)));
    QCOMPARE(set_indices(chunk.slices), slices);
    QCOMPARE(chunk.any(), !slices.isEmpty());
    QCOMPARE(chunk.bytes, bytes);
    QCOMPARE(chunk.units_ended, units_ended);
    QVector<qint64> erased;
    // The erases are derived from the slices just computed, and come as absolute addresses.
    for (const uint32_t address : chunk_erases(geometry, offset, chunk.slices))
        erased << qint64(address - CART_BASE);
    QCOMPARE(erased, erases);
}

void WritePlanTest::runs_data() {
    QTest::addColumn<int>("count"); // slices per chunk
    QTest::addColumn<QVector<int>>("slices");
    QTest::addColumn<QVector<int>>("runs"); // start and length pairs, in bytes

    QTest::newRow("none") << 16 << QVector<int>{} << QVector<int>{};
    QTest::newRow("whole chunk") << 1 << QVector<int>{0} << QVector<int>{0, int(128 * KB)};
    // Slices 0 and 1 touch, so they merge into 16 KB at 0. Slice 3 starts at 24 KB; slice 15
    // starts at 120 KB and its run must be closed by the chunk's end.
    QTest::newRow("two runs of 8 KB slices")
        << 16 << QVector<int>{0, 1, 3, 15}
        << QVector<int>{0, int(16 * KB), int(24 * KB), int(8 * KB), int(120 * KB), int(8 * KB)};
}

void WritePlanTest::runs() {
    QFETCH(int, count);
    QFETCH(QVector<int>, slices);
    QFETCH(QVector<int>, runs);
    QVector<int> got;
    // Only flags are passed, so the slice size follows from their number: 16 flags mean 8 KB each.
    for (const ProgramRun &run : program_runs(flags(slices, count)))
        got << run.at << run.count;
    QCOMPARE(got, runs);
}

// No application object is created, so tests here must not rely on an event loop.
QTEST_APPLESS_MAIN(WritePlanTest)
#include "tst_write_plan.moc"
