// The main window: log, the job panel with Stop, the job's result beside
// the cartridge map, and the Info / Dump / Flash / About buttons. It owns one Info, one dump and
// one flash worker for its whole life.
#pragma once

#include "cart_info.h"
#include "catalogue.h"
#include "job_runner.h"
#include "window_requests.h"

#include <QLocale>
#include <QString>
#include <QWidget>

#include <functional>

class CartMap;
class Console;
class DevicePicker;
class JobPanel;
class JobResultView;
class DeviceStatus;
class DumpThread;
class FlashThread;
class InfoThread;
class JobDesktop;
class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

class Gui : public QWidget {
    Q_OBJECT
public:
    // check: started with "-check", every programmed chunk is read back.
    explicit Gui(QWidget *parent = nullptr, bool check = false);
    // Stops a job still running (as closing does) and frees the workers.
    ~Gui() override;

    // Hand a chosen file to a worker and start it (what dump() and flash() do
    // once their dialog returned a name).
    void start_dump(const QString &path);
    // Reads the cartridge and compares it with the ROM file at path.
    void start_compare(const QString &path);
    // image, when given: the bytes to program (a patched ROM), which path
    // only names.
    void start_flash(const QString &path, const QByteArray &image = QByteArray());
    // A file chosen or dropped to be flashed. An image is flashed as it is
    // (after the question when ask_first). A patch (IPS or BPS) asks for the
    // ROM it applies to, is applied in memory with its findings in the log,
    // and the patched image is flashed (after the question when ask_first);
    // one that does not apply is said in the log and nothing starts.
    void flash_file(const QString &path, bool ask_first);

    // Asks a running job to stop and waits until its thread has finished, so
    // that the output file is closed whole and no device command is cut off.
    void finish_running_job();

    // True from the start of a job until its end has reached the window, and
    // while a job given up as stuck has not come back from its device call.
    bool job_running() const { return runner_->running() || runner_->abandoned(); }

    // The file name offered for a dump of this cartridge: its title and
    // serial with anything a file name cannot hold replaced; empty when the
    // cartridge is not known.
    static QString suggested_dump_name(const CartInfo &cart);

    // Asks a yes/no question (a QMessageBox by default); tests answer it.
    std::function<bool(const QString &)> confirm;
    // Asks for a file to open under a title, offering filters (a
    // QFileDialog by default); empty when the user cancelled. Tests answer it.
    std::function<QString(const QString &title, const QString &filters)> choose_file;
    // Asks where a dump goes under a title, proposing a path, offering
    // filters (a QFileDialog by default, which asks before it replaces a
    // file); empty when the user cancelled. Tests answer it.
    std::function<QString(const QString &title, const QString &proposed, const QString &filters)>
        choose_save_file;
    // Tells something that needs no answer (a QMessageBox by default).
    std::function<void(const QString &)> tell;
    // Ends the process at once, leaving a worker that is stuck in a device
    // call behind (no thread can be taken out of a call the system does not
    // return from): on a second close while a job still runs, or a close
    // after the job was given up as stuck. By default a line on standard
    // error and exit status 1; tests replace it.
    std::function<void()> abandon;

