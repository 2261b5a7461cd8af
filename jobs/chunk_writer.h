// Hands chunks to a writer thread, so that reading the next chunk from the
// device overlaps writing this one to disk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// One chunk at a time is in flight. The caller waits for it before it reuses
// the buffer, before it reports the next chunk's progress and before it
// decides to stop, so the file always ends on whole chunks exactly as if the
// two had run one after another.
class ChunkWriter {
public:
    // write(data, length) is called on the writer thread, one chunk at a time
    // and in order; it returns false when the chunk did not reach the file.
    using WriteFn = std::function<bool(const uint8_t *, int)>;

    ChunkWriter(WriteFn write, int chunk_size);
    ~ChunkWriter(); // finishes the chunk in flight, then ends the thread
    ChunkWriter(const ChunkWriter &) = delete;
    ChunkWriter &operator=(const ChunkWriter &) = delete;

    // Starts writing chunk; it must stay untouched until wait() returns.
    // Call wait() between two submits.
    void submit(const uint8_t *chunk);
    // Waits for the chunk in flight; false once any write failed. After a
    // failure no later chunk is written.
    bool wait();

private:
    void loop();

    WriteFn write_;
    const int chunk_size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    const uint8_t *pending_ = nullptr;
    bool failed_ = false;
    bool quit_ = false;
    std::thread thread_; // last: starts once everything above is set up
};
