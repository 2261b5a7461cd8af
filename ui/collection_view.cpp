/*
 * Drives the collection page: start_scan runs scan_collection on a worker thread, a timer shows
 * its progress, and scan_ended moves the rows into the model, which the table reads through the
 * filter. The thread shares nothing with the widgets but a Run object, and each scan gets a new
 * one. A set thread_ is what marks a scan as running; renaming and the fixdat are refused until
 * scan_ended clears it. After the rows change, update_counts and update_actions must both run, or
 * the filter buttons and the action buttons go stale.
 */
#include "collection_view.h"

#include "native_path.h"
#include "rom_verify.h"
#include "visible_text.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The settings key under which the folder is remembered between runs; a changed key loses what
// users have stored.
const QString FOLDER_KEY = QStringLiteral("collection_folder");

// The order of the filter buttons after All. Each value doubles as its button's id, and
// update_counts looks the buttons up by those ids without a null check, so a status dropped here
// would crash there.
constexpr CollectionStatus STATUSES[] = {CollectionStatus::Have, CollectionStatus::Misnamed,
                                         CollectionStatus::Unknown, CollectionStatus::Missing};

// What the rows are sorted by when no column is chosen, and the tie-break
// within one: the file, or for a missing row the entry it lacks.
QString row_key(const CollectionRow &row) {
    return row.name.isEmpty() ? row.entry.name : row.name;
}

// The one test for what a rename may touch: it enables the button, gives the count in the question
// and picks the rows in the loop, so the three agree. A misnamed file inside an archive, or one
// without a suggestion, does not pass.
bool renamable(const CollectionRow &row) {
    return row.status == CollectionStatus::Misnamed && !row.in_archive &&
           !row.suggested_name.isEmpty();
}

} // namespace

// ---- the model ----

void CollectionModel::set_rows(const QVector<CollectionRow> &rows) {
    // The reset makes attached views and the proxy drop every index they hold, which is needed
    // because the new rows have no relation to the old ones.
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

// The index counts rows of this model, not of the sorted table, and must be in range. The
// parameter hides the index() method, hence this->index. Announcing the whole row covers the
// status, file and suggestion changing together.
void CollectionModel::replace(int index, const CollectionRow &row) {
    rows_[index] = row;
    emit dataChanged(this->index(index, 0), this->index(index, COLUMNS - 1));
}

int CollectionModel::rowCount(const QModelIndex &parent) const {
    // A valid parent is a cell, and cells of a flat table have no children; answering with the row
    // count there would make it look like a tree.
    return parent.isValid() ? 0 : int(rows_.size());
}

int CollectionModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : COLUMNS;
}

QString CollectionModel::status_text(CollectionStatus status) {
    switch (status) {
    case CollectionStatus::Have:
        return tr("Have");
    case CollectionStatus::Misnamed:
        return tr("Misnamed");
    case CollectionStatus::Unknown:
        return tr("Unknown");
    case CollectionStatus::Missing:
        return tr("Missing");
    }
    // Reached by a value with no case above; the cell is then blank.
    return QString();
}

QString CollectionModel::order_text(ByteOrder order) {
    switch (order) {
    case ByteOrder::Z64:
        return tr("z64 (big-endian)");
    case ByteOrder::V64:
        return tr("v64 (byte-swapped)");
    case ByteOrder::N64:
        return tr("n64 (little-endian)");
    // An unknown order shows as an empty cell rather than as a word.
    case ByteOrder::Unknown:
        break;
    }
    return QString();
}

// Answers display text, the raw values behind sorting and filtering, and the alignment of sizes.
// Roles not handled here get an empty QVariant, which leaves the view to its defaults.
QVariant CollectionModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return QVariant();
    const CollectionRow &row = rows_[index.row()];
    // The same answer in whatever column is asked; the filter asks in column 0.
    if (role == STATUS_ROLE)
        return int(row.status);
    if (role == Qt::TextAlignmentRole && index.column() == Size)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // Status and size go out as numbers, not as their texts. The file column uses row_key, so a
    // missing row, whose file cell is blank, still sorts by its entry's name. Other columns sort
    // by what they show.
    if (role == SORT_ROLE) {
        switch (index.column()) {
        case Status:
            return int(row.status);
        case File:
            return row_key(row);
        case Size:
            return row.size;
        default:
            return data(index, Qt::DisplayRole);
        }
    }
    // The tip repeats the cell's text, so a name cut off by a narrow column can still be read
    // whole.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    switch (index.column()) {
    case Status:
        return status_text(row.status);
    case File:
        return row.name.isEmpty() ? QString() : shown_path(row.name);
    case Name:
        return row.has_entry ? visible_text(row.entry.name) : QString();
    case Suggested:
        return visible_text(row.suggested_name);
    case Size:
        return size_text(row.size);
    case Order:
        return order_text(row.order);
    case Note:
        return collection_note_text(row);
    default:
        return QVariant();
    }
}

