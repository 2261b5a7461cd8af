// The requests the window's jobs are made from: its settings and its own
// command line's switch, over the requests' defaults, so a job never runs
// with an option an earlier one left behind.
#pragma once

#include "job_requests.h"

#include <optional>

class QSettings;

// The setting the Full erase box keeps.
extern const char *const FULL_ERASE_KEY;
// The setting the Read back box keeps.
extern const char *const READ_BACK_KEY;
// The setting that keeps the dumper's name the dumps' reports carry.
extern const char *const DUMPER_KEY;

// What the window was started with and what it shows for the next job.
struct WindowChoices {
    // "-check": every programmed chunk is read back.
    bool check = false;
    // The interface the next job uses (the only one when empty).
    QString device;
    // The Read back box as the user left it; unset, the start state.
    std::optional<bool> read_back;
};

// The Read back box's state at start: what the settings remember, turned on
// by "-check" whatever they say.
bool window_read_back_start(const QSettings &settings, const WindowChoices &choices);

InfoRequest window_info_request(const WindowChoices &choices);
DumpRequest window_dump_request(const QSettings &settings, const WindowChoices &choices,
                                const QString &path);
// image: the bytes to program (a patched ROM), which path only names.
FlashRequest window_flash_request(const QSettings &settings, const WindowChoices &choices,
                                  const QString &path, const QByteArray &image = QByteArray());
CompareRequest window_compare_request(const WindowChoices &choices, const QString &path);
