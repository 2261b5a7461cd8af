// Destinations on POSIX systems.
#include "destination.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace {

// SYMLOOP_MAX where the system names it; 40 is what Linux follows.
constexpr int MAX_LINKS = 40;

// "/a/b" gives "/a", "/a" gives "/" rather than an empty string, and a bare "a" gives ".".
std::string folder_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string resolve_links(const std::string &path) {
    std::string current = path;
    // Passes 0 to 39 can follow 40 links and pass 40 still returns what they lead to; a 41st link
    // ends the loop with an empty result.
    for (int hops = 0; hops <= MAX_LINKS; ++hops) {
        struct stat st {};
        // A failed lstat ends the walk too, so a name not yet created is a valid answer.
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = readlink(current.c_str(), target.data(), target.size() - 1);
        if (n <= 0) {
            return current;
        }
        // readlink writes no terminating NUL, so the length comes from n.
        std::string next(target.data(), static_cast<size_t>(n));
        if (next.front() != '/') {
            next = folder_of(current).append("/").append(next);
        }
        current = std::move(next);
    }
    return std::string();
}

bool is_standard_stream(const std::string &path) {
    struct stat named {};
    if (stat(path.c_str(), &named) != 0) {
        return false;
    }
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream {};
        // A closed descriptor fails fstat and matches nothing.
        if (fstat(fd, &stream) == 0 && stream.st_dev == named.st_dev &&
            stream.st_ino == named.st_ino) {
            return true;
        }
    }
    return false;
}

bool is_read_only(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return true;
    }
    // errno counts only once access has failed; failures for other reasons do not make the file
    // read-only.
    return access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

bool same_file(const std::string &a, const std::string &b) {
    struct stat first {};
    struct stat second {};
    // Inode numbers are unique only within one device, so both must match.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