QVariant CollectionModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Other roles and the vertical header keep Qt's own answers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Status:
        return tr("Status");
    case File:
        return tr("File");
    case Name:
        return tr("Catalogue name");
    case Suggested:
        return tr("Suggested name");
    case Size:
        return tr("Size");
    case Order:
        return tr("Byte order");
    case Note:
        return tr("Note");
    default:
        return QVariant();
    }
}

// ---- the filter ----

void CollectionFilter::set_status(int status) {
    // The proxy does not know that the criterion changed; without the invalidation the table would
    // keep showing the old selection of rows.
    status_ = status;
    invalidateFilter();
}

void CollectionFilter::set_text(const QString &text) {
    // Blanks around the text are dropped, so a filter of spaces alone shows everything.
    text_ = text.trimmed();
    invalidateFilter();
}

// Both conditions must hold: the status first, then the text in at least one of four columns. The
// text is compared with what the cells display, ignoring case, so users find what they see; size,
// byte order and the status word are not searched.
bool CollectionFilter::filterAcceptsRow(int source_row, const QModelIndex &source_parent) const {
    const QAbstractItemModel *m = sourceModel();
    if (status_ >= 0 &&
        m->index(source_row, 0, source_parent).data(CollectionModel::STATUS_ROLE).toInt() !=
            status_)
        return false;
    if (text_.isEmpty())
        return true;
    for (int column : {CollectionModel::File, CollectionModel::Name, CollectionModel::Suggested,
                       CollectionModel::Note})
        if (m->index(source_row, column, source_parent)
                .data()
                .toString()
                .contains(text_, Qt::CaseInsensitive))
            return true;
    return false;
}

// Compares by the column's sort value, and by row_key when those are equal, so that rows of one
// status come out by name rather than in scan order.
bool CollectionFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    const QVariant a = left.data(CollectionModel::SORT_ROLE);
    const QVariant b = right.data(CollectionModel::SORT_ROLE);
    if (a != b) {
        // Compared as text, 16777216 would come before 8388608, since "1" is less than "8"; as
        // numbers the smaller size comes first.
        if (left.column() == CollectionModel::Status || left.column() == CollectionModel::Size)
            return a.toLongLong() < b.toLongLong();
        return QString::localeAwareCompare(a.toString(), b.toString()) < 0;
    }
    // Takes the key from the file column of the same row, whichever column is being sorted.
    const auto key = [](const QModelIndex &i) {
        return i.sibling(i.row(), CollectionModel::File)
            .data(CollectionModel::SORT_ROLE)
            .toString();
    };
    return QString::localeAwareCompare(key(left), key(right)) < 0;
}

// ---- the view ----

// What a scan's thread and the view share: the stop request and the count
// so far (read by the view's timer), and the rows, written by the thread
// before it finishes and read by the view only after.
struct CollectionView::Run {
    // Set by the view and read at each progress call, so a stop takes effect at the next call, not
    // at once.
    std::atomic<bool> stop{false};
    std::atomic<int> done{0};
    // Stays at -1 until the first progress call, which tells show_progress that there is nothing
    // to count yet.
    std::atomic<int> total{-1};
    // Not atomic: reading it while the thread still runs would be a data race.
    CollectionScan scan;
};

