// The MOLVANE_VOLUMES override, shared by every platform: the emulator, the
// tests and the demo name their volumes through it instead of real drives.
#include "volumes.h"

namespace {

// A root keeps no trailing separator, so that root + separator + name is a
// proper path; a lone "/" stays as it is.
std::string trim_separators(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    return path;
}

// Splits value at every ';' that is not escaped, and undoes the escapes
// "\\" and "\;" in each entry. Any other backslash stays: Windows paths are
// full of them.
std::vector<std::string> split_entries(const std::string &value) {
    std::vector<std::string> entries(1);
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const char next = i + 1 < value.size() ? value[i + 1] : '\0';
        if (c == '\\' && (next == ';' || next == '\\')) {
            entries.back().push_back(next);
            ++i;
        } else if (c == ';') {
            entries.emplace_back();
        } else {
            entries.back().push_back(c);
        }
    }
    return entries;
}

} // namespace

std::vector<Volume> parse_volume_override(const std::string &value) {
    std::vector<Volume> volumes;
    for (const std::string &entry : split_entries(value)) {
        // A FAT label holds neither '=' nor ';', so the first '=' ends the
        // label and the path may contain further ones.
        const size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string root = trim_separators(entry.substr(eq + 1));
        if (root.empty()) {
            continue;
        }
        Volume volume;
        volume.root = std::move(root);
        volume.removable = true;
        volume.label = entry.substr(0, eq);
        volumes.push_back(std::move(volume));
    }
    return volumes;
}
