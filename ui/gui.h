// The main window: log, progress bar with Stop and a status line, and the
// Info / Dump / Flash / About buttons. It owns one Info, one dump and one
// flash worker for its whole life.
#pragma once

#include "cart_info.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <functional>

class Console;
class DumpThread;
class FlashThread;
class InfoThread;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class QTimer;

class Gui : public QWidget {
    Q_OBJECT
public:
    explicit Gui(QWidget *parent = nullptr);
    // Stops a job still running (as closing does) and frees the workers.
    ~Gui() override;

    // Hand a chosen file to a worker and start it (what dump() and flash() do
    // once their dialog returned a name).
    void start_dump(const QString &path);
    void start_flash(const QString &path);

    // Asks a running job to stop and waits until its thread has finished, so
    // that the output file is closed whole and no device command is cut off.
    void finish_running_job();

    // True from the start of a job until its end has reached the window.
    bool job_running() const { return job_ != Job::None; }

    // The file name offered for a dump of this cartridge: its title and
    // serial with anything a file name cannot hold replaced; empty when the
    // cartridge is not known.
    static QString suggested_dump_name(const CartInfo &cart);

    // Asks a yes/no question (a QMessageBox by default); tests answer it.
    std::function<bool(const QString &)> confirm;
    // Tells something that needs no answer (a QMessageBox by default).
    std::function<void(const QString &)> tell;
    // Ends the process at once, leaving a worker that is stuck in a device
    // call behind (no thread can be taken out of a call the system does not
    // return from): on a second close while a job still runs, or a close
    // after the job was given up as stuck. By default a line on standard
    // error and exit status 1; tests replace it.
    std::function<void()> abandon;

    Console *console;
    QGridLayout *main_layout;
    QVBoxLayout *console_column;
    QVBoxLayout *button_column;
    QHBoxLayout *progress_row;
    QProgressBar *progress_bar;
    QLabel *status_label; // bytes done, rate and time left, under the bar
    QPushButton *stop_button;
    QPushButton *flash_button;
    QPushButton *info_button;
    QPushButton *dump_button;
    QPushButton *about_button;
    FlashThread *flash_thread;
    DumpThread *dump_thread;
    InfoThread *info_thread;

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

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    enum class Job { None, Info, Dump, Flash };

    // After a dump: which catalogued dump its first catalogued-size bytes are.
    void show_dump_catalogue();
    void build_console_column(); // the log, then the progress bar with Stop, the status line
    void build_button_column();  // Info, Dump, Flash, About
    void set_shortcuts();
    void make_connections();
    void wait_for_workers();
    // Before a new job: the previous one has returned and its last signals
    // have been handled.
    void settle_previous_job();
    void begin_job(Job job);
    void info_finished();
    // Every WATCHDOG_MS while a job runs: a device call that has not come
    // back within device_timeout_ms() fails the job in the log.
    void watch_device();
    // After a job ended: closes the window when a close was confirmed for it.
    void quit_if_asked(Job ended, int err);
    // A close was confirmed for the job running now.
    bool quit_asked() const { return quit_for_job_ != 0 && quit_for_job_ == job_serial_; }
    void show_erase_running();
    void show_transfer_status(int done, int total);
    QString start_folder() const;
    void remember_folder(const QString &file);

    Job job_ = Job::None;
    // Counts the jobs begun: a close question's answer belongs to the job
    // that ran when it was asked, which may end while the question is open.
    quint64 job_serial_ = 0;
    quint64 quit_for_job_ = 0; // the job for which the user confirmed closing; 0 none
    QTimer *watchdog_ = nullptr;
    // The running job was given up as stuck in a device call; its end has
    // been shown, and the window waits for the call to come back.
    bool abandoned_ = false;
    bool late_lines_marked_ = false; // its lines after that have been marked late
    CartInfo last_cart_;             // what the last Info found, for the dump's file name
    // The phase the status line measures: restarted when the total changes.
    QElapsedTimer phase_clock_;
    int phase_max_ = -1;
    int phase_base_ = 0;
    bool erase_announced_ = false;
};

// The compiler's build date, shown in the title ("Mar 18 2017" form).
extern const char *const BUILD_DATE;
