// Linux and other POSIX systems: the launcher's progress is a desktop
// service the window talks to itself, and the bell is the display's.
#include "taskbar.h"

void set_taskbar_progress(void *, double, bool) {}

bool play_job_end_sound(bool) {
    return false;
}
