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

} // namespace

std::vector<Volume> parse_volume_override(const std::string &value) {
    std::vector<Volume> volumes;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string::npos) {
            end = value.size();
        }
        const std::string entry = value.substr(start, end - start);
        start = end + 1;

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
