// What the dump and flash workers have in common: the job signal protocol,
// the file path handed in by the front end and the cancel flag.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>

// Both workers declare the same signals and slot themselves (each class is its
// own translation context), so this only holds the shared state.
struct JobState {
    // Set by the front end before each start; read by run() on the worker.
    QString file_path;
    // 1 once canceled() was called; cleared when the front end prepares the
    // next job (set_file_path), not when run() begins: a Stop between start()
    // and the worker's first step must not be lost. Written on the UI
    // thread, polled by the worker after every chunk.
    std::atomic<int> cancel_flag{0};

    void prepare(const QString &path) {
        file_path = path;
        cancel_flag.store(0);
    }
};