    Console *console;
    // The log's tab first; the session and collection views beside it.
    QTabWidget *views;
    DevicePicker *device_picker;
    // The interface seen, or that none is and what is looked for.
    DeviceStatus *device_status;
    QGridLayout *main_layout;
    QVBoxLayout *console_column;
    QVBoxLayout *button_column;
    QHBoxLayout *progress_row; // the job panel, then Stop
    // The job's step, its bar over the whole job and its figures; the
    // window's title and taskbar follow its percent_changed().
    JobPanel *job_panel;
    QProgressBar *progress_bar; // the panel's
    QLabel *status_label;       // the panel's figures: bytes done, rate, time left, elapsed
    QHBoxLayout *job_row;       // under the panel: the result, then the map
    JobResultView *result_view;
    CartMap *cart_map;
    QPushButton *stop_button;
    QPushButton *flash_button;
    QPushButton *info_button;
    QPushButton *dump_button;
    QPushButton *compare_button;
    QPushButton *about_button;
    // Off (the default): a flash reads the cartridge first and writes only
    // the sectors that differ. Kept in the settings.
    QCheckBox *full_erase_box;
    // What the desktop is told of the jobs (title, taskbar, notice, sound).
    JobDesktop *desktop;
    // On: a flash reads back every chunk it wrote. Starts as the settings
    // remember it, on with "-check"; kept in the settings.
    QCheckBox *read_back_box;
    // The runner's workers, for the tests to watch.
    FlashThread *flash_thread;
    DumpThread *dump_thread;
    InfoThread *info_thread;

signals:
    // Each interface's firmware name as a job's discovery read it
    // (JobRunner::firmware); the program prints them.
    void firmware(const QString &name);

public slots:
    void canceled();
    void info(const QString &text);
    void flash();
    void dump();
    void compare();
    void startup_info();
    // A job's end as the runner reports it (its closing lines are in the
    // log already): the bar and the buttons return to rest.
    void job_finished(JobKind job, const JobResult &result);
    void status();
    void about();
    void setProgress(int ile, int max);
    void setEnabledButtons(bool state);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The user's own DATs (the "dat_files" setting) beside the built-in
    // catalogue; a DAT that cannot be read is said in the log.
    void load_user_dats();
    // A DAT dropped on the window: asked, read, and kept for later runs.
    void add_user_dat(const QString &path);
    void build_console_column(); // the log, the job panel with Stop, the result and the map
    void build_button_column();  // Info, Dump, Flash, About
    void set_shortcuts();
    void make_connections();
    void begin_job(JobKind job);
    // The patch half of flash_file().
    void flash_patched(const QString &patch_path, bool ask_first);
    // The question before a flash of image (its name as shown).
    QString flash_question(const QString &image) const;
    // The job was given up as stuck: nothing can start until its call returns.
    void job_abandoned();
    // The abandoned job's call came back: the window is usable again.
    void settled();
    void reset_progress();
    // Whether an interface's drive is there; when not, the log says so and
    // what to connect, and the caller asks for no file.
    bool interface_there();
    // Offers to remove the unfinished dumps earlier jobs left in the folder
    // a dump goes to (one question, through confirm).
    void offer_leftovers(const QString &dump_path);
    // After a job ended: closes the window when a close was confirmed for it.
    void quit_if_asked(JobKind ended, bool succeeded);
    // A close was confirmed for the job running now.
    bool quit_asked() const { return quit_for_job_ != 0 && quit_for_job_ == runner_->serial(); }
    void show_progress(const JobProgress &progress);
    QString start_folder() const;
    void remember_folder(const QString &file);

    // The window's own title, which its questions carry: while a job runs
    // the window's shows the job's progress.
    QString title_;
    Catalogue catalogue_; // the built-in one and the user's DATs
    JobRunner *runner_;
    WindowChoices choices_;
    // A close question's answer belongs to the job that ran when it was
    // asked (the runner's serial), which may end while the question is open.
    quint64 quit_for_job_ = 0;         // the job for which the user confirmed closing; 0 none
    JobKind last_job_ = JobKind::None; // the job whose end the window showed last
    CartInfo last_cart_;               // what the last Info found, for the dump's file name
    // The catalogue's name for the cartridge the last Info found, made a
    // file name; empty when that Info found no code the catalogue names
    // one way.
    QString catalogued_name_;
    bool erase_announced_ = false;
};

// The compiler's build date ("Mar 18 2017" form).
extern const char *const BUILD_DATE;
// A build date of that form as the title shows it in locale's language: as
// it is in English, else that language's long date.
QString shown_build_date(const char *build_date, const QLocale &locale);
