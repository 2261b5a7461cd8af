// What the device files share on every platform.
#include "device_file.h"

int64_t read_unbuffered(const char *path, void *buffer, int64_t count, int64_t offset) {
    UnbufferedReader reader;
    if (!reader.open(path)) {
        return -1;
    }
    return reader.read(buffer, count, offset);
}
