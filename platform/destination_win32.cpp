// Destinations on Windows. Symbolic links and junctions are reparse points;
// the system resolves them for an open handle.
#include "destination.h"

#include "win32_text.h"

#include <windows.h>

#include <string>

namespace {

// A handle that may only be asked about the file, links followed.
HANDLE query_handle(const std::string &path) {
    return CreateFileW(to_wide(path).c_str(), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

std::string resolve_links(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    HANDLE file = query_handle(path);
    if (file == INVALID_HANDLE_VALUE) {
        // A link to nothing: the system will not say where it leads, so the
        // dump is refused rather than written through it.
        return std::string();
    }
    wchar_t final_path[32768];
    const DWORD length = GetFinalPathNameByHandleW(file, final_path, 32768, FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (length == 0 || length >= 32768) {
        return std::string();
    }
    std::wstring resolved(final_path, length);
    // "\\?\C:\..." for a drive, "\\?\UNC\server\..." for a share.
    if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        resolved = L"\\\\" + resolved.substr(8);
    } else if (resolved.rfind(L"\\\\?\\", 0) == 0) {
        resolved = resolved.substr(4);
    }
    return to_utf8(resolved);
}

namespace {

// The file's volume and index, links followed; false when it cannot be opened.
bool file_identity(const std::string &path, BY_HANDLE_FILE_INFORMATION &info) {
    HANDLE file = query_handle(path);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known;
}

} // namespace

bool same_file(const std::string &a, const std::string &b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return file_identity(a, first) && file_identity(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool is_standard_stream(const std::string &path) {
    BY_HANDLE_FILE_INFORMATION named{};
    if (!file_identity(path, named)) {
        return false;
    }
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE stream = GetStdHandle(which);
        BY_HANDLE_FILE_INFORMATION info{};
        if (stream != nullptr && stream != INVALID_HANDLE_VALUE &&
            GetFileType(stream) == FILE_TYPE_DISK && GetFileInformationByHandle(stream, &info) &&
            info.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
            info.nFileIndexHigh == named.nFileIndexHigh &&
            info.nFileIndexLow == named.nFileIndexLow) {
            return true;
        }
    }
    return false;
}

bool is_read_only(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
