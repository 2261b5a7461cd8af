// Removable volumes on Windows: the drive letters A to Z in order.
#include "volumes.h"

#include "win32_text.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int DRIVE_LETTERS = 26;
constexpr DWORD LABEL_CAPACITY = 100;

// The override is read through the wide environment so that a path the ANSI
// code page cannot spell survives.
bool override_value(std::string *value) {
    const wchar_t *wide = _wgetenv(L"MOLVANE_VOLUMES");
    if (wide == nullptr) {
        return false;
    }
    *value = to_utf8(wide);
    return true;
}

// The volume a path lies on: its volume GUID name where the system gives one
// (a drive mounted in a folder, or under two letters, is still one volume),
// otherwise the mount point (the drive letter and its separator). Empty when the path cannot be
// looked at.
std::wstring volume_of(const std::string &path) {
    const std::wstring wide = to_wide(path);
    if (wide.empty() || GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return std::wstring();
    }
    wchar_t mount_point[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(wide.c_str(), mount_point, MAX_PATH)) {
        return std::wstring();
    }
    wchar_t guid_name[MAX_PATH + 1] = {};
    if (GetVolumeNameForVolumeMountPointW(mount_point, guid_name, MAX_PATH)) {
        return guid_name;
    }
    return mount_point;
}

} // namespace

bool same_volume(const std::string &a, const std::string &b) {
    const std::wstring va = volume_of(a);
    const std::wstring vb = volume_of(b);
    // Drive letters and GUID names compare without regard to case.
    return !va.empty() && !vb.empty() &&
           CompareStringOrdinal(va.c_str(), -1, vb.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::vector<Volume> list_volumes() {
    std::string value;
    if (override_value(&value)) {
        return parse_volume_override(value);
    }

    std::vector<Volume> volumes;
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < DRIVE_LETTERS; ++i) {
        if ((mask & (DWORD(1) << i)) == 0) {
            continue;
        }
        const wchar_t letter = static_cast<wchar_t>(L'A' + i);
        const wchar_t root[] = {letter, L':', L'\\', L'\0'};
        Volume volume;
        volume.root = std::string(1, static_cast<char>('A' + i)) + ":";
        volume.removable = GetDriveTypeW(root) == DRIVE_REMOVABLE;
        if (volume.removable) {
            // An unreadable label stays empty and fails the label test.
            wchar_t label[LABEL_CAPACITY] = {};
            GetVolumeInformationW(root, label, LABEL_CAPACITY, nullptr, nullptr, nullptr, nullptr,
                                  0);
            label[LABEL_CAPACITY - 1] = L'\0';
            volume.label = to_utf8(label);
        }
        volumes.push_back(std::move(volume));
    }
    return volumes;
}
