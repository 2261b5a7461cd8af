// The window's view of a collection folder: the folder, a scan of it against
// the window's catalogue off the window's thread, the counts of each status
// as filters beside a text filter, the table of rows, and the two things a
// collector does next (give misnamed files their names, save a fixdat of the
// missing dumps). The scan decides every row; the view only shows it.
#pragma once

#include "collection.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QThread;
class QTimer;

// The scan's rows as a table; the sort role gives each column's order
// (status in its enum order, sizes as numbers).
class CollectionModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Status, File, Name, Suggested, Size, Order, Note, COLUMNS };
    static constexpr int SORT_ROLE = Qt::UserRole;
    static constexpr int STATUS_ROLE = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;
    void set_rows(const QVector<CollectionRow> &rows);
    const QVector<CollectionRow> &rows() const { return rows_; }
    // A row changed by a rename: its status, name and path as they are now.
    void replace(int index, const CollectionRow &row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    static QString status_text(CollectionStatus status);
    // "z64 (big-endian)" and its kin in the window's language; empty for none.
    static QString order_text(ByteOrder order);

private:
    QVector<CollectionRow> rows_;
};

// Shows the rows of one status (or all) whose file, catalogue name,
// suggested name or note holds the filter text; ties in the sort column go
// by the file's (or the missing entry's) name.
class CollectionFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // -1: every status.
    void set_status(int status);
    int status() const { return status_; }
    void set_text(const QString &text);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex &source_parent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    int status_ = -1;
    QString text_;
};

class CollectionView : public QWidget {
    Q_OBJECT
public:
    // catalogue: the window's, read when a scan starts (the scan works on a
    // copy, so a DAT added meanwhile changes nothing under it).
    explicit CollectionView(const Catalogue *catalogue, QWidget *parent = nullptr);
    // Stops a scan still running and waits for its thread.
    ~CollectionView() override;
    // As small as it can be: the window is sized for its log, and the view
    // takes the room the log has.
    QSize sizeHint() const override;

    // The folder to scan (kept in the settings).
    void set_folder(const QString &folder);
    QString folder() const;
    // Scans the folder; a scan still running is stopped first.
    void scan();
    // Asks a running scan to stop; its rows so far are shown.
    void stop();
    bool scanning() const { return thread_ != nullptr; }

    // Gives every misnamed file outside an archive its suggested name, after
    // one question; never replaces a file. What it did is told.
    void rename_misnamed_files();
    // Asks where, and writes the missing entries as a DAT.
    void save_fixdat();

    // The window's hooks: a yes/no question, a message, where a file is
    // saved, and which folder to scan (a QFileDialog by default). Tests
    // answer them.
    std::function<bool(const QString &)> confirm;
    std::function<void(const QString &)> tell;
    std::function<QString(const QString &title, const QString &proposed, const QString &filters)>
        choose_save_file;
    std::function<QString(const QString &title, const QString &start)> choose_folder;

    QLineEdit *folder_edit;
    QPushButton *choose_button;
    QPushButton *scan_button; // "Stop" while a scan runs
    QProgressBar *busy_bar;
    QLabel *summary_label; // what the last scan or action came to
    // All, Have, Misnamed, Unknown, Missing: checkable, one at a time, each
    // with its count; the id is the status, or ALL_FILTER.
    QButtonGroup *filter_group;
    static constexpr int ALL_FILTER = 4;
    QLineEdit *text_filter;
    QTableView *table;
    CollectionModel *model;
    CollectionFilter *filter;
    QPushButton *rename_button;
    QPushButton *fixdat_button;

signals:
    // A scan's rows are in the table.
    void scan_finished();

private:
    struct Run;
    void start_scan();
    void scan_ended();
    void show_progress();
    void update_counts();
    void update_actions();

    const Catalogue *catalogue_;
    QThread *thread_ = nullptr;
    std::shared_ptr<Run> run_;
    // A scan asked for while one was still stopping.
    bool rescan_ = false;
    QTimer *progress_timer_;
    // The last whole scan (not stopped): only then are the missing rows right.
    bool complete_ = false;
    QString scanned_folder_;
};
