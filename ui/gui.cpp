#include "gui.h"

#include "about.h"
#include "cart_map.h"
#include "console.h"
#include "device.h"
#include "device_claim.h"
#include "device_picker.h"
#include "device_status.h"
#include "dump_thread.h"
#include "file_names.h"
#include "flash_thread.h"
#include "info_thread.h"
#include "job_desktop.h"
#include "job_panel.h"
#include "job_result_view.h"
#include "leftovers.h"
#include "rom_patch.h"
#include "visible_text.h"
#include "window_geometry.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

const char *const BUILD_DATE = __DATE__;

QString shown_build_date(const char *build_date, const QLocale &locale) {
    QString english = QString::fromLatin1(build_date);
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return english;
    // The compiler's form pads a day below 10 with a blank.
    const QDate date = QLocale::c().toDate(english.simplified(), QStringLiteral("MMM d yyyy"));
    return date.isValid() ? locale.toString(date, QLocale::LongFormat) : english;
}

namespace {

const QString LAST_FOLDER_KEY = QStringLiteral("last_folder");
// The user's own DAT files, read beside the built-in catalogue at start-up.
const QString DAT_FILES_KEY = QStringLiteral("dat_files");

// A DAT file is told by its name: a ROM image is never called that.
bool is_dat_name(const QString &path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("dat") || suffix == QLatin1String("xml");
}

// The one local file a drag carries, or an empty string.
QString dropped_file(const QMimeData *mime) {
    if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1)
        return QString();
    const QUrl url = mime->urls().first();
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
        return QString();
    return url.toLocalFile();
}

// A patch is told by its first bytes; a file named .ips or .bps that holds
// something else is still taken for one, so that it is refused as a patch
// instead of being flashed as an image.
bool is_patch(const QString &path) {
    if (patch_file_format(path) != PatchFormat::Unknown)
        return true;
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("ips") || suffix == QLatin1String("bps");
}

// The file name a dump of the cartridge with this header code gets when the
// catalogue lists the code under one name only; empty when it lists none, or
// several (revisions and regions may share a code, and picking one would
// name the dump wrongly as often as not).
QString catalogued_dump_name(const Catalogue &catalogue, const QString &code) {
    if (code.isEmpty())
        return QString();
    QString name;
    for (const CatalogueEntry &entry : catalogue.by_code(code)) {
        if (!name.isEmpty() && entry.name != name)
            return QString();
        name = entry.name;
    }
    const QString stem = file_name_from(name);
    return stem.isEmpty() ? QString() : stem + QStringLiteral(".z64");
}

// The busy cursor while a ROM and a patch are read and applied on this thread.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

