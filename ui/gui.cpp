#include "gui.h"

#include "about.h"
#include "console.h"
#include "dump_thread.h"
#include "flash_thread.h"
#include "image_digests.h"
#include "info_report.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

const char *const BUILD_DATE = __DATE__;

Gui::Gui(QWidget *parent) : QWidget(parent) {
    QThread::currentThread()->setPriority(QThread::NormalPriority);

    QString title = tr("Molvane 1.0 build - ") + QString::fromLatin1(BUILD_DATE);
    if (check_mode != 0)
        title += tr("- check");
    setWindowTitle(title);

    main_layout = new QGridLayout(this);
    console_column = new QVBoxLayout();
    button_column = new QVBoxLayout();
    progress_row = new QHBoxLayout();
    build_console_column();
    build_button_column();

    flash_thread = new FlashThread();
    dump_thread = new DumpThread();
    make_connections();

    progress_bar->setMinimum(0);
    progress_bar->setMaximum(1);
    progress_bar->setValue(0);

    startup_info();

    flash_button->setEnabled(true);
    info_button->setEnabled(true);
    dump_button->setEnabled(true);
    stop_button->setEnabled(false);
}

void Gui::build_console_column() {
    console = new Console(this);
    console_column->addSpacing(12);
    console_column->addWidget(console);
    console_column->addStretch(1);
    main_layout->addLayout(console_column, 0, 0);

    progress_bar = new QProgressBar(this);
    progress_bar->setStyleSheet(QStringLiteral("color: blue;selection-background-color: green;"));
    progress_row->addWidget(progress_bar);
    stop_button = new QPushButton(tr("Stop"), this);
    progress_row->addWidget(stop_button);
    console_column->addLayout(progress_row);
}

void Gui::build_button_column() {
    info_button = new QPushButton(tr("Info"), this);
    info_button->setMinimumHeight(33);
    info_button->setToolTip(tr("Shwo cartridge information!"));
    dump_button = new QPushButton(tr("Dump"), this);
    dump_button->setMinimumHeight(50);
    dump_button->setToolTip(
        tr("Read ROM from cartridge!\nIf can not detect ROM size, will dump 64MB ROM."));
    flash_button = new QPushButton(tr("Flash"), this);
    flash_button->setMinimumHeight(60);
    flash_button->setToolTip(tr("Write ROM to a writeable cartridge!"));
    about_button = new QPushButton(tr("About"), this);
    about_button->setMinimumHeight(33);

    button_column->addSpacing(12);
    button_column->addWidget(info_button);
    button_column->addSpacing(12);
    button_column->addWidget(dump_button);
    button_column->addSpacing(12);
    button_column->addWidget(flash_button, 32);
    button_column->addWidget(about_button);
    button_column->addStretch(1);
    main_layout->addLayout(button_column, 0, 1);
}

// The order of the connections is the order in which the slots of one signal run.
void Gui::make_connections() {
    connect(stop_button, SIGNAL(clicked()), dump_thread, SLOT(canceled()));
    connect(stop_button, SIGNAL(clicked()), flash_thread, SLOT(canceled()));
    connect(flash_button, SIGNAL(clicked()), this, SLOT(flash()));
    connect(dump_button, SIGNAL(clicked()), this, SLOT(dump()));
    connect(info_button, SIGNAL(clicked()), this, SLOT(status()));
    connect(about_button, SIGNAL(clicked()), this, SLOT(about()));
    connect(flash_thread, SIGNAL(set_progress(int, int)), this, SLOT(setProgress(int, int)));
    connect(flash_thread, SIGNAL(error(int)), this, SLOT(print_error(int)));
    connect(flash_thread, SIGNAL(show(QString)), this, SLOT(info(QString)));
    connect(dump_thread, SIGNAL(set_progress(int, int)), this, SLOT(setProgress(int, int)));
    connect(dump_thread, SIGNAL(error(int)), this, SLOT(print_error(int)));
    connect(dump_thread, SIGNAL(show(QString)), this, SLOT(info(QString)));
}

Gui::~Gui() {
    // The workers have no parent, so nothing else deletes them; a QThread
    // must not be deleted while it runs.
    finish_running_job();
    delete dump_thread;
    delete flash_thread;
}

void Gui::canceled() {
    console->clear();
}

void Gui::info(const QString &text) {
    console->append(text);
}

void Gui::flash() {
    QString name = QFileDialog::getOpenFileName(this, tr("Get ROM File."), QStringLiteral("."),
                                                tr("N64 Roms (*.v64 *.z64 *.n64)"));
    if (name.isEmpty())
        return;
    start_flash(name);
}

void Gui::dump() {
    QString name = QFileDialog::getSaveFileName(this, tr("ROM File."), QStringLiteral("."),
                                                tr("N64 Roms (*.v64 *.z64 *.n64)"));
    if (name.isEmpty())
        return;
    start_dump(name);
}

void Gui::start_dump(const QString &path) {
    // The previous worker emits its last signal just before run() returns; a
    // start request while it is still returning would be silently ignored.
    wait_for_workers();
    dump_thread->set_file_path(path);
    flash_button->setEnabled(false);
    info_button->setEnabled(false);
    dump_button->setEnabled(false);
    stop_button->setEnabled(true);
    dump_thread->start(QThread::NormalPriority);
}

void Gui::start_flash(const QString &path) {
    wait_for_workers();
    flash_thread->set_file_path(path);
    flash_button->setEnabled(false);
    info_button->setEnabled(false);
    dump_button->setEnabled(false);
    stop_button->setEnabled(true);
    flash_thread->start(QThread::NormalPriority);
}

void Gui::wait_for_workers() {
    dump_thread->wait();
    flash_thread->wait();
}

void Gui::finish_running_job() {
    if (dump_thread->isRunning())
        dump_thread->canceled();
    if (flash_thread->isRunning())
        flash_thread->canceled();
    wait_for_workers();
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

void Gui::print_error(int err) {
    if (err == 1 && sender() == dump_thread)
        show_dump_catalogue();
    if (err == 0)
        console->add_line(tr(">Failure!"));
    else if (err == 1)
        console->add_line(tr(">Success!"));
    console->add_separator();
    progress_bar->setMinimum(0);
    progress_bar->setMaximum(1);
    progress_bar->setValue(0);
    flash_button->setEnabled(true);
    info_button->setEnabled(true);
    dump_button->setEnabled(true);
    stop_button->setEnabled(false);
}

void Gui::show_dump_catalogue() {
    // Only a cartridge whose code the catalogue lists was digested on the way.
    const ImageDigester *digests = dump_thread->digests();
    if (digests == nullptr || dump_thread->catalogued_sizes().isEmpty())
        return;
    qint64 over = 0;
    const CatalogueMatch match = identify(Catalogue::builtin(), *digests, over);
    if (!match.found())
        console->add_line(tr("Catalogue: not catalogued"));
    else if (match.kind == MatchKind::Sha1)
        console->add_line(tr("Catalogue: %1 — verified (SHA-1)").arg(match.entry.name));
    else
        console->add_line(
            tr("Catalogue: %1 — CRC-32 and size only (weaker)").arg(match.entry.name));
}

void Gui::status() {
    ReportSink sink;
    sink.line = [this](const QString &text) { console->add_line(text); };
    sink.separator = [this]() { console->add_separator(); };
    run_info_report(sink);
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

void Gui::setEnabledButtons(bool state) {
    flash_button->setEnabled(state);
    info_button->setEnabled(state);
    dump_button->setEnabled(state);
    stop_button->setEnabled(!state);
}
