// The Linux volume listing, with every read under a root prefix so tests can
// hand in a fake /proc + /sys + /dev tree.
#pragma once

#include "volumes.h"

std::vector<Volume> list_linux_volumes(const std::string &sysroot);
