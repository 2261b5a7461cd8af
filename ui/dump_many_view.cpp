/*
 * Lets the user run a session of cartridge dumps one after another and shows how it goes. Buttons
 * and the Space key become start, next and stop calls on a DumpSession, whose signals come back as
 * a state text, table rows and counts. The session holds the rows, the title, the error and the
 * summary, and the slots here read them from it, so it has to bring them up to date before it
 * signals. The folder and the polling choice live in QSettings between runs. Whatever changes the
 * state ends in update_controls(), which works out afresh which buttons are enabled.
 */
#include "dump_many_view.h"

#include "job_runner.h"
#include "visible_text.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTableWidget>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The setting, not the text of folder_edit, is what start() uses: the edit shows the path with
// native separators, for reading only.
const QString FOLDER_KEY = QStringLiteral("dump_many_folder");
const QString POLL_KEY = QStringLiteral("dump_many_poll");

// A widget where Space is typed, not a command.
bool takes_text(const QWidget *w) {
    // No widget has the focus, for instance while another program is in front: nothing is being
    // typed into.
    if (w == nullptr)
        return false;
    // Read-only edits do not count, so Space still means Next while the focus sits in folder_edit.
    if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QTextEdit *>(w))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(w))
        return !edit->isReadOnly();
    // An editable combo box, like a spin box, takes the focus on behalf of the line edit inside
    // it, so the line edit test above does not catch it and the box needs a test of its own.
    if (const auto *box = qobject_cast<const QComboBox *>(w))
        return box->isEditable();
    return qobject_cast<const QAbstractSpinBox *>(w) != nullptr;
}

// A table cell that can be selected but not edited. The tip repeats the whole text because a
// narrow column elides it. The caller has to hand the item to the table, which then owns it.
QTableWidgetItem *cell(const QString &text) {
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setToolTip(text);
    return item;
}

} // namespace

