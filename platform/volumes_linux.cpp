// Removable volumes on Linux, read from the kernel's own tables: the mount
// table in /proc, the device tree in /sys and udev's label links in /dev.
// Every file is read under a root prefix so that tests can hand in a fake tree.
#include "volumes_linux.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

constexpr int MAX_LINK_DEPTH = 40; // as the kernel allows for one lookup

std::vector<std::string> split_path(const std::string &path) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/')) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

std::string join_path(const std::vector<std::string> &parts) {
    if (parts.empty()) {
        return "/";
    }
    std::string path;
    for (const std::string &part : parts) {
        path += '/';
        path += part;
    }
    return path;
}

std::string base_name(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_path(const std::string &path) {
    std::vector<std::string> parts = split_path(path);
    if (!parts.empty()) {
        parts.pop_back();
    }
    return join_path(parts);
}

bool read_link(const std::string &path, std::string *target) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlink(path.c_str(), &buffer[0], buffer.size());
        if (n < 0) {
            return false;
        }
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            *target = buffer;
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Follows the symbolic links of an absolute path as if sysroot were "/":
// absolute link targets start over at sysroot, relative ones from the link's
// folder. Gives the path without the prefix; false when any part is missing.
bool resolve_in_root(const std::string &sysroot, const std::string &path, std::string *resolved) {
    std::vector<std::string> pending = split_path(path);
    std::reverse(pending.begin(), pending.end());
    std::vector<std::string> done;
    int links = 0;
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!done.empty()) {
                done.pop_back();
            }
            continue;
        }
        done.push_back(part);
        const std::string full = sysroot + join_path(done);
        struct stat st {};
        if (lstat(full.c_str(), &st) != 0) {
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            continue;
        }
        std::string target;
        if (++links > MAX_LINK_DEPTH || !read_link(full, &target)) {
            return false;
        }
        done.pop_back();
        if (!target.empty() && target[0] == '/') {
            done.clear();
        }
        std::vector<std::string> parts = split_path(target);
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            pending.push_back(*it);
        }
    }
    *resolved = join_path(done);
    return true;
}

bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string read_first_line(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The mount table writes blanks, tabs, newlines and backslashes in paths as
// three-digit octal escapes (\040 \011 \012 \134).
std::string decode_octal_escapes(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// udev writes unsafe characters of a label link's name as \xHH.
std::string decode_hex_escapes(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const int hi = hex_value(text[i + 2]);
            const int lo = hex_value(text[i + 3]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

struct MountEntry {
    std::string mount_point;
    std::string device; // "MAJOR:MINOR"
    std::string source; // the mount source, e.g. /dev/sdb1
};

// The visible mounts, keyed by mount point so that they come out in
// mount-point order; a later mount on the same point hides the earlier one.
std::map<std::string, MountEntry> read_mounts(const std::string &sysroot) {
    std::map<std::string, MountEntry> mounts;
    std::ifstream in(sysroot + "/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> field;
        std::string word;
        while (fields >> word) {
            field.push_back(word);
        }
        // id, parent id, major:minor, root, mount point, options, optional
        // fields..., "-", file system type, source, super options
        if (field.size() < 5) {
            continue;
        }
        MountEntry entry;
        entry.device = field[2];
        entry.mount_point = decode_octal_escapes(field[4]);
        const auto dash = std::find(field.begin() + 5, field.end(), std::string("-"));
        if (dash != field.end() && field.end() - dash > 2) {
            entry.source = decode_octal_escapes(*(dash + 2));
        }
        if (entry.mount_point.empty() || entry.mount_point[0] != '/') {
            continue;
        }
        mounts[entry.mount_point] = entry;
    }
    return mounts;
}

// The sysfs folder of the mounted block device (a partition or a whole disk),
// or false for a file system without one (tmpfs, proc, FUSE).
bool find_block_device(const std::string &sysroot, const MountEntry &mount, std::string *sys_dir) {
    if (!mount.device.empty() &&
        resolve_in_root(sysroot, "/sys/dev/block/" + mount.device, sys_dir)) {
        return true;
    }
    // File systems on a block device that still report an anonymous device
    // number (btrfs, or ntfs-3g through FUSE) name the device as their source.
    if (mount.source.compare(0, 5, "/dev/") != 0) {
        return false;
    }
    std::string node;
    if (!resolve_in_root(sysroot, mount.source, &node)) {
        node = mount.source;
    }
    return resolve_in_root(sysroot, "/sys/class/block/" + base_name(node), sys_dir);
}

bool on_hotplug_bus(const std::string &sysroot, const std::string &disk_dir) {
    for (std::string dir = disk_dir; dir.size() > 1 && dir != "/sys"; dir = parent_path(dir)) {
        std::string target;
        if (!read_link(sysroot + dir + "/subsystem", &target)) {
            continue;
        }
        const std::string bus = base_name(target);
        if (bus == "usb" || bus == "mmc" || bus == "ieee1394") {
            return true;
        }
    }
    return false;
}

// The label udev gives the device, from the links in /dev/disk/by-label that
// lead to its node; empty when there is none.
std::string find_label(const std::string &sysroot, const std::string &sys_dir) {
    const std::string device_name = base_name(sys_dir);
    const std::string device_number = read_first_line(sysroot + sys_dir + "/dev");
    const std::string folder = "/dev/disk/by-label";

    std::vector<std::string> names;
    if (DIR *dir = opendir((sysroot + folder).c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());

    for (const std::string &name : names) {
        std::string node;
        // A link left behind by a device that is gone leads nowhere: skip it.
        if (!resolve_in_root(sysroot, std::string(folder).append("/").append(name), &node)) {
            continue;
        }
        bool same = base_name(node) == device_name;
        struct stat st {};
        if (!same && !device_number.empty() && stat((sysroot + node).c_str(), &st) == 0 &&
            S_ISBLK(st.st_mode)) {
            same = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) ==
                   device_number;
        }
        if (same) {
            return decode_hex_escapes(name);
        }
    }
    return std::string();
}

} // namespace

std::vector<Volume> list_linux_volumes(const std::string &sysroot) {
    std::vector<Volume> volumes;
    for (const auto &item : read_mounts(sysroot)) {
        const MountEntry &mount = item.second;
        Volume volume;
        volume.root = mount.mount_point;

        std::string sys_dir;
        if (find_block_device(sysroot, mount, &sys_dir)) {
            // Removability belongs to the disk, not to one of its partitions.
            std::string disk_dir = sys_dir;
            if (exists(sysroot + sys_dir + "/partition")) {
                disk_dir = parent_path(sys_dir);
            }
            volume.removable = read_first_line(sysroot + disk_dir + "/removable") == "1" ||
                               on_hotplug_bus(sysroot, disk_dir);
            volume.label = find_label(sysroot, sys_dir);
        }
        if (volume.label.empty()) {
            // Desktops mount a stick at /media/USER/LABEL.
            volume.label = base_name(mount.mount_point);
        }
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

std::vector<Volume> list_volumes() {
    if (const char *value = std::getenv("MOLVANE_VOLUMES")) {
        return parse_volume_override(value);
    }
    return list_linux_volumes(std::string());
}

bool same_volume(const std::string &a, const std::string &b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}
