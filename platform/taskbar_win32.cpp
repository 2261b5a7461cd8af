// Windows: the taskbar button's progress through ITaskbarList3, and the
// system's message sounds.
#include "taskbar.h"

#include <windows.h>

#include <shobjidl.h>

namespace {

// Made on first use and kept for the process: the window thread that shows
// progress has COM initialised by the toolkit. Null when the shell offers
// no taskbar list (Explorer not running, an older system).
ITaskbarList3 *taskbar_list() {
    static ITaskbarList3 *list = [] {
        ITaskbarList3 *made = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITaskbarList3, reinterpret_cast<void **>(&made))))
            return static_cast<ITaskbarList3 *>(nullptr);
        if (FAILED(made->HrInit())) {
            made->Release();
            return static_cast<ITaskbarList3 *>(nullptr);
        }
        return made;
    }();
    return list;
}

// The button's scale: fine enough that every percent shows.
constexpr ULONGLONG PROGRESS_SCALE = 1000;

} // namespace

void set_taskbar_progress(void *window, double fraction, bool visible) {
    if (window == nullptr)
        return;
    ITaskbarList3 *list = taskbar_list();
    if (list == nullptr)
        return;
    const HWND hwnd = static_cast<HWND>(window);
    if (!visible) {
        list->SetProgressState(hwnd, TBPF_NOPROGRESS);
        return;
    }
    if (fraction < 0)
        fraction = 0;
    if (fraction > 1)
        fraction = 1;
    list->SetProgressState(hwnd, TBPF_NORMAL);
    list->SetProgressValue(hwnd, ULONGLONG(fraction * double(PROGRESS_SCALE) + 0.5),
                           PROGRESS_SCALE);
}

bool play_job_end_sound(bool failed) {
    return MessageBeep(failed ? MB_ICONEXCLAMATION : MB_OK) != 0;
}