// The session is a child of the view and goes with it; the runner is only pointed to here and has
// to outlive its use by both. No state signal has come yet at the end of the constructor, so the
// first text, the zero counts and the buttons are set by hand.
DumpManyView::DumpManyView(JobRunner *runner, QWidget *parent)
    : QWidget(parent), session(new DumpSession(runner, this)), runner_(runner) {
    // Both actions are replaceable members, so the view can work without a real dialog or desktop.
    // A cancelled dialog returns an empty string, which choose() takes as no change.
    choose_folder = [this](const QString &start) {
        return QFileDialog::getExistingDirectory(this, tr("Choose the collection folder"), start);
    };
    open_file = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };

    auto *layout = new QVBoxLayout(this);

    auto *folder_row = new QHBoxLayout();
    folder_row->addWidget(new QLabel(tr("Collection folder:"), this));
    folder_edit = new QLineEdit(this);
    folder_edit->setReadOnly(true);
    folder_edit->setText(QDir::toNativeSeparators(QSettings().value(FOLDER_KEY).toString()));
    folder_row->addWidget(folder_edit, 1);
    folder_button = new QPushButton(tr("Choose..."), this);
    folder_row->addWidget(folder_button);
    layout->addLayout(folder_row);

    auto *control_row = new QHBoxLayout();
    start_button = new QPushButton(tr("Start"), this);
    start_button->setToolTip(tr("Begin a session of dumps into the collection folder"));
    end_button = new QPushButton(tr("End"), this);
    end_button->setToolTip(tr("End the session; a dump under way is stopped"));
    poll_box = new QCheckBox(tr("Take the next cartridge when its header changes"), this);
    poll_box->setToolTip(tr("While waiting, read the cartridge's header every few seconds and "
                            "take the cartridge when it changes. Off, only Next takes one."));
    // Restored before toggled is connected below, so loading the choice does not write it straight
    // back.
    poll_box->setChecked(QSettings().value(POLL_KEY, false).toBool());
    control_row->addWidget(start_button);
    control_row->addWidget(end_button);
    control_row->addSpacing(12);
    control_row->addWidget(poll_box, 1);
    layout->addLayout(control_row);

    auto *next_row = new QHBoxLayout();
    next_button = new QPushButton(tr("Next"), this);
    next_button->setToolTip(tr("Take the cartridge in the slot now (Space)"));
    QFont big = next_button->font();
    // A 10 point font becomes 16 point; the button and the state text share it.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    next_button->setFont(big);
    next_button->setMinimumHeight(QFontMetrics(big).height() * 2 + 8);
    next_button->setMinimumWidth(QFontMetrics(big).horizontalAdvance(next_button->text()) * 3);
    state_label = new QLabel(this);
    state_label->setFont(big);
    state_label->setWordWrap(true);
    state_label->setTextFormat(Qt::PlainText); // titles and file names are not markup
    // Room for two lines from the start, so a message that wraps once does not push the table
    // down.
    state_label->setMinimumHeight(QFontMetrics(big).lineSpacing() * 2);
    next_row->addWidget(next_button);
    next_row->addWidget(state_label, 1);
    layout->addLayout(next_row);

    table = new QTableWidget(0, 6, this);
    table->setHorizontalHeaderLabels(
        {tr("Title"), tr("Serial"), tr("Size"), tr("Verdict"), tr("SHA-1"), tr("Time")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setStretchLastSection(false);
    // This has to follow the call that sets all sections to Interactive, which would otherwise
    // undo the stretch. The section also has to exist already, as it does with the six columns
    // made above.
    table->horizontalHeader()->setSectionResizeMode(VerdictColumn, QHeaderView::Stretch);
    table->setWordWrap(false);
    // A long verdict keeps both its start and the file name's end in sight.
    table->setTextElideMode(Qt::ElideMiddle);
    layout->addWidget(table, 1);

    summary_label = new QLabel(this);
    layout->addWidget(summary_label);

    connect(folder_button, &QPushButton::clicked, this, &DumpManyView::choose);
    connect(start_button, &QPushButton::clicked, this, &DumpManyView::start);
    connect(end_button, &QPushButton::clicked, this, &DumpManyView::stop_session);
    connect(next_button, &QPushButton::clicked, this, &DumpManyView::next);
    connect(poll_box, &QCheckBox::toggled, this,
            [](bool on) { QSettings().setValue(POLL_KEY, on); });
    // The table's row number serves as the index into session->rows(), so the two have to stay in
    // the same order: sorting the table would open the wrong file. A row out of range, a row
    // without a file or a file since removed opens nothing.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QString path =
            row >= 0 && row < session->rows().size() ? session->rows().at(row).file : QString();
        if (!path.isEmpty() && QFileInfo::exists(path))
            open_file(path);
    });
    // A shortcut of a hidden view does not fire: Space is Next only while
    // this tab is shown.
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // The shortcut listens to the whole window, so the focus may be in a widget outside this view;
    // hence the look at the application's focus widget.
    connect(space, &QShortcut::activated, this, [this]() {
        if (!takes_text(QApplication::focusWidget()))
            next();
    });

    connect(session, &DumpSession::state_changed, this, &DumpManyView::on_state);
    connect(session, &DumpSession::row_added, this, &DumpManyView::on_row);
    connect(session, &DumpSession::ended, this, &DumpManyView::on_ended);

    state_label->setText(tr("Choose a collection folder and press Start."));
    show_summary(SessionSummary());
    update_controls();
}

// Asks for no more than the least size, so the table's preferred size does not enlarge the window.
QSize DumpManyView::sizeHint() const {
    return minimumSizeHint();
}

// Also called by start(), which learns the outcome by reading the setting again. Cancelling leaves
// the setting and the shown folder as they were.
void DumpManyView::choose() {
    const QString start = QSettings().value(FOLDER_KEY).toString();
    const QString folder = choose_folder(start.isEmpty() ? QDir::homePath() : start);
    if (folder.isEmpty())
        return;
    // Stored as an absolute path, so it does not depend on the directory the program is next
    // started from.
    QSettings().setValue(FOLDER_KEY, QFileInfo(folder).absoluteFilePath());
    folder_edit->setText(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()));
    update_controls();
}

