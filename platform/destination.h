// What a dump's destination name really is, before anything is written: the
// file its links lead to, whether that is one of the process's own standard
// streams, and whether it may be written at all.
#pragma once

#include <string>

// The file a name stands for once its symbolic links are followed (a chain of
// them; a relative target is read from its link's folder), whether that file
// exists or not: a dump to a link replaces the file it points to, beside that
// file, and leaves the link a link. A name that is no link comes back as it
// is. Empty when the links go round in a loop or too deep to follow, or (on
// Windows, where the system resolves them) lead to nothing it can open.
std::string resolve_links(const std::string &path);

// True when path names the same file as the process's standard input, output
// or error: "/dev/stdout", or the very file the shell redirected output to.
bool is_standard_stream(const std::string &path);

// True when path is an existing file that may not be written to: no write
// permission for anybody (a file made read-only on purpose, which even root
// may write), or one the system would refuse this process.
bool is_read_only(const std::string &path);

// True when a and b are both existing files and the same one, links
// followed: the same device and inode (on Windows the same volume and file
// index), so a hard link or another spelling of a name counts too.
bool same_file(const std::string &a, const std::string &b);

// What stands in the way of writing a whole file to path as a dump does: to
// "<file>.partial" beside the file path's links lead to, renamed over that
// file once complete.
enum class DestinationProblem {
    None,
    Folder,         // at: a folder (the name, the file it leads to, or its .partial)
    NotRegular,     // at: a pipe, a device or a socket
    Unresolvable,   // path's links go round in a loop or lead to nothing
    StandardStream, // the file is the process's own standard input, output or error
    ReadOnly,       // the file exists and may not be written
};

struct DestinationCheck {
    DestinationProblem problem = DestinationProblem::None;
    // The file path's links lead to, whether it exists or not (empty when
    // Unresolvable): the one to write, beside it.
    std::string resolved;
    // For Folder and NotRegular, the name found to be one: path itself, the
    // file its links lead to, or that file's ".partial".
    std::string at;
};

// Checks path as a destination, in this order: path itself, links followed,
// is no folder or special file; nor is the file it leads to; its ".partial"
// (never followed: whatever stands there is replaced) is no folder or special
// file either; the file is no standard stream and is not read-only.
DestinationCheck check_destination(const std::string &path);
