// Taking the device for one job: a second process's commands in the middle of
// a job corrupt both jobs' answers, so every dump, flash and Info report holds
// the device's lock from before its first command until it ends.
#pragma once

#include <QString>

class DeviceLock;

// Takes lock for the device found last (device_root). An empty text when the
// job may go on (the lock is held); otherwise the line to show, which names
// the holder's process when known, or why the lock could not be taken.
QString claim_device(DeviceLock &lock);
// The same, for a job that tells the two refusals apart: busy is set when
// another holder has the device, and cleared when the lock was taken or could
// not be set up at all.
QString claim_device(DeviceLock &lock, bool &busy);

// After a failure: the line that says the device's drive has gone away
// (unplugged or unmounted), or an empty text while it is still there. A job
// shows it so that a user is not left guessing at a cartridge error.
QString device_gone_text();

// How long one device call (a mailbox write or a window read) may go without
// coming back before the device counts as no longer answering and its job is
// abandoned: a USB read of a chunk takes well under a second, so 20 s is
// generous. MOLVANE_DEVICE_TIMEOUT_MS sets another bound.
int device_timeout_ms();