void DumpManyView::start() {
    // The runner takes jobs from elsewhere too, so a free session alone is not enough to begin.
    if (active() || runner_->running())
        return;
    QString folder = QSettings().value(FOLDER_KEY).toString();
    if (folder.isEmpty()) {
        // Start with no folder yet asks for one, then starts in it.
        choose();
        folder = QSettings().value(FOLDER_KEY).toString();
        if (folder.isEmpty())
            return;
    }
    DumpSessionRequest request;
    request.folder = folder;
    // Optional: without the callback the request keeps its default dump settings.
    if (dump_request)
        request.dump = dump_request(folder);
    // The choice is read once, here; update_controls() locks the box during the session so that it
    // keeps showing what the session was given.
    request.poll = poll_box->isChecked();
    // Emptied before the session starts, so that no row it adds can be wiped.
    table->setRowCount(0);
    show_summary(SessionSummary());
    // Announced only for a session that did start; on_ended() sends the matching false.
    if (session->start(request))
        emit active_changed(true);
    update_controls();
}

// Only asks the session to stop. The counts, the buttons and active_changed(false) follow in
// on_ended(), when the session reports its end.
void DumpManyView::stop_session() {
    session->stop();
}

void DumpManyView::next() {
    // A disabled button stops clicks but not the Space shortcut, which can arrive in the middle of
    // a dump.
    if (!session->waiting())
        return;
    session->next();
}

// Turns each state into the sentence beside the Next button. The text that comes with the signal
// is shown only for a session that stopped with an error; the other sentences are made here.
void DumpManyView::on_state(SessionState state, const QString &text) {
    // Taken before it is overwritten: Waiting reads differently when it follows Reading.
    const SessionState before = last_state_;
    last_state_ = state;
    // The file name of the newest row, for Done and Repeat. It is right only if the session adds
    // the row before it announces the state; with no rows it is empty.
    const auto file_name = [this]() {
        const QString file = session->rows().isEmpty() ? QString() : session->rows().last().file;
        return visible_text(QFileInfo(file).fileName());
    };
    QString shown;
    switch (state) {
    case SessionState::Idle:
        shown = tr("Choose a collection folder and press Start.");
        break;
    case SessionState::Waiting:
        // Back from a header read that found nothing in the slot.
        if (before == SessionState::Reading)
            shown = tr("No cartridge was found. Insert one and press Next.");
        else
            shown = tr("Insert the next cartridge.");
        break;
    case SessionState::Reading:
        shown = tr("Reading the cartridge...");
        break;
    case SessionState::Dumping:
        // The session knows the title before it says it dumps (the view
        // hears the Info job's end only after the session has acted on it).
        shown = session->cartridge_title().isEmpty()
                    ? tr("Dumping the cartridge...")
                    : tr("Dumping %1...").arg(visible_text(session->cartridge_title()));
        break;
    case SessionState::Done:
        shown = tr("Dumped as %1. Insert the next cartridge.").arg(file_name());
        break;
    case SessionState::Repeat:
        shown = tr("Repeat of %1: not written again.").arg(file_name());
        break;
    case SessionState::Failed: {
        // The cause also comes from the newest row, under the same order of events.
        const QString cause = session->rows().isEmpty() ? QString() : session->rows().last().cause;
        shown = tr("The cartridge failed: %1").arg(cause);
        break;
    }
    case SessionState::DeviceGone:
        shown = tr("The device is not there. Connect it and press Next.");
        break;
    case SessionState::Stopped:
        shown = session->error().isEmpty() ? tr("The session has ended.")
                                           : tr("The session ended: %1").arg(text);
        break;
    }
    state_label->setText(shown);
    update_controls();
}

// The kind decides first, and only a dumped row goes on to the catalogue findings. Catalogued
// needs all three at once: a lookup was made, it found an entry, and match_over is 0.
QString DumpManyView::row_verdict(const SessionRow &row) const {
    const DumpFindings &dump = row.result.dump;
    switch (row.kind) {
    case SessionRowKind::Repeat:
        return tr("Repeat of %1").arg(visible_text(QFileInfo(row.file).fileName()));
    case SessionRowKind::Failed:
        return tr("Failed: %1").arg(row.cause);
    case SessionRowKind::Dumped:
        break;
    }
    if (dump.looked_up && dump.match.found() && dump.match_over == 0)
        return tr("Catalogued: %1").arg(visible_text(dump.match.entry.name));
    return tr("Not catalogued");
}

