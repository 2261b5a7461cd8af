/*
 * Each builder starts from a default-constructed request and overwrites just the fields the window
 * decides. Settings are read anew on each call and never written here, so a changed setting
 * reaches the next request built.
 */
#include "window_requests.h"

#include <QSettings>

// The header's extern declarations give these constants external linkage; without them,
// namespace-scope consts would be private to this file.
const char *const FULL_ERASE_KEY = "full_erase";
const char *const READ_BACK_KEY = "read_back";
const char *const DUMPER_KEY = "dumper_name";

bool window_read_back_start(const QSettings &settings, const WindowChoices &choices) {
    return choices.check || settings.value(QLatin1String(READ_BACK_KEY), false).toBool();
}

InfoRequest window_info_request(const WindowChoices &choices) {
    InfoRequest request;
    request.device = choices.device;
    return request;
}

DumpRequest window_dump_request(const QSettings &settings, const WindowChoices &choices,
                                const QString &path) {
    // The window's dumps take every default: a file chosen by name, read
    // twice, checked and reported beside it, naming the dumper the user set.
    DumpRequest request;
    request.path = path;
    request.device = choices.device;
    request.dumper = settings.value(QLatin1String(DUMPER_KEY)).toString();
    return request;
}

FlashRequest window_flash_request(const QSettings &settings, const WindowChoices &choices,
                                  const QString &path, const QByteArray &image) {
    FlashRequest request;
    request.path = path;
    request.image_data = image;
    request.device = choices.device;
    // When the setting is absent or false, write keeps the default FlashRequest gives it.
    if (settings.value(QLatin1String(FULL_ERASE_KEY), false).toBool())
        request.write = FlashWrite::Full;
    // A box the user left off wins over "-check": read_back = false with check = true gives false.
    request.read_back = choices.read_back.value_or(window_read_back_start(settings, choices));
    return request;
}

CompareRequest window_compare_request(const WindowChoices &choices, const QString &path) {
    CompareRequest request;
    request.path = path;
    request.device = choices.device;
    return request;
}
