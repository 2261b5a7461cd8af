// Removable volumes on Windows: the drive letters A to Z in order.
#include "volumes.h"

#include <windows.h>

#include <cstdlib>

namespace {

constexpr int DRIVE_LETTERS = 26;
constexpr DWORD LABEL_CAPACITY = 100;

std::string to_utf8(const wchar_t *text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return std::string();
    }
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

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

} // namespace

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
