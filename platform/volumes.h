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

// Parses a MOLVANE_VOLUMES value; malformed entries are skipped.
std::vector<Volume> parse_volume_override(const std::string &value);
