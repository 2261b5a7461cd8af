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
