// The dump's writer thread: chunks reach the file whole and in order, the
// caller is not held up by a slow write, and nothing follows a failed write.
#include "chunk_writer.h"

#include <QtTest>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

constexpr int CHUNK = 4096;

// A file that records what it was given; the write of chunk number fail_at
// fails, and a write blocks while hold is set.
struct FakeFile {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> chunks;
    int fail_at = -1;
    std::atomic<bool> hold{false};
    std::atomic<bool> writing{false};

    ChunkWriter::WriteFn fn() {
        return [this](const uint8_t *data, int length) {
            writing = true;
            while (hold.load())
                QThread::msleep(1);
            std::lock_guard<std::mutex> lock(mutex);
            const bool ok = int(chunks.size()) != fail_at;
            chunks.emplace_back(data, data + length);
            writing = false;
            return ok;
        };
    }
};

std::vector<uint8_t> chunk_of(uint8_t value) {
    return std::vector<uint8_t>(CHUNK, value);
}

} // namespace

class TestChunkWriter : public QObject {
    Q_OBJECT
private slots:
    void chunks_in_order_without_waiting_for_the_disk();
    void nothing_after_a_failed_write_data();
    void nothing_after_a_failed_write();
    void destruction_finishes_the_chunk_in_flight();
};

// Two buffers taking turns, as the dump uses them: submit returns while the
// write is still held up, and the file gets every chunk whole, in order.
void TestChunkWriter::chunks_in_order_without_waiting_for_the_disk() {
    FakeFile file;
    std::vector<uint8_t> buffers[2] = {chunk_of(0), chunk_of(0)};
    {
        ChunkWriter writer(file.fn(), CHUNK);
        for (int i = 0; i < 6; ++i) {
            std::vector<uint8_t> &b = buffers[i % 2];
            std::fill(b.begin(), b.end(), uint8_t(i + 1));
            file.hold = true;
            writer.submit(b.data());
            // The writer thread is now stuck inside the write, and submit came back.
            QTRY_VERIFY(file.writing.load());
            file.hold = false;
            QVERIFY(writer.wait());
        }
    }
    QCOMPARE(int(file.chunks.size()), 6);
    for (int i = 0; i < 6; ++i)
        QVERIFY(file.chunks[size_t(i)] == chunk_of(uint8_t(i + 1)));
}

void TestChunkWriter::nothing_after_a_failed_write_data() {
    QTest::addColumn<int>("fail_at");
    QTest::newRow("first chunk") << 0;
    QTest::newRow("third chunk") << 2;
}

// The first failure is reported by that chunk's wait and every later one, and
// no later chunk reaches the file: a file with a hole would look whole.
void TestChunkWriter::nothing_after_a_failed_write() {
    QFETCH(int, fail_at);
    FakeFile file;
    file.fail_at = fail_at;
    std::vector<uint8_t> buffer = chunk_of(7);
    ChunkWriter writer(file.fn(), CHUNK);
    for (int i = 0; i < 5; ++i) {
        writer.submit(buffer.data());
        QCOMPARE(writer.wait(), i < fail_at);
    }
    QCOMPARE(int(file.chunks.size()), fail_at + 1);
}

// A writer that goes away with a chunk in flight writes it before its thread ends.
void TestChunkWriter::destruction_finishes_the_chunk_in_flight() {
    FakeFile file;
    std::vector<uint8_t> buffer = chunk_of(9);
    {
        ChunkWriter writer(file.fn(), CHUNK);
        writer.submit(buffer.data());
    }
    QCOMPARE(int(file.chunks.size()), 1);
    QVERIFY(file.chunks[0] == buffer);
}

QTEST_GUILESS_MAIN(TestChunkWriter)
#include "tst_chunk_writer.moc"
