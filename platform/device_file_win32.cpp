// Device files on Windows. The windows are opened with FILE_FLAG_NO_BUFFERING
// so that every read reaches the device; such reads need a sector-aligned
// buffer, offset and count, so any other request goes through an aligned
// bounce buffer. The mailbox is created anew and flushed before it is closed.
#include "device_file.h"
#include "sector_read.h"

#include "win32_text.h"
#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr DWORD MAX_SINGLE_IO = 0x40000000; // keep one ReadFile/WriteFile well inside a DWORD

HANDLE as_handle(intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

// One read only: the data window streams, so a second read to fill a short
// one would take bytes the caller never asked for.
int64_t read_at(HANDLE file, void *buffer, int64_t count, int64_t offset) {
    LARGE_INTEGER position;
    position.QuadPart = offset;
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
        return -1;
    }
    DWORD got = 0;
    if (!ReadFile(file, buffer, static_cast<DWORD>(count), &got, nullptr)) {
        return -1;
    }
    return got;
}

bool write_all(HANDLE file, const void *data, size_t length) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < length) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(length - done, MAX_SINGLE_IO));
        DWORD written = 0;
        if (!WriteFile(file, bytes + done, piece, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

// The volume serial number of the volume that holds an open file.
std::optional<uint64_t> handle_volume(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.dwVolumeSerialNumber);
}

// Whether path names a file (not a folder).
bool is_file(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool seal_and_close(HANDLE file, const void *data, size_t length) {
    bool ok = write_all(file, data, length);
    ok = FlushFileBuffers(file) != 0 && ok;
    ok = CloseHandle(file) != 0 && ok;
    return ok;
}

} // namespace

// The serial number the file system keeps in memory for the volume: no read
// reaches the device. A drive letter whose device has gone answers with
// another volume's serial or not at all.
std::optional<uint64_t> volume_identity(const std::string &root) {
    // GetVolumeInformationW takes a volume's own root ("E:\"); root is one, or
    // any folder when MOLVANE_VOLUMES names one.
    const std::wstring wide = to_wide((root + "\\").c_str());
    wchar_t volume_root[MAX_PATH + 1] = {};
    DWORD serial = 0;
    if (!GetVolumePathNameW(wide.c_str(), volume_root, MAX_PATH + 1) ||
        !GetVolumeInformationW(volume_root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(serial);
}

// A volume root is "E:", so the file is "E:\CMD.CMD".
std::string path_in_root(const std::string &root, const char *file_name) {
    return root + "\\" + file_name;
}

UnbufferedReader::~UnbufferedReader() {
    close();
}

bool UnbufferedReader::open(const char *path) {
    close();
    if (path == nullptr) {
        return false;
    }
    const std::wstring wide = to_wide(path);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // No GetFileType here: asking what kind of object the handle is can make
    // the system read the file's first bytes (Wine does), and a read of the
    // data window hands out the device's next answer. A device file on a
    // drive is always a disk file; open_on_volume checks the volume it is on.
    handle_ = reinterpret_cast<intptr_t>(file);
    direct_ = true;
    return true;
}

bool UnbufferedReader::open_on_volume(const char *path, uint64_t volume) {
    if (!open(path)) {
        return false;
    }
    // The file that was opened, not the path, is checked.
    if (handle_volume(as_handle(handle_)) != volume) {
        close();
        return false;
    }
    return true;
}

void UnbufferedReader::close() {
    if (handle_ != -1) {
        CloseHandle(as_handle(handle_));
    }
    handle_ = -1;
}

int64_t UnbufferedReader::read(void *buffer, int64_t count, int64_t offset) {
    if (handle_ == -1 || buffer == nullptr || count < 0 || offset < 0 ||
        count > static_cast<int64_t>(MAX_SINGLE_IO)) {
        return -1;
    }
    HANDLE file = as_handle(handle_);
    return read_whole_sectors(buffer, count, offset, [file](void *into, int64_t n, int64_t at) {
        return read_at(file, into, n, at);
    });
}

bool write_sealed(const char *path, const void *data, size_t length) {
    if (path == nullptr || (data == nullptr && length > 0)) {
        return false;
    }
    const std::wstring wide = to_wide(path);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    return seal_and_close(file, data, length);
}

bool write_sealed_on_volume(const std::string &root, uint64_t volume, const char *file_name,
                            const char *guard, const void *data, size_t length) {
    if (file_name == nullptr || guard == nullptr || (data == nullptr && length > 0)) {
        return false;
    }
    // The drive letter must still be the volume, and the volume must be the
    // device's: its own file (guard) is there or file_name already is.
    const std::wstring wide = to_wide(path_in_root(root, file_name).c_str());
    if (volume_identity(root) != volume ||
        !(is_file(wide) || is_file(to_wide(path_in_root(root, guard).c_str())))) {
        return false;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    // Another volume may have taken the letter between the check and the
    // open; a file this call created there is removed again. (The volume
    // check also keeps out anything that is no file on that disk; asking the
    // object type instead can make the system read the mailbox.)
    if (handle_volume(file) != volume) {
        CloseHandle(file);
        if (created) {
            DeleteFileW(wide.c_str());
        }
        return false;
    }
    return seal_and_close(file, data, length);
}

// No folder handle on Windows: a drive letter names the volume, and
// write_sealed_on_volume checks it and the file it opens on every write.
VolumeFolder::~VolumeFolder() {
    close();
}

bool VolumeFolder::open(const std::string &root, uint64_t volume) {
    held_ = volume_identity(root) == volume;
    volume_ = volume;
    return held_;
}

void VolumeFolder::close() {
    held_ = false;
}

bool VolumeFolder::is_open() const {
    return held_;
}

bool VolumeFolder::write_sealed(const std::string &root, const char *file_name, const char *guard,
                                const void *data, size_t length) const {
    return held_ && write_sealed_on_volume(root, volume_, file_name, guard, data, length);
}

OutputFile::~OutputFile() {
    close();
}

bool OutputFile::create(const char *path) {
    close();
    failed_ = false;
    error_ = 0;
    if (path == nullptr) {
        error_ = ERROR_INVALID_PARAMETER;
        return false;
    }
    const std::wstring wide = to_wide(path);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = GetLastError();
        handle_ = -1;
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}

int64_t OutputFile::write(const void *data, int64_t length) {
    if (handle_ == -1 || data == nullptr || length < 0) {
        failed_ = true;
        return 0;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    int64_t done = 0;
    while (done < length) {
        const DWORD piece = static_cast<DWORD>(
            std::min<int64_t>(length - done, static_cast<int64_t>(MAX_SINGLE_IO)));
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), bytes + done, piece, &written, nullptr) ||
            written == 0) {
            const DWORD code = GetLastError();
            failed_ = true;
            error_ = code != 0 ? code : ERROR_WRITE_FAULT;
            break;
        }
        done += written;
    }
    return done;
}

bool OutputFile::close() {
    if (handle_ == -1) {
        return false;
    }
    const bool closed = CloseHandle(as_handle(handle_)) != 0;
    if (!closed) {
        error_ = GetLastError();
    }
    handle_ = -1;
    return closed && !failed_;
}

namespace {

// Opened with FILE_SHARE_DELETE, so the finished file can be renamed while
// the job still holds it, and without FILE_SHARE_WRITE, so a second job's
// probe (which asks to share nothing) is refused while this one lives.
constexpr DWORD OUTPUT_SHARE = FILE_SHARE_READ | FILE_SHARE_DELETE;

enum class Stale { Removed, Busy, Failed };

// What already has the name: a link (a reparse point) is removed itself, never
// followed; a file is removed only when no job holds it open. The error code
// tells why on Failed.
Stale remove_stale(const std::wstring &path, DWORD *error) {
    HANDLE old = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (old == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        if (*error == ERROR_FILE_NOT_FOUND) {
            return Stale::Removed;
        }
        return *error == ERROR_SHARING_VIOLATION ? Stale::Busy : Stale::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    Stale result = Stale::Failed;
    *error = ERROR_FILE_EXISTS;
    if (GetFileInformationByHandle(old, &info)) {
        const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
            *error = ERROR_DIRECTORY;
        } else {
            FILE_DISPOSITION_INFO dispose{};
            dispose.DeleteFile = TRUE;
            if (SetFileInformationByHandle(old, FileDispositionInfo, &dispose, sizeof dispose)) {
                result = Stale::Removed;
            } else {
                *error = GetLastError();
            }
        }
    }
    CloseHandle(old);
    return result;
}

} // namespace

OutputFile::Fresh OutputFile::create_fresh(const char *path) {
    close();
    failed_ = false;
    error_ = 0;
    if (path == nullptr) {
        error_ = ERROR_INVALID_PARAMETER;
        return Fresh::Failed;
    }
    const std::wstring wide = to_wide(path);
    for (int round = 0; round < 8; ++round) {
        HANDLE file =
            CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, OUTPUT_SHARE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            if (GetFileType(file) != FILE_TYPE_DISK) {
                CloseHandle(file);
                error_ = ERROR_INVALID_NAME;
                return Fresh::Failed;
            }
            handle_ = reinterpret_cast<intptr_t>(file);
            return Fresh::Created;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            error_ = code;
            return Fresh::Failed;
        }
        DWORD why = 0;
        switch (remove_stale(wide, &why)) {
        case Stale::Removed:
            break;
        case Stale::Busy:
            return Fresh::Busy;
        case Stale::Failed:
            error_ = why;
            return Fresh::Failed;
        }
    }
    return Fresh::Busy;
}

bool OutputFile::sync() {
    if (handle_ == -1) {
        return false;
    }
    if (!FlushFileBuffers(as_handle(handle_))) {
        error_ = GetLastError();
        return false;
    }
    return true;
}

bool OutputFile::is_named(const char *path) const {
    if (handle_ == -1 || path == nullptr) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION opened{}, named{};
    HANDLE other = CreateFileW(to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (other == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool same = GetFileInformationByHandle(as_handle(handle_), &opened) &&
                      GetFileInformationByHandle(other, &named) &&
                      opened.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                      opened.nFileIndexHigh == named.nFileIndexHigh &&
                      opened.nFileIndexLow == named.nFileIndexLow;
    CloseHandle(other);
    return same;
}

std::optional<uint64_t> OutputFile::volume() const {
    if (handle_ == -1) {
        return std::nullopt;
    }
    return handle_volume(as_handle(handle_));
}

int64_t OutputFile::size() const {
    LARGE_INTEGER size;
    if (handle_ == -1 || !GetFileSizeEx(as_handle(handle_), &size)) {
        return -1;
    }
    return size.QuadPart;
}

bool OutputFile::truncate(int64_t size) {
    if (handle_ == -1 || size < 0) {
        return false;
    }
    LARGE_INTEGER position;
    position.QuadPart = size;
    return SetFilePointerEx(as_handle(handle_), position, nullptr, FILE_BEGIN) &&
           SetEndOfFile(as_handle(handle_)) &&
           SetFilePointerEx(as_handle(handle_), position, nullptr, FILE_BEGIN);
}

std::string OutputFile::error_text() const {
    return error_ == 0 ? std::string() : system_message(static_cast<DWORD>(error_));
}

bool OutputFile::is_open() const {
    return handle_ != -1;
}

bool paths_are_utf8() {
    return true;
}

int open_for_reading(const char *path, FileKind *kind) {
    FileKind found = FileKind::Missing;
    int fd = -1;
    if (path != nullptr) {
        fd = _wopen(to_wide(path).c_str(), _O_RDONLY | _O_BINARY);
    }
    if (fd >= 0) {
        // A pipe, a console or another device opens like a file: only a file
        // on a disk is one.
        const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
        found = GetFileType(handle) == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Other;
    } else if (path != nullptr && file_kind(path) == FileKind::Directory) {
        found = FileKind::Directory; // a folder cannot be opened this way at all
    }
    if (found != FileKind::Regular) {
        if (fd >= 0) {
            _close(fd);
            fd = -1;
        }
        if (found != FileKind::Missing) {
            errno = found == FileKind::Directory ? EISDIR : ENXIO;
        }
    }
    if (kind != nullptr) {
        *kind = found;
    }
    return fd;
}

FileKind file_kind(const char *path, bool follow_links) {
    if (path == nullptr) {
        return FileKind::Missing;
    }
    const std::wstring wide = to_wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return FileKind::Missing;
    }
    if (!follow_links && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return FileKind::Link;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileKind::Directory;
    }
    // Opened for no access at all, which only lets the handle be asked about
    // the object: a file on a disk, or a pipe, console or other device.
    HANDLE file =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return FileKind::Regular; // there, but busy: the create that follows says why
    }
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Other;
}

int64_t file_size(const char *path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path == nullptr ||
        !GetFileAttributesExW(to_wide(path).c_str(), GetFileExInfoStandard, &data)) {
        return -1;
    }
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool truncate_file(const char *path, int64_t size) {
    if (path == nullptr || size < 0) {
        return false;
    }
    HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER position;
    position.QuadPart = size;
    const bool ok = SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

bool replace_file(const char *from, const char *to, std::string *why) {
    DWORD error = ERROR_INVALID_PARAMETER;
    if (from != nullptr && to != nullptr) {
        const std::wstring wide_from = to_wide(from);
        const std::wstring wide_to = to_wide(to);
        if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        error = GetLastError();
    }
    if (why != nullptr) {
        *why = system_message(error);
    }
    return false;
}

FreshMove move_to_fresh_name(const char *from, const char *to, std::string *why) {
    DWORD error = ERROR_INVALID_PARAMETER;
    if (from != nullptr && to != nullptr) {
        const std::wstring wide_from = to_wide(from);
        const std::wstring wide_to = to_wide(to);
        // Without MOVEFILE_REPLACE_EXISTING the move itself refuses a name in use.
        if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH)) {
            return FreshMove::Moved;
        }
        error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            return FreshMove::Taken;
        }
    }
    if (why != nullptr) {
        *why = system_message(error);
    }
    return FreshMove::Failed;
}

bool OutputFile::write_at(const void *data, int64_t length, int64_t offset) {
    if (handle_ == -1 || data == nullptr || length < 0 || offset < 0) {
        return false;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    int64_t done = 0;
    while (done < length) {
        const DWORD piece = static_cast<DWORD>(
            std::min<int64_t>(length - done, static_cast<int64_t>(MAX_SINGLE_IO)));
        // The offset goes in the OVERLAPPED block; on a handle opened for
        // synchronous I/O the call still waits for the write.
        OVERLAPPED at = {};
        const uint64_t position = static_cast<uint64_t>(offset + done);
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), bytes + done, piece, &written, &at) || written == 0) {
            const DWORD code = GetLastError();
            failed_ = true;
            error_ = code != 0 ? code : ERROR_WRITE_FAULT;
            return false;
        }
        done += written;
    }
    return true;
}
