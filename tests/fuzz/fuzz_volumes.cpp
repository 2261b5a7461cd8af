// The volume lists: the MOLVANE_VOLUMES value (parse_volume_override), and
// the Linux listing (list_linux_volumes) over a fake tree whose
// proc/self/mountinfo is the input, with /dev/disk/by-label links whose
// names and targets come from the input too.
//
// First byte: 0 -> the override; 1 -> mountinfo; 2 -> mountinfo whose first
// two lines are a label link's name and target.
#include "fuzz_check.h"

#include "volumes.h"
#include "volumes_linux.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void write_text(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string made_root;

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// The fake tree goes when the process ends, so replays leave nothing in /tmp.
void remove_fake_root() {
    if (!made_root.empty())
        nftw(made_root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// One fake root per process: a USB stick sdb with partition sdb1 (8:17),
// mounted wherever the input says.
const std::string &fake_root() {
    static const std::string root = [] {
        // Every input rewrites files here: a memory file system (TMPDIR, as
        // scripts/fuzz sets it) runs this several times faster than a disk.
        const char *tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") +
                           "/molvane-fuzz-volumes-XXXXXX";
        FUZZ_CHECK(mkdtemp(name.data()) != nullptr);
        const std::string r = name;
        for (const char *dir :
             {"/proc", "/proc/self", "/sys", "/sys/dev", "/sys/dev/block", "/sys/devices",
              "/sys/devices/usb1", "/sys/devices/usb1/block", "/sys/devices/usb1/block/sdb",
              "/sys/devices/usb1/block/sdb/sdb1", "/sys/bus", "/sys/bus/usb", "/dev", "/dev/disk",
              "/dev/disk/by-label"})
            FUZZ_CHECK(mkdir((r + dir).c_str(), 0700) == 0);
        write_text(r + "/sys/devices/usb1/block/sdb/removable", "0\n");
        write_text(r + "/sys/devices/usb1/block/sdb/sdb1/partition", "1\n");
        write_text(r + "/sys/devices/usb1/block/sdb/sdb1/dev", "8:17\n");
        write_text(r + "/dev/sdb1", "");
        FUZZ_CHECK(
            symlink("../../devices/usb1/block/sdb/sdb1", (r + "/sys/dev/block/8:17").c_str()) == 0);
        FUZZ_CHECK(symlink("../bus/usb", (r + "/sys/devices/usb1/subsystem").c_str()) == 0);
        made_root = r;
        std::atexit(remove_fake_root);
        return r;
    }();
    return root;
}

void clear_labels(const std::string &folder) {
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                unlink((folder + "/" + name).c_str());
        }
        closedir(dir);
    }
}

// A name a folder can hold: no '/' or NUL, not "." or "..", at most 255 bytes.
std::string link_name(std::string text) {
    std::replace(text.begin(), text.end(), '/', '_');
    std::replace(text.begin(), text.end(), '\0', '_');
    if (text.size() > 255)
        text.resize(255);
    if (text.empty() || text == "." || text == "..")
        text = "N64";
    return text;
}

std::string take_line(std::string &text) {
    const size_t end = text.find('\n');
    std::string line = text.substr(0, end);
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
    return line;
}

// The value's own escapes: a backslash before each ';' and before each backslash.
std::string escaped(const std::string &text) {
    std::string out;
    for (const char c : text) {
        if (c == ';' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

void check_override(const std::string &value) {
    const std::vector<Volume> volumes = parse_volume_override(value);
    FUZZ_CHECK(volumes.size() <= size_t(std::count(value.begin(), value.end(), '=')));
    std::string joined;
    for (const Volume &v : volumes) {
        FUZZ_CHECK(v.removable);
        FUZZ_CHECK(!v.root.empty());
        FUZZ_CHECK(v.root.size() == 1 || (v.root.back() != '/' && v.root.back() != '\\'));
        // The first '=' ends the label; a ';' reaches a label or a path only
        // through its escape.
        FUZZ_CHECK(v.label.find('=') == std::string::npos);
        joined += (joined.empty() ? "" : ";") + escaped(v.label) + "=" + escaped(v.root);
    }
    // What was read back out of a value reads the same when written again.
    const std::vector<Volume> again = parse_volume_override(joined);
    FUZZ_CHECK(again.size() == volumes.size());
    for (size_t i = 0; i < again.size(); ++i)
        FUZZ_CHECK(again[i].root == volumes[i].root && again[i].label == volumes[i].label);
}

void check_listing(std::string text, bool with_label) {
    const std::string &root = fake_root();
    const std::string labels = root + "/dev/disk/by-label";
    clear_labels(labels);
    if (with_label) {
        const std::string name = link_name(take_line(text));
        std::string target = take_line(text);
        target.erase(std::remove(target.begin(), target.end(), '\0'), target.end());
        if (target.empty())
            target = "../../sdb1";
        FUZZ_CHECK(symlink(target.c_str(), (labels + "/" + name).c_str()) == 0);
    }
    write_text(root + "/proc/self/mountinfo", text);

    const std::vector<Volume> volumes = list_linux_volumes(root);
    FUZZ_CHECK(volumes.size() <= size_t(std::count(text.begin(), text.end(), '\n')) + 1);
    for (size_t i = 0; i < volumes.size(); ++i) {
        FUZZ_CHECK(!volumes[i].root.empty() && volumes[i].root[0] == '/');
        // One entry per mount point, in mount-point order.
        if (i > 0)
            FUZZ_CHECK(volumes[i - 1].root < volumes[i].root);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        check_override(text);
        break;
    case 1:
        check_listing(text, false);
        break;
    default:
        check_listing(text, true);
        break;
    }
    return 0;
}
