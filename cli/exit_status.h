// The exit statuses molvane-cli ends with; --help lists them for scripts.
#pragma once

namespace cli {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_VERIFY_FAILED = 3; // the dump was written, but its file checks failed
constexpr int EXIT_UNSTABLE = 4;      // the cartridge read differently each time: a dirty contact

} // namespace cli
