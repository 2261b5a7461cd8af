#include "requests.h"

#include "device_file.h"
#include "file_names.h"
#include "native_path.h"
#include "options.h"

namespace cli {

InfoRequest info_request(const Options &opt) {
    InfoRequest request;
    request.device = opt.device;
    return request;
}

DumpRequest dump_request(const Options &opt) {
    DumpRequest request;
    request.path = opt.file;
    request.device = opt.device;
    request.into_folder = file_kind(native_path(opt.file).constData()) == FileKind::Directory;
    if (!opt.order.isEmpty())
        request.order = order_for_file_name(QLatin1Char('.') + opt.order);
    if (opt.passes)
        request.passes = *opt.passes;
    if (opt.full)
        request.catalogued_size_first = false;
    if (opt.no_verify)
        request.checks = false;
    if (opt.no_report)
        request.report = false;
    request.report_path = opt.report;
    request.dumper = opt.dumper.isEmpty() ? qEnvironmentVariable("MOLVANE_DUMPER") : opt.dumper;
    return request;
}

FlashRequest flash_request(const Options &opt, const QByteArray &patched) {
    FlashRequest request;
    request.path = opt.file;
    request.image_data = patched;
    request.device = opt.device;
    if (opt.full_erase)
        request.write = FlashWrite::Full;
    // Programming that goes wrong goes unnoticed without the read-back, so
    // it stays on unless asked off.
    if (opt.no_check)
        request.read_back = false;
    return request;
}

CompareRequest compare_request(const Options &opt) {
    CompareRequest request;
    request.path = opt.file;
    request.device = opt.device;
    return request;
}

} // namespace cli
