/*
 * Finds the interface a job will use, reserves it, and words what can go wrong on the way. A job
 * searches first, then claims the lock through its link before sending commands, and the outcome
 * of both ends up in the caller's JobResult and DeviceLock, as nothing is kept here. Texts are
 * returned, not shown, and an empty one means there is nothing to say. The double reads tell an
 * unstable contact from a failed read, and end_failed lets a vanished drive override another
 * cause.
 */
#include "device_claim.h"

#include "device.h"
#include "device_lock.h"

#include "native_path.h"
#include "visible_text.h"

#include <QCoreApplication>
#include <QDir>

#include <cstring>

DeviceSearch search_device(const JobSink &sink, const QString &selector) {
    std::vector<std::string> seen;
    // A named device is looked for alone, so that another one that hangs
    // holds up no job; only when it is not there are the others read, to
    // say which there are.
    const std::string named = selector.toStdString();
    std::vector<FoundDevice> devices = find_devices("N64", &seen, sink.clock, named);
    if (!named.empty() && devices.empty()) {
        // Both searches fill the same list, so it is emptied first: the sink then gets firmware
        // names from the second search alone.
        seen.clear();
        devices = find_devices("N64", &seen, sink.clock);
    }
    if (sink.firmware)
        for (const std::string &firmware : seen)
            sink.firmware(QString::fromLatin1(firmware.data(), int(firmware.size())));
    DeviceSearch search;
    const DeviceChoice choice = pick_device(devices, named);
    search.pick = choice.pick;
    if (choice.pick == DevicePick::Picked)
        search.device = devices[choice.index];
    // The picked device has to be copied out before this move, because choice.index refers to the
    // list that found takes over here.
    search.found = std::move(devices);
    return search;
}

QString drive_name(const std::string &root) {
    return QDir::toNativeSeparators(
        readable_path(path_from_native(QByteArray::fromStdString(root))));
}

void note_search(JobResult &result, const DeviceSearch &search) {
    result.interfaces = search.found;
    result.interface_pick = search.pick;
}

QString device_choice_text(DevicePick pick, const QString &selector) {
    switch (pick) {
    case DevicePick::NoSuchName:
        return QCoreApplication::translate("DeviceClaim", "No device has the drive or label %1.")
            .arg(visible_text(selector));
    case DevicePick::Several:
        return QCoreApplication::translate(
            "DeviceClaim",
            "Several devices were found: name the one to use by its drive or label.");
    case DevicePick::Picked:
    case DevicePick::NoneFound:
        break;
    }
    return {};
}

void note_device(JobResult &result, const DeviceLink &link) {
    result.device_name = QString::fromLatin1(link.name());
    result.device_drive = path_from_native(QByteArray::fromStdString(link.root()));
}

QString claim_device(DeviceLink &link, DeviceLock &lock, DeviceLock::Result *taken) {
    const DeviceLock::Result result = link.lock(lock);
    // Written before the switch, so the caller learns the lock's result on success and on both
    // refusals.
    if (taken)
        *taken = result;
    switch (result) {
    case DeviceLock::Result::Taken:
        return {};
    case DeviceLock::Result::Busy:
        break;
    case DeviceLock::Result::Unavailable:
        // Without the lock another process could send commands in between:
        // no job goes ahead unguarded.
        return QCoreApplication::translate("DeviceClaim",
                                           "Can not reserve the device for this job: %1")
            .arg(QString::fromStdString(lock.error_text()));
    }
    // Only Busy gets this far. A holder of 0 or below is no usable pid, so the line then goes
    // without one.
    if (lock.holder() > 0)
        return QCoreApplication::translate(
                   "DeviceClaim", "The device is in use by another Molvane process (pid %1).")
            .arg(qlonglong(lock.holder()));
    return QCoreApplication::translate("DeviceClaim",
                                       "The device is in use by another Molvane process.");
}

int device_timeout_ms() {
    constexpr int DEFAULT_MS = 20000;
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("MOLVANE_DEVICE_TIMEOUT_MS", &ok);
    // An unset or non-numeric variable clears ok, and 0 or -5 parses but fails the ms > 0 test, so
    // each of these gives 20000; 1500 gives 1500.
    return ok && ms > 0 ? ms : DEFAULT_MS;
}

QString unstable_contact_text() {
    return QCoreApplication::translate(
        "DeviceClaim",
        "The cartridge read differently twice in a row: its connection is unstable. Clean the "
        "cartridge's edge contacts, reseat it and try again.");
}

bool header_reads_agree(DeviceLink &link, uint32_t address, uint8_t *buffer, int count, int *got) {
    const int first = link.read_block(address, buffer, count);
    if (got != nullptr)
        *got = first;
    // True here means only that no difference was seen. A caller must still check got, or its
    // buffer, before relying on the bytes.
    if (first != count)
        return true;
    // Aligned for the unbuffered window read, as every caller's buffer is.
    alignas(4096) uint8_t second[4096];
    // A count above 4096 does not fit the second buffer, so it is read once and not compared.
    if (count > int(sizeof second))
        return true;
    if (link.read_block(address, second, count) != count)
        return true;
    return std::memcmp(buffer, second, size_t(count)) == 0;
}

TwoReads read_chunk_twice(DeviceLink &link, uint32_t address, uint8_t *first, uint8_t *second,
                          int compared) {
    // Both reads ask for a whole chunk even when compared is smaller, so the two buffers need
    // CHUNK_SIZE bytes each. A failed first read skips the second.
    if (link.read_block(address, first, CHUNK_SIZE) != CHUNK_SIZE ||
        link.read_block(address, second, CHUNK_SIZE) != CHUNK_SIZE)
        return TwoReads::Failed;
    return std::memcmp(first, second, size_t(compared)) == 0 ? TwoReads::Agree : TwoReads::Disagree;
}

QString end_failed(DeviceLink *link, JobResult &result, const QString &text, JobOutcome outcome) {
    result.outcome = outcome;
    result.cause = text;
    if (link == nullptr)
        return {};
    QString gone = device_gone_text(*link);
    if (!gone.isEmpty()) {
        // Replaces the outcome and cause set above, while the caller still shows its own text
        // first and this line after it.
        result.outcome = JobOutcome::DeviceGone;
        result.cause = gone;
    }
    return gone;
}

QString device_gone_text(DeviceLink &link) {
    if (!link.gone())
        return {};
    return QCoreApplication::translate("DeviceClaim",
                                       "The device is gone: its drive was unplugged or unmounted.");
}
