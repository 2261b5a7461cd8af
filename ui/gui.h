// The main window: log, progress bar with Stop, and the Info / Dump / Flash /
// About buttons. It owns one dump and one flash worker for its whole life.
#pragma once

#include <QString>
#include <QWidget>

class Console;
class DumpThread;
class FlashThread;
class QGridLayout;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class Gui : public QWidget {
    Q_OBJECT
public:
    explicit Gui(QWidget *parent = nullptr);
    // Stops a job still running (as closing does) and frees both workers.
    ~Gui() override;

    // Hand a chosen file to a worker and start it (what dump() and flash() do
    // once their dialog returned a name).
    void start_dump(const QString &path);
    void start_flash(const QString &path);

    // Asks a running job to stop and waits until its thread has finished, so
    // that the output file is closed whole and no device command is cut off.
    void finish_running_job();

    Console *console;
    QGridLayout *main_layout;
    QVBoxLayout *console_column;
    QVBoxLayout *button_column;
    QHBoxLayout *progress_row;
    QProgressBar *progress_bar;
    QPushButton *stop_button;
    QPushButton *flash_button;
    QPushButton *info_button;
    QPushButton *dump_button;
    QPushButton *about_button;
    FlashThread *flash_thread;
    DumpThread *dump_thread;

public slots:
    void canceled();
    void info(const QString &text);
    void flash();
    void dump();
    void startup_info();
    void print_error(int err);
    void status();
    void about();
    void setProgress(int ile, int max);
    void setEnabledButtons(bool state);

private:
    // After a dump: which catalogued dump its first catalogued-size bytes are.
    void show_dump_catalogue();
    void build_console_column(); // the log, then the progress bar with Stop
    void build_button_column();  // Info, Dump, Flash, About
    void make_connections();
    void wait_for_workers();
};

// The compiler's build date, shown in the title ("Mar 18 2017" form).
extern const char *const BUILD_DATE;