CollectionView::CollectionView(const Catalogue *catalogue, QWidget *parent)
    : QWidget(parent), catalogue_(catalogue) {
    // Until the owner sets its own hooks, every question is answered no and messages go nowhere,
    // so an unconfigured view renames nothing.
    confirm = [](const QString &) { return false; };
    tell = [](const QString &) {};
    choose_save_file = [this](const QString &title, const QString &proposed,
                              const QString &filters) {
        return QFileDialog::getSaveFileName(this, title, proposed, filters);
    };
    choose_folder = [this](const QString &title, const QString &start) {
        return QFileDialog::getExistingDirectory(this, title, start);
    };

    // The view asks the window for no room of its own: in a window sized
    // for the log it scrolls rather than pushing the window larger.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto *page = new QWidget(scroll);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 4, 0, 0);

    auto *folder_row = new QHBoxLayout();
    folder_row->addWidget(new QLabel(tr("Folder:"), this));
    folder_edit = new QLineEdit(this);
    folder_edit->setPlaceholderText(tr("The folder that holds your ROM files"));
    folder_row->addWidget(folder_edit, 1);
    choose_button = new QPushButton(tr("Choose…"), this);
    folder_row->addWidget(choose_button);
    scan_button = new QPushButton(tr("Scan"), this);
    folder_row->addWidget(scan_button);
    layout->addLayout(folder_row);

    auto *state_row = new QHBoxLayout();
    busy_bar = new QProgressBar(this);
    busy_bar->setMaximumWidth(160);
    busy_bar->setTextVisible(false);
    busy_bar->hide();
    state_row->addWidget(busy_bar);
    summary_label = new QLabel(tr("Choose a folder and scan it."), this);
    summary_label->setWordWrap(true);
    summary_label->setTextFormat(Qt::PlainText);
    state_row->addWidget(summary_label, 1);
    layout->addLayout(state_row);

    auto *filter_row = new QHBoxLayout();
    filter_group = new QButtonGroup(this);
    filter_group->setExclusive(true);
    // The buttons get no text here; update_counts gives them their names together with their
    // counts, which is why the constructor calls it at the end.
    const auto add_filter = [&](int id) {
        auto *button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(true);
        filter_group->addButton(button, id);
        filter_row->addWidget(button);
    };
    add_filter(ALL_FILTER);
    for (CollectionStatus s : STATUSES)
        add_filter(int(s));
    // Checking a button in code does not emit idClicked; the filter's initial -1 already means
    // every status, so the two agree from the start.
    filter_group->button(ALL_FILTER)->setChecked(true);
    text_filter = new QLineEdit(this);
    text_filter->setPlaceholderText(tr("Filter by name"));
    text_filter->setClearButtonEnabled(true);
    filter_row->addWidget(text_filter, 1);
    layout->addLayout(filter_row);

    model = new CollectionModel(this);
    filter = new CollectionFilter(this);
    filter->setSourceModel(model);
    filter->setSortRole(CollectionModel::SORT_ROLE);
    table = new QTableView(this);
    table->setModel(filter);
    table->setSortingEnabled(true);
    table->sortByColumn(CollectionModel::Status, Qt::AscendingOrder);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    // Rows as high as a line of text: a collection is long.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    layout->addWidget(table, 1);
    table->resizeColumnsToContents(); // the headers, before any row
    // A few rows at the least, and no more asked for (Ignored: the summary
    // line wraps, and the scroll area would size the page by the table's
    // wish), so that the whole view fits a window sized for the log; a
    // larger window gives the table the rest.
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // The header, three rows and the frame at top and bottom. With a 16-pixel font a row is 22
    // pixels, so three rows take 66; a 24-pixel header and a 1-pixel frame bring the minimum to
    // 92.
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() +
                            3 * table->verticalHeader()->defaultSectionSize() +
                            2 * table->frameWidth());

    auto *action_row = new QHBoxLayout();
    rename_button = new QPushButton(tr("Rename misnamed files"), this);
    fixdat_button = new QPushButton(tr("Save fixdat…"), this);
    action_row->addWidget(rename_button);
    action_row->addWidget(fixdat_button);
    action_row->addStretch(1);
    layout->addLayout(action_row);
    scroll->setWidget(page);

    // Polls ten times a second, so the worker never touches a widget and a folder of many small
    // files does not flood the event loop with updates.
    progress_timer_ = new QTimer(this);
    progress_timer_->setInterval(100);
    connect(progress_timer_, &QTimer::timeout, this, &CollectionView::show_progress);

    connect(choose_button, &QPushButton::clicked, this, [this] {
        const QString chosen = choose_folder(tr("Choose the collection folder"), folder());
        if (chosen.isEmpty())
            return;
        set_folder(chosen);
        scan();
    });
    // One button serves both ways; start_scan and scan_ended change its text to match.
    connect(scan_button, &QPushButton::clicked, this, [this] {
        if (scanning())
            stop();
        else
            scan();
    });
    connect(folder_edit, &QLineEdit::returnPressed, this, &CollectionView::scan);
    // Remembers a typed folder even when no scan follows.
    connect(folder_edit, &QLineEdit::editingFinished, this,
            [this] { QSettings().setValue(FOLDER_KEY, folder()); });
    // The All button's id is turned into the filter's -1; passed on as it is, it would be compared
    // with the rows' statuses.
    connect(filter_group, &QButtonGroup::idClicked, filter,
            [this](int id) { filter->set_status(id == ALL_FILTER ? -1 : id); });
    connect(text_filter, &QLineEdit::textChanged, filter, &CollectionFilter::set_text);
    connect(rename_button, &QPushButton::clicked, this, &CollectionView::rename_misnamed_files);
    connect(fixdat_button, &QPushButton::clicked, this, &CollectionView::save_fixdat);

    folder_edit->setText(QDir::toNativeSeparators(QSettings().value(FOLDER_KEY).toString()));
    if (!folder().isEmpty())
        summary_label->setText(tr("Press Scan to hold the folder against the catalogue."));
    update_counts();
    update_actions();
}

