// The device lock on Windows: a named mutex that exists exactly as long as
// its holder keeps it open (the system closes it when the process ends),
// and a named mapping beside it with the holder's process ID.
#include "device_lock.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring object_name(uint64_t volume, const wchar_t *suffix) {
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"Local\\molvane-device-%08llX%ls",
                  static_cast<unsigned long long>(volume), suffix);
    return name;
}

int64_t read_holder(uint64_t volume) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, object_name(volume, L"-pid").c_str());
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
                                        sizeof(DWORD), object_name(volume, L"-pid").c_str());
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

DeviceLock::Result DeviceLock::take(uint64_t volume) {
    release();
    holder_ = 0;
    // A mutex is re-entrant for the thread that owns it, so ownership cannot
    // tell a second lock of this thread; whether the name already exists can.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, object_name(volume, L"").c_str());
    if (mutex == nullptr) {
        return Result::Unavailable;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        holder_ = read_holder(volume);
        return Result::Busy;
    }
    handle_ = reinterpret_cast<intptr_t>(mutex);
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
        ReleaseMutex(reinterpret_cast<HANDLE>(handle_));
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
    handle_ = -1;
}