// Adds the row at the bottom, which keeps table and session indexes equal for the double click.
// Cells are measured after they are filled, and the verdict column stretches over what the others
// leave.
void DumpManyView::on_row(const SessionRow &row) {
    const int at = table->rowCount();
    table->insertRow(at);
    const QString title = row.title.isEmpty() ? QStringLiteral("-") : visible_text(row.title);
    table->setItem(at, TitleColumn, cell(title));
    table->setItem(at, SerialColumn, cell(visible_text(row.serial)));
    // 33554432 bytes give 32 MiB and 1572864 give 1.5, with at most four significant digits. A
    // size of 0 leaves the cell empty.
    const double mib = double(row.size) / (1024.0 * 1024.0);
    table->setItem(
        at, SizeColumn,
        cell(row.size > 0 ? tr("%1 MiB").arg(QLocale().toString(mib, 'g', 4)) : QString()));
    QTableWidgetItem *verdict = cell(row_verdict(row));
    // The verdict names only the file, so the tip adds its path on a second line.
    if (!row.file.isEmpty())
        verdict->setToolTip(verdict->text() + QLatin1Char('\n') + shown_path(row.file));
    table->setItem(at, VerdictColumn, verdict);
    QTableWidgetItem *sha1 = cell(row.hashes.sha1);
    sha1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    table->setItem(at, Sha1Column, sha1);
    const QString when =
        QLocale().toString(row.finished.toLocalTime().time(), QLocale::ShortFormat);
    // Whole seconds, rounded down: 95400 ms are passed on as 95. A row with no job time shows only
    // the local clock time.
    table->setItem(
        at, TimeColumn,
        cell(row.job_ms > 0 ? tr("%1 (%2)").arg(when, minutes_seconds(row.job_ms / 1000)) : when));
    table->resizeColumnToContents(TitleColumn);
    table->resizeColumnToContents(SerialColumn);
    table->resizeColumnToContents(SizeColumn);
    // A SHA-1 is told apart by its ends: the column shows those (the whole
    // one is the cell's tip, the report's and the log's) and leaves the room
    // to the verdict.
    table->setColumnWidth(
        Sha1Column, table->fontMetrics().horizontalAdvance(QStringLiteral("0123456789abcdef")) +
                        table->fontMetrics().averageCharWidth() * 3);
    table->resizeColumnToContents(TimeColumn);
    table->scrollToBottom();
    show_summary(session->summary());
}

// Runs whether the user ended the session or it ended by itself. The signal goes last, after the
// view's own counts and buttons are up to date.
void DumpManyView::on_ended(const SessionSummary &summary) {
    show_summary(summary);
    update_controls();
    emit active_changed(false);
}

void DumpManyView::show_summary(const SessionSummary &summary) {
    summary_label->setText(tr("Dumped: %1    Repeats: %2    Failed: %3")
                               .arg(summary.dumped)
                               .arg(summary.repeats)
                               .arg(summary.failed));
}

// Derives every button from the session and the runner and keeps no state of its own, so an extra
// call does no harm, while a change without a call leaves the buttons stale.
void DumpManyView::update_controls() {
    const bool on = active();
    folder_button->setEnabled(!on);
    poll_box->setEnabled(!on);
    start_button->setEnabled(!on && !runner_->running() && !runner_->abandoned());
    end_button->setEnabled(on);
    // Has to be read before setEnabled() below: the focus moves only when Next goes from off to
    // on, not at each call while it stays on.
    const bool was_off = !next_button->isEnabled();
    next_button->setEnabled(session->waiting());
    // Next turns off during each cartridge, and the focus it held moves on
    // to a widget that may keep Space for itself: when Next is back, so is
    // the focus, unless the user has gone to type somewhere.
    if (was_off && next_button->isEnabled() && isVisible() &&
        !takes_text(QApplication::focusWidget()))
        next_button->setFocus(Qt::OtherFocusReason);
}