Gui::Gui(QWidget *parent, bool check) : QWidget(parent) {
    choices_.check = check;
    QThread::currentThread()->setPriority(QThread::NormalPriority);

    QString title = tr("Molvane 1.0 build - ") + shown_build_date(BUILD_DATE, QLocale());
    if (check)
        title += tr("- check");
    setWindowTitle(title);
    title_ = title;
    setAcceptDrops(true);

    confirm = [this](const QString &text) {
        QMessageBox box(QMessageBox::Question, title_, text, QMessageBox::Yes | QMessageBox::No,
                        this);
        box.setTextFormat(Qt::PlainText); // file names are not markup
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    abandon = [] {
        std::fputs("molvane: the device did not answer; the job was abandoned\n", stderr);
        QSettings().sync(); // the folders remembered so far
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    };
    choose_file = [this](const QString &title, const QString &filters) {
        return QFileDialog::getOpenFileName(this, title, start_folder(), filters);
    };
    // The dialog's own question before it replaces a file stays on: a name
    // proposed from the catalogue may well be one dumped before.
    choose_save_file = [this](const QString &title, const QString &proposed,
                              const QString &filters) {
        return QFileDialog::getSaveFileName(this, title, proposed, filters);
    };
    tell = [this](const QString &text) {
        QMessageBox box(QMessageBox::Warning, title_, text, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };

    main_layout = new QGridLayout(this);
    console_column = new QVBoxLayout();
    button_column = new QVBoxLayout();
    progress_row = new QHBoxLayout();
    build_console_column();
    build_button_column();
    set_shortcuts();

    runner_ = new JobRunner(this);
    flash_thread = runner_->flash_thread();
    dump_thread = runner_->dump_thread();
    info_thread = runner_->info_thread();
    catalogue_.add_all(Catalogue::builtin());
    runner_->set_catalogue(&catalogue_);
    // A flash of an image for another boot chip than the cartridge's asks
    // first; the default answer is no.
    runner_->ask = [this](const QString &text) { return confirm(text); };
    make_connections();

    progress_bar->setMinimum(0);
    progress_bar->setMaximum(1);
    progress_bar->setValue(0);

    desktop = new JobDesktop(this);
    console->addAction(desktop->sound_action);
    // The panel, the result and the map take room under the log: a first
    // start opens large enough for the log to show a job's report.
    resize(sizeHint().expandedTo(QSize(800, 600)));

    startup_info();
    load_user_dats();
    device_picker->refresh();
    device_status->know(device_picker->devices());
    device_status->poll();

    flash_button->setEnabled(true);
    info_button->setEnabled(true);
    dump_button->setEnabled(true);
    compare_button->setEnabled(true);
    stop_button->setEnabled(false);

    // Where the user left it last time, unless no screen shows that place now.
    QSettings settings;
    restore_window_geometry(this, settings);
}

void Gui::build_console_column() {
    console = new Console(this);
    // The job's panel, result and map share the column: the log keeps room
    // for a few lines however small the window.
    console->setMinimumHeight(console->fontMetrics().lineSpacing() * 7);
    // Whether a device is there at all, above the choice among them; it
    // takes the place of the gap that kept the log level with the buttons.
    device_status = new DeviceStatus(this);
    console_column->addWidget(device_status);
    // Which interface the next job uses, above what the jobs say.
    device_picker = new DevicePicker(this);
    console_column->addWidget(device_picker);
    // The log takes the window's spare height; the spacer below it stays in
    // its place but no longer claims the room. The collector's views sit
    // beside it as tabs, so the job's panel, result and map under them stay
    // in sight whichever is shown.
    views = new QTabWidget(this);
    views->setDocumentMode(true);
    views->addTab(console, tr("Log"));
    console_column->addWidget(views, 1);
    console_column->addStretch(0);
    main_layout->addLayout(console_column, 0, 0);

    job_panel = new JobPanel(this);
    progress_bar = job_panel->bar;
    status_label = job_panel->figures_label;
    progress_row->addWidget(job_panel, 1);
    stop_button = new QPushButton(tr("Stop"), this);
    progress_row->addWidget(stop_button, 0, Qt::AlignBottom);
    console_column->addLayout(progress_row);

    // The result and the map under the panel, the log's height above them.
    job_row = new QHBoxLayout();
    result_view = new JobResultView(this);
    cart_map = new CartMap(this);
    job_row->addWidget(result_view, 3);
    job_row->addWidget(cart_map, 2);
    console_column->addLayout(job_row);
}

void Gui::build_button_column() {
    info_button = new QPushButton(tr("Info"), this);
    info_button->setMinimumHeight(33);
    dump_button = new QPushButton(tr("Dump"), this);
    dump_button->setMinimumHeight(50);
    compare_button = new QPushButton(tr("Compare"), this);
    compare_button->setMinimumHeight(33);
    flash_button = new QPushButton(tr("Flash"), this);
    flash_button->setMinimumHeight(60);
    about_button = new QPushButton(tr("About"), this);
    about_button->setMinimumHeight(33);
    full_erase_box = new QCheckBox(tr("Full erase"), this);
    full_erase_box->setToolTip(
        tr("Erase and program every sector the image covers. Off, a flash reads the cartridge "
           "first and writes only the sectors that differ from the image, which is much "
           "faster when most of it is already there."));
    full_erase_box->setChecked(QSettings().value(QLatin1String(FULL_ERASE_KEY), false).toBool());
    connect(full_erase_box, &QCheckBox::toggled, this,
            [](bool on) { QSettings().setValue(QLatin1String(FULL_ERASE_KEY), on); });
    read_back_box = new QCheckBox(tr("Read back after writing"), this);
    read_back_box->setToolTip(tr("Read every written chunk back and compare it with the image. "
                                 "Off, a flash is faster but not checked."));
    read_back_box->setChecked(window_read_back_start(QSettings(), choices_));
    connect(read_back_box, &QCheckBox::toggled, this,
            [](bool on) { QSettings().setValue(QLatin1String(READ_BACK_KEY), on); });

    button_column->addSpacing(12);
    button_column->addWidget(info_button);
    button_column->addSpacing(12);
    button_column->addWidget(dump_button);
    button_column->addWidget(compare_button);
    button_column->addSpacing(12);
    button_column->addWidget(flash_button, 32);
    button_column->addWidget(full_erase_box);
    button_column->addWidget(read_back_box);
    button_column->addWidget(about_button);
    button_column->addStretch(1);
    main_layout->addLayout(button_column, 0, 1);
}

// Each button's shortcut, named after its tool tip: the translated tip stays
// as it was, the key is added as the keyboard shows it.
void Gui::set_shortcuts() {
    const auto tip = [](const QString &text, const QKeySequence &key) {
        return text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
               QLatin1Char(')');
    };
    const QKeySequence info_key(Qt::CTRL + Qt::Key_I);
    const QKeySequence dump_key(Qt::CTRL + Qt::Key_D);
    const QKeySequence flash_key(Qt::CTRL + Qt::Key_F);
    const QKeySequence stop_key(Qt::Key_Escape);
    info_button->setShortcut(info_key);
    info_button->setToolTip(tip(tr("Shwo cartridge information!"), info_key));
    const QKeySequence compare_key(Qt::CTRL + Qt::Key_K);
    compare_button->setShortcut(compare_key);
    compare_button->setToolTip(
        tip(tr("Compare the cartridge with a ROM file, writing nothing"), compare_key));
    dump_button->setShortcut(dump_key);
    dump_button->setToolTip(tip(
        tr("Read ROM from cartridge!\nIf can not detect ROM size, will dump 64MB ROM."), dump_key));
    flash_button->setShortcut(flash_key);
    flash_button->setToolTip(tip(tr("Write ROM to a writeable cartridge!"), flash_key));
    stop_button->setShortcut(stop_key);
    stop_button->setToolTip(tip(tr("Stop the running job"), stop_key));
}

// The order of the connections is the order in which the slots of one signal run.
void Gui::make_connections() {
    connect(stop_button, &QPushButton::clicked, runner_, &JobRunner::stop);
    connect(flash_button, SIGNAL(clicked()), this, SLOT(flash()));
    connect(dump_button, SIGNAL(clicked()), this, SLOT(dump()));
    connect(compare_button, &QPushButton::clicked, this, &Gui::compare);
    connect(info_button, SIGNAL(clicked()), this, SLOT(status()));
    connect(about_button, SIGNAL(clicked()), this, SLOT(about()));
    // The jobs' lines carry the device's, the cartridge's and file names.
    connect(runner_, &JobRunner::line, this, &Gui::info);
    connect(runner_, &JobRunner::separator, console, &Console::add_separator);
    connect(runner_, &JobRunner::firmware, this, &Gui::firmware);
    connect(runner_, &JobRunner::started, job_panel, &JobPanel::job_started);
    connect(runner_, &JobRunner::started, result_view, &JobResultView::job_started);
    connect(runner_, &JobRunner::started, cart_map, &CartMap::job_started);
    connect(runner_, &JobRunner::plan, job_panel, &JobPanel::job_plan);
    connect(runner_, &JobRunner::plan, cart_map, &CartMap::job_plan);
    connect(runner_, &JobRunner::cells, cart_map, &CartMap::job_cells);
    connect(runner_, &JobRunner::progress, this, &Gui::show_progress);
    connect(runner_, &JobRunner::finished, this, &Gui::job_finished);
    connect(runner_, &JobRunner::settled, this, &Gui::settled);
}

Gui::~Gui() {
    // The runner waits for its workers, which must not be deleted running.
    finish_running_job();
}

void Gui::add_user_dat(const QString &path) {
    const QString shown = shown_path(path);
    if (!confirm(tr("Identify dumps with the DAT file %1 from now on?").arg(shown)))
        return;
    QString why;
    const int before = catalogue_.size();
    if (!catalogue_.load_dat(path, why)) {
        console->add_plain_line(tr("Can not read the DAT file: %1").arg(visible_text(why)));
        return;
    }
    QStringList dats = QSettings().value(DAT_FILES_KEY).toStringList();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!dats.contains(absolute))
        QSettings().setValue(DAT_FILES_KEY, dats << absolute);
    console->add_plain_line(
        tr("DAT file added: %1 (%2 dumps)").arg(shown).arg(catalogue_.size() - before));
}

void Gui::load_user_dats() {
    for (const QString &dat : QSettings().value(DAT_FILES_KEY).toStringList()) {
        QString why;
        if (!catalogue_.load_dat(dat, why))
            console->add_plain_line(tr("Can not read the DAT file: %1").arg(visible_text(why)));
    }
}

void Gui::canceled() {
    console->clear();
}

// A job's lines hold file names and the cartridge's title: never markup.
void Gui::info(const QString &text) {
    console->add_plain_line(text);
}

bool Gui::interface_there() {
    if (!interface_volumes(device_status->volumes ? device_status->volumes()
                                                  : std::vector<Volume>())
             .empty())
        return true;
    console->add_plain_line(tr("Can not found device."));
    console->add_plain_line(
        tr("Connect the device: it shows up as a removable drive labelled N64."));
    return false;
}

void Gui::flash() {
    if (!interface_there())
        return;
    const QString name =
        choose_file(tr("Get ROM File."),
                    tr("ROMs and patches (*.v64 *.z64 *.n64 *.ips *.bps)") + QStringLiteral(";;") +
                        tr("N64 Roms (*.v64 *.z64 *.n64)") + QStringLiteral(";;") +
                        tr("Patches (*.ips *.bps)") + QStringLiteral(";;") + tr("All files (*)"));
    if (name.isEmpty())
        return;
    remember_folder(name);
    flash_file(name, false);
}

QString Gui::flash_question(const QString &image) const {
    // What the flash will do to what the cartridge holds now, as the next
    // job's request has it.
    if (full_erase_box->isChecked())
        return tr("Flash %1 to the cartridge? Its contents are erased first.").arg(image);
    return tr("Flash %1 to the cartridge? The sectors that differ from it are erased and "
              "written again; the rest stays as it is.")
        .arg(image);
}

void Gui::flash_file(const QString &path, bool ask_first) {
    if (is_patch(path)) {
        flash_patched(path, ask_first);
        return;
    }
    if (ask_first && !confirm(flash_question(shown_path(path))))
        return;
    start_flash(path);
}

void Gui::flash_patched(const QString &patch_path, bool ask_first) {
    const QString rom_path = choose_file(tr("Choose the ROM this patch applies to"),
                                         tr("N64 Roms (*.v64 *.z64 *.n64)") + QStringLiteral(";;") +
                                             tr("All files (*)"));
    if (rom_path.isEmpty())
        return;
    QByteArray patched;
    PatchReport report;
    QString why;
    {
        const BusyCursor busy;
        const QByteArray rom = read_patch_input(rom_path, why);
        if (!why.isEmpty()) {
            console->add_plain_line(
                tr("Can not read %1: %2").arg(shown_path(rom_path), visible_text(why)));
            return;
        }
        const QByteArray patch = read_patch_input(patch_path, why);
        if (!why.isEmpty()) {
            console->add_plain_line(
                tr("Can not read %1: %2").arg(shown_path(patch_path), visible_text(why)));
            return;
        }
        if (!apply_patch(rom, patch, patched, why, &report)) {
            console->add_plain_line(
                tr("Can not apply %1: %2").arg(shown_path(patch_path), visible_text(why)));
            return;
        }
    }
    // The flash's own lines name the ROM only: the log says what was put on it.
    console->add_plain_line(
        tr("Patching %1 with %2:").arg(shown_path(rom_path), shown_path(patch_path)));
    for (const QString &line : report.lines())
        console->add_plain_line(line);
    if (ask_first &&
        !confirm(flash_question(
            tr("%1 patched with %2").arg(shown_path(rom_path), shown_path(patch_path)))))
        return;
    start_flash(rom_path, patched);
}

void Gui::compare() {
    if (!interface_there())
        return;
    const QString name = choose_file(tr("Choose the ROM file to compare with the cartridge"),
                                     tr("N64 Roms (*.v64 *.z64 *.n64)") + QStringLiteral(";;") +
                                         tr("All files (*)"));
    if (name.isEmpty())
        return;
    remember_folder(name);
    start_compare(name);
}

void Gui::start_compare(const QString &path) {
    choices_.device = device_picker->choice();
    runner_->start_compare(window_compare_request(choices_, path));
    begin_job(JobKind::Compare);
}

void Gui::dump() {
    if (!interface_there())
        return;
    QString start = start_folder();
    const QString suggested =
        !catalogued_name_.isEmpty() ? catalogued_name_ : suggested_dump_name(last_cart_);
    if (!suggested.isEmpty())
        start = QDir(start).filePath(suggested);
    const QString name = choose_save_file(tr("ROM File."), start,
                                          tr("N64 Roms (*.v64 *.z64 *.n64)") +
                                              QStringLiteral(";;") + tr("All files (*)"));
    if (name.isEmpty())
        return;
    remember_folder(name);
    start_dump(name);
}

QString Gui::start_folder() const {
    const QString folder = QSettings().value(LAST_FOLDER_KEY).toString();
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QStringLiteral(".");
}

void Gui::remember_folder(const QString &file) {
    QSettings().setValue(LAST_FOLDER_KEY, QFileInfo(file).absolutePath());
}

QString Gui::suggested_dump_name(const CartInfo &cart) {
    QString name = cart.title.trimmed();
    // A cartridge the game table does not know has "Unknow" for a serial.
    if (!cart.serial.trimmed().isEmpty() && cart.serial != QLatin1String("Unknow"))
        name += QStringLiteral(" (") + cart.serial.trimmed() + QLatin1Char(')');
    // Letters, digits, blanks, '-', '_' and the serial's brackets only: no
    // separators, no characters some file system refuses, no leading dot.
    QString safe;
    for (const QChar c : name) {
        const bool kept = c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') ||
                          c == QLatin1Char('_') || c == QLatin1Char('(') || c == QLatin1Char(')');
        safe += kept ? c : QLatin1Char('_');
    }
    safe = safe.simplified().left(80).trimmed();
    if (safe.isEmpty() || safe == QLatin1String("()"))
        return QString();
    // The device delivers its words in 37 80 order, the .v64 order.
    return safe + QStringLiteral(".v64");
}

void Gui::begin_job(JobKind job) {
    device_picker->setEnabled(false);
    flash_button->setEnabled(false);
    full_erase_box->setEnabled(false);
    read_back_box->setEnabled(false);
    info_button->setEnabled(false);
    dump_button->setEnabled(false);
    compare_button->setEnabled(false);
    // Info cannot be stopped part-way; the other jobs stop at a chunk.
    stop_button->setEnabled(job != JobKind::Info);
    status_label->clear();
    erase_announced_ = false;
    console->begin_job();
    desktop->job_started(job);
    device_status->set_job_running(true);
}

void Gui::offer_leftovers(const QString &dump_path) {
    const QString folder = QFileInfo(dump_path).absolutePath();
    const QStringList stale = stale_partials(folder);
    if (stale.isEmpty())
        return;
    QStringList names;
    for (const QString &p : stale)
        names << shown_path(QFileInfo(p).fileName());
    if (!confirm(tr("Unfinished dumps were left in %1:\n%2\nRemove them?")
                     .arg(shown_path(folder), names.join(QLatin1Char('\n')))))
        return;
    const QStringList kept = remove_partials(stale);
    for (const QString &p : stale)
        console->add_plain_line(kept.contains(p) ? tr("Can not remove %1.").arg(shown_path(p))
                                                 : tr("Removed %1.").arg(shown_path(p)));
}

void Gui::start_dump(const QString &path) {
    offer_leftovers(path);
    choices_.device = device_picker->choice();
    runner_->start_dump(window_dump_request(QSettings(), choices_, path));
    begin_job(JobKind::Dump);
}

void Gui::start_flash(const QString &path, const QByteArray &image) {
    choices_.device = device_picker->choice();
    choices_.read_back = read_back_box->isChecked();
    runner_->start_flash(window_flash_request(QSettings(), choices_, path, image));
    begin_job(JobKind::Flash);
}

void Gui::finish_running_job() {
    runner_->finish();
}

void Gui::startup_info() {
    console->add_separator();
    console->add_line(tr("Press <span style=\"color:#FFE500;\"><strong>Info</strong></span>  to "
                         "show cartridge info !"));
    console->add_line(tr("Press <span style=\"color:#FFE500;\"><strong>Dump</strong></span>  to "
                         "dump cartridge rom !"));
    console->add_line(tr("Press <span style=\"color:#FFE500;\"><strong>Flash</strong></span>  to "
                         "flash cartridge !"));
    console->add_separator();
}

void Gui::job_finished(JobKind job, const JobResult &result) {
    last_job_ = job;
    console->end_job(result);
    desktop->job_ended(job, result);
    // What a dump's name is made from belongs to the last Info: one that
    // failed (the device gone or stuck, an unstable contact) says nothing of
    // the cartridge now in the slot.
    if (job == JobKind::Info) {
        last_cart_ = result.succeeded() ? result.info.cartridge : CartInfo();
        catalogued_name_ = catalogued_dump_name(catalogue_, last_cart_.code);
    }
    // The end's figures and verdict stay until the next job starts.
    job_panel->job_finished(job, result);
    result_view->job_finished(job, result);
    if (result.outcome == JobOutcome::Abandoned) {
        job_abandoned();
        return;
    }
    setEnabledButtons(true);
    device_status->set_job_running(false);
    quit_if_asked(job, result.succeeded());
}

void Gui::job_abandoned() {
    // Info, Dump and Flash stay off: any of them would wait behind that call.
    stop_button->setEnabled(false);
    if (quit_asked()) {
        hide();
        abandon();
    }
}

void Gui::settled() {
    reset_progress();
    setEnabledButtons(true);
    device_status->set_job_running(false);
    quit_if_asked(last_job_, false);
}

void Gui::reset_progress() {
    progress_bar->setMinimum(0);
    progress_bar->setMaximum(1);
    progress_bar->setValue(0);
}

void Gui::status() {
    choices_.device = device_picker->choice();
    runner_->start_info(window_info_request(choices_));
    begin_job(JobKind::Info);
}

void Gui::quit_if_asked(JobKind ended, bool succeeded) {
    // The serial is still the ended job's: the next one has not begun.
    if (!quit_asked())
        return;
    quit_for_job_ = 0;
    // The log already holds the job's last lines; a flash cut short gets a
    // word of its own, as the window is about to go.
    if (ended == JobKind::Flash && !succeeded)
        tell(tr("The flash did not finish: the cartridge does not hold the whole image."));
    // After the slot returns, so that the worker has left run().
    QTimer::singleShot(0, this, &QWidget::close);
}

void Gui::closeEvent(QCloseEvent *event) {
    // Kept even when the close waits for a job: the place is the user's choice either way.
    {
        QSettings settings;
        save_window_geometry(this, settings);
    }
    if (!job_running()) {
        runner_->wait_for_workers(); // at most the return from run()
        event->accept();
        return;
    }
    event->ignore();
    // A second close, or a job already given up as stuck: nothing is left to
    // wait for that would come in time.
    if (quit_asked() || runner_->abandoned()) {
        hide();
        abandon();
        return;
    }
    const quint64 asked_about = runner_->serial();
    const bool yes = confirm(tr("A job is running. Stop it and quit?"));
    // The question waits for the user while the job goes on. When that job
    // has ended meanwhile, the answer is about nothing that still runs: yes
    // closes the window like any close with no job, and no later job is
    // taken as confirmed.
    if (runner_->serial() != asked_about || !job_running()) {
        if (yes && !job_running()) {
            runner_->wait_for_workers(); // at most the return from run()
            event->accept();
        }
        return;
    }
    if (!yes)
        return;
    quit_for_job_ = asked_about;
    // Given up as stuck while the question was open: it cannot stop at a chunk.
    if (runner_->abandoned()) {
        hide();
        abandon();
        return;
    }
    // The job stops at its next chunk (an erase runs to its end) and the
    // window closes once its end has been shown.
    runner_->stop();
}

void Gui::dragEnterEvent(QDragEnterEvent *event) {
    if (!job_running() && !dropped_file(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void Gui::dropEvent(QDropEvent *event) {
    const QString path = dropped_file(event->mimeData());
    if (job_running() || path.isEmpty())
        return;
    event->acceptProposedAction();
    if (is_dat_name(path)) {
        add_user_dat(path);
        return;
    }
    remember_folder(path);
    flash_file(path, true);
}

void Gui::about() {
    About dialog(this);
    dialog.exec();
}

void Gui::setProgress(int ile, int max) {
    progress_bar->setMinimum(0);
    progress_bar->setMaximum(max);
    progress_bar->setValue(ile);
}

void Gui::show_progress(const JobProgress &progress) {
    desktop->job_progress(progress);
    job_panel->show_progress(progress);
    // A chip erase cannot tell how far it is: the log says it can take long.
    if (progress.stage == JobStage::Erase && !erase_announced_) {
        erase_announced_ = true;
        console->add_line(tr("The chip erase is running; it can take several minutes."));
    }
}

void Gui::setEnabledButtons(bool state) {
    device_picker->setEnabled(state);
    flash_button->setEnabled(state);
    full_erase_box->setEnabled(state);
    read_back_box->setEnabled(state);
    info_button->setEnabled(state);
    dump_button->setEnabled(state);
    compare_button->setEnabled(state);
    stop_button->setEnabled(!state);
}
