#include "device_claim.h"

#include "device.h"
#include "device_lock.h"

#include <QCoreApplication>

QString claim_device(DeviceLock &lock) {
    bool busy = false;
    return claim_device(lock, busy);
}

QString claim_device(DeviceLock &lock, bool &busy) {
    busy = false;
    switch (lock_device(lock)) {
    case DeviceLock::Result::Taken:
        return {};
    case DeviceLock::Result::Busy:
        busy = true;
        break;
    case DeviceLock::Result::Unavailable:
        // Without the lock another process could send commands in between:
        // no job goes ahead unguarded.
        return QCoreApplication::translate("DeviceClaim",
                                           "Can not reserve the device for this job: %1")
            .arg(QString::fromStdString(lock.error_text()));
    }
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
    return ok && ms > 0 ? ms : DEFAULT_MS;
}

QString device_gone_text() {
    if (!device_gone())
        return {};
    return QCoreApplication::translate("DeviceClaim",
                                       "The device is gone: its drive was unplugged or unmounted.");
}
