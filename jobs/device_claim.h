// Taking the device for one job: a second process's commands in the middle of
// a job corrupt both jobs' answers, so every dump, flash and Info report holds
// the device's lock from before its first command until it ends.
#pragma once

#include "device.h"
#include "device_lock.h"
#include "job_result.h"

#include <QString>

#include <cstdint>

// Finds the interfaces, hands each candidate's firmware name to sink's
// firmware, and picks the one selector names (DevicePick says how that went;
// device is the one picked). Discovery's reads are marked on sink's clock.
struct DeviceSearch {
    DevicePick pick = DevicePick::NoneFound;
    FoundDevice device;
    std::vector<FoundDevice> found; // every interface discovery found
};
DeviceSearch search_device(const JobSink &sink, const QString &selector);
// What the job's result keeps of the search: what was found and how the
// choice went, for a front end to list when no interface was picked.
void note_search(JobResult &result, const DeviceSearch &search);
// The line of a search that did not pick a device because the selector
// named none of them (NoSuchName) or none was named among several
// (Several); an empty text for the other outcomes, whose jobs say "not
// found" in words of their own.
QString device_choice_text(DevicePick pick, const QString &selector);
// A device's drive as a user reads it: the system's separators, a name that
// is no text in its readable form (path_from_native, readable_path).
QString drive_name(const std::string &root);
// What a job reports of the device it uses, on its result.
void note_device(JobResult &result, const DeviceLink &link);

// Takes lock for the device on link. An empty text when the
// job may go on (the lock is held); otherwise the line to show, which names
// the holder's process when known, or why the lock could not be taken. When
// taken is given, it receives how the lock went (Busy: another holder has
// it; Unavailable: it could not be set up).
QString claim_device(DeviceLink &link, DeviceLock &lock, DeviceLock::Result *taken = nullptr);

// After a failure: the line that says the device's drive has gone away
// (unplugged or unmounted), or an empty text while it is still there. A job
// shows it so that a user is not left guessing at a cartridge error.
QString device_gone_text(DeviceLink &link);

// Ends a job's result as failed by text (as outcome), or, when the drive of
// link (none before the job found its device) has gone, as DeviceGone with that line as its cause:
// the drive going away explains the failure better than the failure does. Returns the device-gone
// line to show after text, or an empty text.
QString end_failed(DeviceLink *link, JobResult &result, const QString &text, JobOutcome outcome);

// The line of a job whose two reads of the cartridge's header (or a flash
// chip's ID) came back different: a dirty or badly seated edge connector.
QString unstable_contact_text();

// Reads count bytes at address into buffer twice; false when both reads
// came back whole and differ (the contact is unstable). A read that fails or
// comes back short is left to the caller's own checks: it says nothing of
// stability. buffer holds the first read.
bool header_reads_agree(DeviceLink &link, uint32_t address, uint8_t *buffer, int count,
                        int *got = nullptr);

// A chunk read twice, for a verdict that must not rest on one read of a
// dirty contact (what to skip, what to erase, whether a file is there).
enum class TwoReads {
    Agree,    // both whole, and the same in their first `compared` bytes
    Disagree, // both whole, and different there: the contact is unstable
    Failed,   // a read did not come back whole
};
// first and second: CHUNK_SIZE bytes each, aligned for the window read.
TwoReads read_chunk_twice(DeviceLink &link, uint32_t address, uint8_t *first, uint8_t *second,
                          int compared);

// How long one device call (a mailbox write or a window read) may go without
// coming back before the device counts as no longer answering and its job is
// abandoned: a USB read of a chunk takes well under a second, so 20 s is
// generous. MOLVANE_DEVICE_TIMEOUT_MS sets another bound.
int device_timeout_ms();
