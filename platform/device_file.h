// File access for the device's windows, its mailbox and ordinary output files.
// Paths are UTF-8 on Windows (turned into the system's UTF-16 here) and the
// system's own bytes elsewhere, where a file name need not be UTF-8 at all
// (paths_are_utf8() tells which).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The path of file_name in the folder root (a volume root without a trailing
// separator), joined with the system's separator.
std::string path_in_root(const std::string &root, const char *file_name);

// What tells one mounted volume from another: the st_dev of root on POSIX,
// the volume serial number of root's drive on Windows. A mount folder whose
// volume has gone gives the identity of the volume beneath it, so a change
// shows that root is no longer the same volume. Empty when root cannot be
// examined. Cheap enough for every command: no request reaches the device.
std::optional<uint64_t> volume_identity(const std::string &root);

// Reads count bytes at offset so that the read reaches the device, not a cache.
// One read: the count may come back short. Returns the bytes read, or -1 when
// the file cannot be opened or read. Any buffer, count and offset will do;
// 4096-aligned buffers with whole 512-byte sectors avoid a bounce copy.
int64_t read_unbuffered(const char *path, void *buffer, int64_t count, int64_t offset);

// One window held open for a run of unbuffered reads: a streamed transfer
// then costs one read per chunk instead of an open, a read and a close. Each
// read still reaches the device.
class UnbufferedReader {
public:
    UnbufferedReader() = default;
    ~UnbufferedReader();
    UnbufferedReader(const UnbufferedReader &) = delete;
    UnbufferedReader &operator=(const UnbufferedReader &) = delete;

    bool open(const char *path);
    // As open(), but only a file on the volume with that identity (as
    // volume_identity gives it): a file of the same name on any other volume
    // is closed again at once and false returned.
    bool open_on_volume(const char *path, uint64_t volume);
    // As read_unbuffered, on the open file; -1 when it is not open.
    int64_t read(void *buffer, int64_t count, int64_t offset);
    void close();
    bool is_open() const { return handle_ != -1; }

private:
    intptr_t handle_ = -1;
    bool direct_ = false; // opened for direct I/O (alignment rules apply)
};

// Creates or truncates path, writes length bytes in one write and makes sure
// they have reached the device before returning. True when all were written.
bool write_sealed(const char *path, const void *data, size_t length);

// write_sealed for the file file_name in root, but only while root is still
// the volume with that identity, and never as a new file unless guard (a file
// the volume always has) is there too, on that volume: a mount folder whose
// volume has gone never receives file_name. False when root is another
// volume, when neither file_name nor guard is there, or when the write fails.
bool write_sealed_on_volume(const std::string &root, uint64_t volume, const char *file_name,
                            const char *guard, const void *data, size_t length);

// The root folder of a volume, held open for a run of sealed writes (a job's
// commands): each write then costs one look at root's identity instead of a
// handle on root opened, examined and closed, with the same guarantees as
// write_sealed_on_volume. POSIX holds a handle on the folder; holding it
// keeps the volume busy (a plain unmount fails), so it is held no longer
// than a job. Windows holds no handle and writes as write_sealed_on_volume.
class VolumeFolder {
public:
    VolumeFolder() = default;
    ~VolumeFolder();
    VolumeFolder(const VolumeFolder &) = delete;
    VolumeFolder &operator=(const VolumeFolder &) = delete;

    // Holds root when it is the volume with that identity (the folder that
    // was opened is checked, not the path); false, holding nothing, otherwise.
    bool open(const std::string &root, uint64_t volume);
    void close();
    bool is_open() const;
    uint64_t volume() const { return volume_; }
    // write_sealed_on_volume(root, volume(), file_name, guard, data, length):
    // false unless root is still the held volume at the call, and the file
    // is opened in the held folder, so never in a folder another volume or
    // an unmount has put under root's name since.
    bool write_sealed(const std::string &root, const char *file_name, const char *guard,
                      const void *data, size_t length) const;

private:
    intptr_t handle_ = -1;
    uint64_t volume_ = 0;
    [[maybe_unused]] bool held_ = false; // Windows: open() succeeded
};

