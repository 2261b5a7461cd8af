// The device lock on Windows: a byte-range lock on the device's own file, far
// past its end. Byte-range locks on Windows are mandatory for the bytes they
// cover, so the range lies where no read of the file ever goes; they belong
// to the handle, so a second lock in the same process is refused as well, and
// the system lets go of them when the handle closes or the process ends. A
// named mapping beside it carries the holder's process ID for the message.
#include "device_lock.h"

#include "win32_text.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The locked range: one byte at 2^62, far past any file on a device.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;
constexpr DWORD LOCK_LENGTH = 1;

std::wstring pid_name(uint64_t volume) {
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"Local\\molvane-device-%08llX-pid",
                  static_cast<unsigned long long>(volume));
    return name;
}

int64_t read_holder(uint64_t volume) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, pid_name(volume).c_str());
    if (mapping == nullptr) {
        return 0;
    }
    int64_t pid = 0;
    if (const void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
        pid = *static_cast<const volatile DWORD *>(view);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return pid;
}

HANDLE publish_holder(uint64_t volume) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(DWORD), pid_name(volume).c_str());
    if (mapping == nullptr) {
        return nullptr;
    }
    if (void *view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
        *static_cast<volatile DWORD *>(view) = GetCurrentProcessId();
        UnmapViewOfFile(view);
    }
    return mapping;
}

} // namespace

DeviceLock::~DeviceLock() {
    release();
}

DeviceLock::Result DeviceLock::take(const std::string &path, uint64_t volume) {
    release();
    holder_ = 0;
    error_.clear();
    HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = system_message(GetLastError());
        return Result::Unavailable;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // Only what the handle's own information says: asking its object type
    // can make the system read the file (Wine does), and the status window is
    // the device's.
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        info.dwVolumeSerialNumber != volume) {
        CloseHandle(file);
        error_ = system_message(ERROR_BAD_DEVICE);
        return Result::Unavailable;
    }
    OVERLAPPED at{};
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, LOCK_LENGTH, 0,
                    &at)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
            holder_ = read_holder(volume);
            return Result::Busy;
        }
        error_ = system_message(code);
        return Result::Unavailable;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    HANDLE mapping = publish_holder(volume);
    pid_handle_ = mapping != nullptr ? reinterpret_cast<intptr_t>(mapping) : -1;
    return Result::Taken;
}

void DeviceLock::release() {
    if (pid_handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(pid_handle_));
    }
    pid_handle_ = -1;
    if (handle_ != -1) {
        // Closing the handle lets go of its locks.
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
    handle_ = -1;
}
