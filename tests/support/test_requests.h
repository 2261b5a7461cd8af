// Requests as the job tests ask for them.
#pragma once

#include "job_requests.h"

#include <QStringList>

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

// The fields of a dump request that are not at the defaults the requests
// document (its path aside): empty for a request built from no option.
inline QStringList off_dump_defaults(const DumpRequest &r) {
    QStringList off;
    if (!r.device.isEmpty())
        off << "device";
    if (r.into_folder)
        off << "into_folder";
    if (r.order != ByteOrder::Unknown)
        off << "order";
    if (r.passes != 2)
        off << "passes";
    if (!r.catalogued_size_first)
        off << "catalogued_size_first";
    if (!r.checks)
        off << "checks";
    if (!r.report)
        off << "report";
    if (!r.report_path.isEmpty())
        off << "report_path";
    if (!r.dumper.isEmpty())
        off << "dumper";
    return off;
}
