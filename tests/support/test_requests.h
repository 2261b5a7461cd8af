// Requests as the job tests ask for them.
#pragma once

#include "job_requests.h"

// A dump that only reads: one pass, no catalogued first part, no digests
// and no report name kept free, so a test sees the chunk stream alone
// unless it asks for more.
inline DumpRequest plain_dump_request(const QString &path) {
    DumpRequest request;
    request.path = path;
    request.passes = 1;
    request.catalogued_size_first = false;
    request.checks = false;
    request.report = false;
    return request;
}

inline FlashRequest flash_request(const QString &path, bool read_back,
                                  FlashWrite write = FlashWrite::Changed) {
    FlashRequest request;
    request.path = path;
    request.read_back = read_back;
    request.write = write;
    return request;
}