// The thread is disconnected first, so that its finished signal cannot call scan_ended on a view
// being destroyed, and then waited for, because a QThread must not be deleted while it runs. The
// wait lasts until scan_collection returns.
CollectionView::~CollectionView() {
    if (thread_ != nullptr) {
        run_->stop = true;
        thread_->disconnect(this);
        thread_->wait();
        delete thread_;
    }
}

QSize CollectionView::sizeHint() const {
    return minimumSizeHint();
}

void CollectionView::set_folder(const QString &folder) {
    folder_edit->setText(QDir::toNativeSeparators(folder));
    // Setting the text in code does not emit editingFinished, so the setting is stored here as
    // well.
    QSettings().setValue(FOLDER_KEY, this->folder());
}

QString CollectionView::folder() const {
    // The field shows the platform's separators while the rest of the code and the settings use
    // "/". A field of blanks alone counts as no folder.
    return QDir::fromNativeSeparators(folder_edit->text().trimmed());
}

void CollectionView::scan() {
    if (folder().isEmpty()) {
        summary_label->setText(tr("Choose a folder and scan it."));
        return;
    }
    QSettings().setValue(FOLDER_KEY, folder());
    if (scanning()) {
        // The running scan stops at its next file; this one starts when it has.
        rescan_ = true;
        stop();
        return;
    }
    start_scan();
}

void CollectionView::stop() {
    // Harmless after a scan has ended: the finished Run stays in run_, and the next scan starts
    // with a new one whose flag is clear.
    if (run_ != nullptr)
        run_->stop = true;
}

// Must be called with no thread running, since it overwrites thread_ and run_. The folder is read
// from the field now, so a rescan takes what the field holds when the old scan has ended.
void CollectionView::start_scan() {
    rescan_ = false;
    run_ = std::make_shared<Run>();
    // The thread holds its own reference to the Run and copies of the folder and catalogue, so it
    // never reads a member of the view.
    const std::shared_ptr<Run> run = run_;
    const QString folder = this->folder();
    // A copy of the catalogue: its data is shared until the window changes
    // its own, which then leaves this one as it was.
    const Catalogue catalogue = *catalogue_;
    thread_ = QThread::create([run, folder, catalogue] {
        run->scan =
            scan_collection(folder, catalogue, [&run](int done, int total, const QString &) {
                // done is stored before total, and show_progress reads them the other way round:
                // once it sees a total, the done it reads comes from that call or a later one.
                run->done = done;
                run->total = total;
                // Returning false is what asks the scan to stop.
                return !run->stop;
            });
    });
    // The signal comes from the worker, but the view lives in the window's thread, so scan_ended
    // is queued and runs there. Connecting before start() means that even a very short scan is not
    // missed.
    connect(thread_, &QThread::finished, this, &CollectionView::scan_ended);
    // Kept apart from the field, which the user may edit while the scan runs or before saving the
    // fixdat.
    scanned_folder_ = folder;
    scan_button->setText(tr("Stop"));
    // An empty range makes the bar show activity without a fraction, until the total is known.
    busy_bar->setRange(0, 0);
    busy_bar->show();
    summary_label->setText(tr("Scanning %1…").arg(shown_path(folder)));
    update_actions();
    progress_timer_->start();
    thread_->start();
}

