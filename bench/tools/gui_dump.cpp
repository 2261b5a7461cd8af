// The window's dump, without a file dialog: builds the real main window
// offscreen, hands it a file name as the dialog would and runs the job, so the
// benchmark can take the window process's peak memory during a dump.
//
// usage: gui_dump FILE      (QT_QPA_PLATFORM=offscreen, MOLVANE_VOLUMES set)
#include "dump_thread.h"
#include "gui.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Gui window(nullptr);
    window.show();
    int result = -1;
    QObject::connect(window.dump_thread, &DumpThread::ended, &app, [&](bool succeeded) {
        result = succeeded ? 1 : 0;
        QCoreApplication::quit();
    });
    window.start_dump(QString::fromLocal8Bit(argv[1]));
    app.exec();
    window.finish_running_job();
    return result == 1 ? 0 : 1;
}
