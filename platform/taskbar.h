// What the system shell shows of a window's job beside the window itself:
// the progress on its taskbar button, and the sound when a job ends.
#pragma once

// Shows fraction (0 to 1) of a job done on the taskbar button of the
// top-level window whose native handle is window (an HWND on Windows);
// visible false takes the progress off the button. Does nothing where the
// shell has no such button, or no window handle is given.
void set_taskbar_progress(void *window, double fraction, bool visible);

// Plays the system's sound for a job that ended (its warning sound when the
// job failed). False when the system has no sound of its own for that, and
// the caller rings the display's bell instead.
bool play_job_end_sound(bool failed);