void CollectionView::show_progress() {
    if (run_ == nullptr || thread_ == nullptr)
        return;
    const int total = run_->total;
    if (total < 0)
        return;
    const int done = run_->done;
    busy_bar->setRange(0, total);
    busy_bar->setValue(done);
    summary_label->setText(
        tr("Scanning %1: %2 of %3 files").arg(shown_path(scanned_folder_)).arg(done).arg(total));
}

void CollectionView::scan_ended() {
    // finished is emitted just before the thread has really ended; waiting makes the deletion
    // below legal. Clearing thread_ then turns scanning() false, which start_scan and
    // update_actions rely on.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    progress_timer_->stop();
    busy_bar->hide();
    scan_button->setText(tr("Scan"));
    // The stopped scan's rows are dropped: the table keeps the earlier ones, and scan_finished is
    // emitted only when the new scan ends.
    if (rescan_) {
        start_scan();
        return;
    }
    const CollectionScan &scan = run_->scan;
    model->set_rows(scan.rows);
    // The names take what they need, up to a limit that leaves the other
    // columns in sight; the user can widen them.
    table->resizeColumnsToContents();
    // Half the table's width, but at least 120 pixels: a table 800 wide caps a column at 400, one
    // 200 wide at 120. The last column is left out because it stretches over what remains.
    const int widest = std::max(120, table->viewport()->width() / 2);
    for (int c = 0; c < CollectionModel::COLUMNS - 1; ++c)
        table->setColumnWidth(c, std::min(table->columnWidth(c), widest));
    // A stopped scan has not seen every file, so an entry that looks missing may be in one it
    // never reached; save_fixdat depends on this flag.
    complete_ = scan.ok && !scan.stopped;
    QString summary;
    if (!scan.ok) {
        summary = tr("Cannot read the folder %1: %2").arg(shown_path(scan.folder), scan.error);
    } else {
        const CollectionCounts c = scan.counts();
        // Missing rows are entries, not files: 10 had, 2 misnamed, 3 unknown and 40 missing make
        // 15 files.
        const int files = c.have + c.misnamed + c.unknown;
        if (scan.stopped)
            summary = tr("Scan of %1 stopped after %2 files; the missing dumps are not counted.")
                          .arg(shown_path(scan.folder))
                          .arg(files);
        else if (scan.missing_from_dats)
            summary =
                tr("%1: %2 files, held against your DATs.").arg(shown_path(scan.folder)).arg(files);
        else
            summary = tr("%1: %2 files, held against the built-in catalogue.")
                          .arg(shown_path(scan.folder))
                          .arg(files);
        if (scan.archives_skipped > 0)
            summary +=
                QLatin1Char(' ') + tr("%1 zip archives skipped: this build does not read archives.")
                                       .arg(scan.archives_skipped);
    }
    summary_label->setText(summary);
    update_counts();
    update_actions();
    emit scan_finished();
}

// Counts all the model's rows, not those the filter lets through, so the numbers on the buttons
// stay the same whichever is pressed.
void CollectionView::update_counts() {
    const CollectionCounts c = count_rows(model->rows());
    filter_group->button(ALL_FILTER)->setText(tr("All (%1)").arg(model->rows().size()));
    filter_group->button(int(CollectionStatus::Have))->setText(tr("Have (%1)").arg(c.have));
    filter_group->button(int(CollectionStatus::Misnamed))
        ->setText(tr("Misnamed (%1)").arg(c.misnamed));
    filter_group->button(int(CollectionStatus::Unknown))
        ->setText(tr("Unknown (%1)").arg(c.unknown));
    filter_group->button(int(CollectionStatus::Missing))
        ->setText(tr("Missing (%1)").arg(c.missing));
}

// Called whenever a scan starts or ends and after renames, as the buttons depend on both the rows
// and scanning().
void CollectionView::update_actions() {
    const bool idle = !scanning();
    const QVector<CollectionRow> &rows = model->rows();
    rename_button->setEnabled(idle && std::any_of(rows.begin(), rows.end(), renamable));
    fixdat_button->setEnabled(idle && complete_ &&
                              std::any_of(rows.begin(), rows.end(), [](const CollectionRow &r) {
                                  return r.status == CollectionStatus::Missing;
                              }));
}

