// The emulator's trace: one JSON object per line, so tests can assert the
// exact exchange a program had with the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace devsim {

class Trace {
public:
    virtual ~Trace() = default;
    // line is a complete JSON object without the newline.
    virtual void write_line(const char *line, size_t length) = 0;
};

// Appends to a file and flushes every line, so a reader sees each event as
// soon as the operation that caused it has been answered.
class FileTrace : public Trace {
public:
    FileTrace() = default;
    ~FileTrace() override;
    FileTrace(const FileTrace &) = delete;
    FileTrace &operator=(const FileTrace &) = delete;
    bool open(const std::string &path);
    void write_line(const char *line, size_t length) override;

private:
    std::FILE *file_ = nullptr;
};

// Builds one line in a fixed buffer: no allocation on the paths that trace
// every read, and no work at all when there is no trace. Keys are plain
// identifiers; string values are escaped.
class TraceLine {
public:
    TraceLine(Trace *trace, const char *event);
    TraceLine &str(const char *key, const char *value);
    TraceLine &num(const char *key, int64_t value);
    TraceLine &flag(const char *key, bool value);
    TraceLine &millis(const char *key, int64_t ns); // milliseconds with three decimals
    void emit();

private:
    Trace *trace_;
    void append(const char *text, size_t length);
    void append_key(const char *key);
    char buffer_[1024];
    size_t length_ = 0;
};

} // namespace devsim