// An ordinary buffered output file (dump files).
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool create(const char *path);                   // create anew, truncating any existing file
    int64_t write(const void *data, int64_t length); // bytes written (less than length on error)
    // Writes length bytes at offset from the file's start, leaving the
    // position of write() alone where the system allows; true when all of
    // them were written.
    bool write_at(const void *data, int64_t length, int64_t offset);
    bool close(); // true when everything reached the file system
    bool is_open() const;

    enum class Fresh {
        Created, // a new, empty file of this object's own
        Busy,    // another job is writing a file of that name
        Failed,  // see error_text()
    };
    // Creates path as a new file that only this object writes: never through
    // a symbolic link and never into a file that was there. Whatever already
    // has the name and no running job holds (a link, a file an earlier job
    // left) is removed first; a file another job is writing is left alone
    // (Busy). The file stays claimed until this object closes it, so a second
    // job for the same name sees it as Busy.
    Fresh create_fresh(const char *path);
    // Pushes what was written to the disk itself (fsync, FlushFileBuffers):
    // after a power cut the file holds it. True when done.
    bool sync();
    // Whether path still names the open file (not a link, not another file).
    bool is_named(const char *path) const;
    // The volume of the open file, as volume_identity gives it.
    std::optional<uint64_t> volume() const;
    // The open file's size, or -1; cutting it to size bytes.
    int64_t size() const;
    bool truncate(int64_t size);
    // The operating system's own words (UTF-8) for the last failure of
    // create(), write() or close(): what a user needs to see to act on it
    // (a full disk, a folder without write access). Empty when none failed.
    std::string error_text() const;

private:
    intptr_t handle_ = -1;
    bool failed_ = false;     // a write fell short since create()
    unsigned long error_ = 0; // errno or GetLastError() of the last failure; 0 none
};

// True where this layer takes paths as UTF-8 (Windows), false where it takes
// the system's bytes as they are (POSIX: any bytes but '/' and NUL).
bool paths_are_utf8();

// What a path names, following symbolic links unless told not to. Other: a
// pipe, a terminal or other device, a socket: nothing a dump may be written
// to, and opening one for writing may wait for ever (a pipe without a
// reader). Link: a symbolic link (a reparse point on Windows), when links
// are not followed.
enum class FileKind { Missing, Regular, Directory, Other, Link };
FileKind file_kind(const char *path, bool follow_links = true);

// The size of an existing file, or -1.
int64_t file_size(const char *path);
// Opens an existing regular file for reading: a C runtime file descriptor
// (for QFile::open(int, ...)), or -1. The name is taken as the system's
// bytes, so a file whose name is not UTF-8 can be read too. A pipe, a device,
// a socket or a folder is refused without waiting on it (a pipe opened the
// ordinary way waits for a writer for ever), and the kind of what was opened
// decides, not what the name was a moment before. kind, when given, tells
// why: Missing when nothing could be opened (errno says why), Directory or
// Other when it is not a regular file, Regular on success.
int open_for_reading(const char *path, FileKind *kind = nullptr);
// Cuts an existing file to size bytes; true when done.
bool truncate_file(const char *path, int64_t size);
// Gives the file from the name to, replacing a file that already has it, and
// makes the new name itself durable (the folder is flushed after the rename).
// On failure from is untouched and why holds the system's words (UTF-8).
bool replace_file(const char *from, const char *to, std::string *why);
// Gives the file from the name to only while no file has it (the test and
// the move one step where the file system allows), making the new name
// durable as replace_file does: Taken when the name is in use, from then
// untouched.
enum class FreshMove { Moved, Taken, Failed };
FreshMove move_to_fresh_name(const char *from, const char *to, std::string *why);
