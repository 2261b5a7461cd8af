// Lists the volumes that may hold the cartridge interface.
#pragma once

#include <string>
#include <vector>

struct Volume {
    std::string root; // UTF-8, no trailing separator ("E:" on Windows, a mount point elsewhere)
    bool removable = false;
    std::string label; // volume label as the system reports it (may be empty)
};

// The system's volumes in scan order; replaced entirely by MOLVANE_VOLUMES
// ("LABEL=PATH;LABEL=PATH", every entry removable) when that is set.
std::vector<Volume> list_volumes();

// Parses a MOLVANE_VOLUMES value; malformed entries are skipped. In a path
// "\;" stands for ';' and "\\" for '\'; any other backslash is kept as it
// is (Windows paths), and so is one at the very end.
std::vector<Volume> parse_volume_override(const std::string &value);

// True when the existing files or folders a and b lie on the same volume
// (the same mounted file system; on Windows the same drive). False when
// either cannot be looked at. Paths as the rest of the platform layer takes
// them: UTF-8 on Windows, the system's bytes elsewhere.
bool same_volume(const std::string &a, const std::string &b);
