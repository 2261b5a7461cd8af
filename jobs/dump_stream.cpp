#include "dump_stream.h"

#include "catalogue.h"
#include "chunk_writer.h"
#include "device.h"
#include "device_file.h"
#include "image_digests.h"
#include "visible_text.h"

#include <cstring>
#include <vector>

namespace {
static_assert(CHUNK_SIZE == ImageDigester::PIECE, "a chunk is one fingerprinted piece");

// Where a chunk goes once it is read, each stage on a thread of its own so
// that neither holds up the next read: the file, in the order its name asks
// for, and (when wanted) the digests. A chunk is handed to both and stays
// untouched until both are done with it.
class ChunkStages {
public:
    ChunkStages(OutputFile &file, ByteOrder wanted, bool digest, const QVector<qint64> &checkpoints,
                std::shared_ptr<ImageDigester> &digester)
        : file_(file), wanted_(wanted), digest_(digest), checkpoints_(checkpoints),
          digester_(digester),
          writer_([this](const uint8_t *data, int length) { return write(data, length); },
                  CHUNK_SIZE) {}

    // The first chunk tells the order the device delivers, from its first word.
    void submit(const uint8_t *chunk) {
        if (first_) {
            first_ = false;
            from_ = match_first_bytes(chunk, FIRST_WORD_SIZE);
            // A name that asks for no order, or data that is no image, keeps the
            // device's order.
            to_ = wanted_ == ByteOrder::Unknown || from_ == ByteOrder::Unknown ? from_ : wanted_;
            if (from_ != to_)
                scratch_.resize(CHUNK_SIZE);
            if (digest_) {
                digester_ = std::make_shared<ImageDigester>(from_, checkpoints_, to_);
                ImageDigester *const d = digester_.get();
                hasher_ = std::make_unique<ChunkWriter>(
                    [d](const uint8_t *data, int length) {
                        d->add(data, length);
                        return true;
                    },
                    CHUNK_SIZE);
            }
        }
        writer_.submit(chunk);
        if (hasher_)
            hasher_->submit(chunk);
    }
    bool wait() {
        const bool hashed = !hasher_ || hasher_->wait();
        return writer_.wait() && hashed;
    }
    ByteOrder file_order() const { return to_; }
    ByteOrder device_order() const { return from_; }

private:
    // On the writer thread: the chunk itself, or a converted copy of it.
    bool write(const uint8_t *data, int length) {
        if (from_ != to_) {
            std::memcpy(scratch_.data(), data, size_t(length));
            convert_byte_order(scratch_.data(), length, from_, to_);
            data = scratch_.data();
        }
        return file_.write(data, length) == length;
    }

    OutputFile &file_;
    const ByteOrder wanted_;
    const bool digest_;
    const QVector<qint64> &checkpoints_;
    std::shared_ptr<ImageDigester> &digester_;
    bool first_ = true;
    ByteOrder from_ = ByteOrder::Unknown, to_ = ByteOrder::Unknown;
    std::vector<uint8_t> scratch_;
    // Declared before the writer, so the writer (whose thread reads the
    // members above) is destroyed first and the hasher after it.
    std::unique_ptr<ChunkWriter> hasher_;
    ChunkWriter writer_;
};

} // namespace

DumpStream::Result DumpStream::copy(OutputFile &file, const CartInfo &info, int32_t first_part,
                                    ByteOrder wanted, std::shared_ptr<ImageDigester> &digester) {
    // The data window stays open for the whole stream (one read per chunk
    // instead of an open, a read and a close); it is let go on every way out.
    // Should it not open, read_stream opens it per chunk instead.
    struct StreamWindow {
        explicit StreamWindow(DeviceLink &link) : link_(link) { link_.hold_stream_window(); }
        ~StreamWindow() { link_.release_stream_window(); }
        DeviceLink &link_;
    } window(context_.link());

    JobResult &result = context_.result();
    ChunkStages stages(file, wanted,
                       full_digests_ || !result.dump.catalogued_sizes.isEmpty() || first_part > 0,
                       result.dump.catalogued_sizes, digester);
    bool in_flight = false;
    // Ends the chunk in flight: its write result first, then Stop, as if the
    // chunk had been read and written before anything else happened.
    const auto finish_chunk = [&]() {
        if (!in_flight)
            return Result::Copied;
        in_flight = false;
        if (!stages.wait())
            return Result::Failed;
        result.bytes_done += CHUNK_SIZE;
        if (cancel_.load() != 0)
            return Result::Canceled;
        return Result::Copied;
    };

    // Two buffers take turns: one is read into while the other is written.
    DeviceLink &link = context_.link();
    uint8_t *const buffers[2] = {link.transfer_buffer(), link.compare_buffer()};
    int turn = 0;
    int32_t size = first_part > 0 ? first_part : info.size;
    context_.tell_plan(size);
    context_.tell_step(JobStep::Reading, 0, 1);
    for (int32_t copied = 0; copied < size;) {
        uint8_t *const chunk = buffers[turn];
        turn ^= 1;
        const int got = link.read_stream(chunk, CHUNK_SIZE, 0);
        const Result previous = finish_chunk();
        if (previous != Result::Copied)
            return previous;
        // A window read that comes back short (or not at all) would leave
        // stale bytes in the rest of the buffer; such a chunk is never written.
        if (got < CHUNK_SIZE)
            return Result::Failed;
        copied += CHUNK_SIZE;
        context_.progress(copied, size);
        context_.tell_cells(copied - CHUNK_SIZE, CHUNK_SIZE, CellState::Read);
        context_.tell_step(JobStep::Reading, copied, 1);
        stages.submit(chunk);
        result.dump.file_order = stages.file_order();
        device_order_ = stages.device_order();
        in_flight = true;
        if (copied == first_part && size < info.size) {
            // The first part is decided on once every byte of it is digested.
            const Result done = finish_chunk();
            if (done != Result::Copied || first_part_catalogued(*digester, first_part))
                return done;
            show_reading_on(first_part, info.size);
            size = info.size;
            result.total = size;
            // A map of the whole cartridge, the first part read already.
            context_.tell_plan(size);
            context_.tell_cells(0, first_part, CellState::Read);
        }
    }
    return finish_chunk();
}

void DumpStream::show_reading_on(int32_t first_part, int32_t size) const {
    context_.show(tr("Catalogue: no catalogued dump of %1 matches these %2KB (a hack, a prototype, "
                     "another revision or a bad read); reading on to %3KB so nothing is lost.")
                      .arg(visible_text(game_code_))
                      .arg(first_part / 1024)
                      .arg(size / 1024));
}

bool DumpStream::first_part_catalogued(const ImageDigester &digester, int32_t first_part) const {
    for (const ImageDigests &d : digester.at_checkpoints()) {
        if (d.size == first_part)
            return catalogue_.find(d).found();
    }
    return false;
}