void CollectionView::rename_misnamed_files() {
    if (scanning())
        return;
    // A copy, so that the row references in the loop stay valid while replace() changes the
    // model's own vector. Replacing neither adds nor moves rows, so i means the same row in both.
    const QVector<CollectionRow> rows = model->rows();
    const int count = int(std::count_if(rows.begin(), rows.end(), renamable));
    if (count == 0)
        return;
    if (!confirm(
            tr("Give %1 misnamed files their catalogue names? No file is replaced.").arg(count)))
        return;
    QStringList said;
    int renamed = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const CollectionRow &row = rows[i];
        if (!renamable(row))
            continue;
        QString why;
        switch (rename_misnamed(row, why)) {
        case RenameOutcome::Renamed: {
            ++renamed;
            CollectionRow now = row;
            // Keeps the folder part of the shown name: "sets/a.z64" has its slash at 4, so left(5)
            // gives "sets/" before the new name. Without a slash lastIndexOf gives -1, left(0) is
            // empty and the new name stands alone.
            const int slash = int(row.name.lastIndexOf(QLatin1Char('/')));
            now.name = row.name.left(slash + 1) + row.suggested_name;
            now.path = QFileInfo(row.path).dir().filePath(row.suggested_name);
            now.status = CollectionStatus::Have;
            // With its status and suggestion changed, the row no longer passes renamable, so a
            // second run leaves it alone.
            now.suggested_name.clear();
            model->replace(i, now);
            said << tr("Renamed %1 to %2.").arg(shown_path(row.name), shown_path(now.name));
            break;
        }
        case RenameOutcome::Exists:
            said << tr("Not renamed %1: a file named %2 is already there.")
                        .arg(shown_path(row.name), visible_text(row.suggested_name));
            break;
        case RenameOutcome::Failed:
            said << tr("Cannot rename %1 to %2: %3.")
                        .arg(shown_path(row.name), visible_text(row.suggested_name), why);
            break;
        // Neither outcome adds a line to the message, though the row still counts in the total of
        // the summary.
        case RenameOutcome::InArchive:
        case RenameOutcome::NotMisnamed:
            break;
        }
    }
    // Renamed rows have another status and file name, so they may have to leave the chosen filter
    // or move within the order.
    filter->invalidate();
    update_counts();
    update_actions();
    summary_label->setText(tr("%1 of %2 misnamed files renamed.").arg(renamed).arg(count));
    tell(said.join(QLatin1Char('\n')));
}

void CollectionView::save_fixdat() {
    if (scanning() || !complete_)
        return;
    // Taken from the whole model, so the chosen filter does not narrow what is written.
    QVector<CatalogueEntry> missing;
    for (const CollectionRow &row : model->rows())
        if (row.status == CollectionStatus::Missing)
            missing.append(row.entry);
    if (missing.isEmpty())
        return;
    // The scanned folder's last part names the DAT: for "/roms/games" the proposal is
    // "/roms/games/games missing.dat".
    const QString title = QFileInfo(scanned_folder_).fileName();
    const QString proposed =
        QDir(scanned_folder_).filePath(tr("%1 missing").arg(title) + QStringLiteral(".dat"));
    const QString path =
        choose_save_file(tr("Save fixdat"), proposed, tr("DAT files (*.dat *.xml)"));
    if (path.isEmpty())
        return;
    // The DAT's own name and description stay in English: collection
    // managers show them as any other DAT's.
    const QByteArray xml = fixdat_xml(missing, QStringLiteral("Missing from %1").arg(title),
                                      QStringLiteral("The entries %1 lacks").arg(title));
    QString why;
    if (write_whole_file(path, xml, false, why) != WholeWrite::Written) {
        // A failure that comes without a reason is told as another job holding the file, so the
        // message never ends in an empty explanation.
        if (why.isEmpty())
            why = tr("another job is writing to it");
        tell(tr("Cannot write the fixdat %1: %2.").arg(shown_path(path), why));
        return;
    }
    summary_label->setText(
        tr("Fixdat of %1 missing dumps written to %2.").arg(missing.size()).arg(shown_path(path)));
}
