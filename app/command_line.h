#pragma once

// Sets check_mode to 1 for every argument from index 1 on that is exactly
// "-check". Walks argv up to its terminating null entry; argc is not consulted.
void parse_command_line(int argc, char **argv);
