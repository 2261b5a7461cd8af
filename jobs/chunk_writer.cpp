/*
 * One mutex and one condition variable serve both directions of the handover: submit() sets
 * pending_, loop() writes that chunk with the mutex released and then clears pending_, and wait()
 * sleeps until it is null.
 */
#include "chunk_writer.h"

#include <utility>

ChunkWriter::ChunkWriter(WriteFn write, int chunk_size)
    : write_(std::move(write)), chunk_size_(chunk_size), thread_([this] { loop(); }) {}

ChunkWriter::~ChunkWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ChunkWriter::submit(const uint8_t *chunk) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = chunk;
    }
    wake_.notify_all();
}

bool ChunkWriter::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return pending_ == nullptr; });
    return !failed_;
}

void ChunkWriter::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || pending_ != nullptr; });
        // Testing pending_ rather than quit_ means a chunk submitted just before destruction is
        // still handled before the thread ends.
        if (pending_ == nullptr)
            return;
        const uint8_t *chunk = pending_;
        const bool skip = failed_; // nothing goes after a failed write
        lock.unlock();
        const bool ok = skip || write_(chunk, chunk_size_);
        lock.lock();
        failed_ = failed_ || !ok;
        pending_ = nullptr;
        wake_.notify_all();
    }
}
