/*
 * Builds JSON trace lines in memory and writes them to a file. A TraceLine opens its object in the
 * constructor, gains one field per chained call, and reaches the Trace only when emit closes it; a
 * line without emit leaves nothing behind. With a null Trace each public call returns at once.
 */
#include "devsim_trace.h"

#include <cinttypes>
#include <cstring>

namespace devsim {

FileTrace::~FileTrace() {
    if (file_)
        std::fclose(file_);
}

bool FileTrace::open(const std::string &path) {
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

void FileTrace::write_line(const char *line, size_t length) {
    if (!file_)
        return;
    std::fwrite(line, 1, length, file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

TraceLine::TraceLine(Trace *trace, const char *event) : trace_(trace) {
    if (!trace_)
        return;
    append("{\"ev\":", 6);
    // The null key writes the bare value after the "ev" key above. Since this field always comes
    // first, append_key can start with a comma.
    str(nullptr, event);
}

// Clamping keeps length_ at 1023 or less, so emit can store its brace without a check.
void TraceLine::append(const char *text, size_t length) {
    // One byte stays free for the closing brace.
    const size_t room = sizeof buffer_ - 1 - length_;
    if (length > room)
        length = room;
    std::memcpy(buffer_ + length_, text, length);
    length_ += length;
}

void TraceLine::append_key(const char *key) {
    append(",\"", 2);
    append(key, std::strlen(key));
    append("\":", 2);
}

TraceLine &TraceLine::str(const char *key, const char *value) {
    if (!trace_)
        return *this;
    if (key)
        append_key(key);
    append("\"", 1);
    for (const char *p = value; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            const char escaped[2] = {'\\', char(c)};
            append(escaped, 2);
        } else if (c < 0x20) {
            char escaped[8];
            const int n = std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            append(escaped, size_t(n));
        } else {
            append(p, 1);
        }
    }
    append("\"", 1);
    return *this;
}

TraceLine &TraceLine::num(const char *key, int64_t value) {
    if (!trace_)
        return *this;
    append_key(key);
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%" PRId64, value);
    append(digits, size_t(n));
    return *this;
}

TraceLine &TraceLine::millis(const char *key, int64_t ns) {
    if (!trace_)
        return *this;
    append_key(key);
    char digits[32];
    // 1234567 ns is written as 1.235.
    const int n = std::snprintf(digits, sizeof digits, "%.3f", double(ns) / 1e6);
    append(digits, size_t(n));
    return *this;
}

TraceLine &TraceLine::flag(const char *key, bool value) {
    if (!trace_)
        return *this;
    append_key(key);
    if (value)
        append("true", 4);
    else
        append("false", 5);
    return *this;
}

void TraceLine::emit() {
    if (!trace_)
        return;
    // length_ does not count the brace, so a field added after this would overwrite it; emit
    // belongs last.
    buffer_[length_] = '}';
    trace_->write_line(buffer_, length_ + 1);
}

} // namespace devsim
