#pragma once

// Whether any argument from index 1 on is exactly "-check": every programmed
// chunk is then read back. Walks argv up to its terminating null entry; argc
// is not consulted.
bool parse_command_line(int argc, char **argv);
