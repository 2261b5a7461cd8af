// The requests the window's jobs are made from: its settings and its own
// command line's switch, over the requests' defaults, so a job never runs
// with an option an earlier one left behind.
#pragma once

#include "job_requests.h"

class QSettings;

// The setting the Full erase box keeps.
extern const char *const FULL_ERASE_KEY;

// What the window was started with and what it shows for the next job.
struct WindowChoices {
    // "-check": every programmed chunk is read back.
    bool check = false;
    // The interface the next job uses (the only one when empty).
    QString device;
};

InfoRequest window_info_request(const WindowChoices &choices);
DumpRequest window_dump_request(const QSettings &settings, const WindowChoices &choices,
                                const QString &path);
// image: the bytes to program (a patched ROM), which path only names.
FlashRequest window_flash_request(const QSettings &settings, const WindowChoices &choices,
                                  const QString &path, const QByteArray &image = QByteArray());
CompareRequest window_compare_request(const WindowChoices &choices, const QString &path);
