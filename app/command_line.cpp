#include "command_line.h"

#include <cstring>

bool parse_command_line(int argc, char **argv) {
    (void)argc; // argv is null-terminated; the scan relies on that alone
    if (argv == nullptr || argv[0] == nullptr)
        return false;
    bool check = false;
    for (char **arg = argv + 1; *arg != nullptr; ++arg) {
        if (std::strcmp(*arg, "-check") == 0)
            check = true;
    }
    return check;
}
