// The window's "Dump many" view: a collection folder, a session of dumps
// into it one cartridge after another, and what became of each. The session
// runs its Info and dump jobs on the window's own runner, so the job panel,
// the result, the map, the log and Stop follow them as they follow any job;
// this view adds the session's state, its table and its summary.
#pragma once

#include "dump_session.h"
#include "job_requests.h"

#include <QString>
#include <QWidget>

#include <functional>

class JobRunner;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class DumpManyView : public QWidget {
    Q_OBJECT
public:
    // runner: the window's one runner, which the session drives.
    explicit DumpManyView(JobRunner *runner, QWidget *parent = nullptr);
    // As small as it can be: the window is sized for its log, and the view
    // takes the room the log has (its controls scroll when that is less).
    QSize sizeHint() const override;

    // The table's columns.
    enum Column { TitleColumn, SerialColumn, SizeColumn, VerdictColumn, Sha1Column, TimeColumn };

    // From Start until the session has ended.
    bool active() const { return session->active(); }
    // Ends a session that runs: a dump under way is stopped first.
    void stop_session();
    // Asks for the collection folder (a QFileDialog by default); empty when
    // the user cancelled. Tests answer it.
    std::function<QString(const QString &start)> choose_folder;
    // The dump every cartridge gets, its file named in folder (the window's
    // choices and settings); set by the window.
    std::function<DumpRequest(const QString &folder)> dump_request;
    // Opens a dumped file (the desktop's viewer for it by default).
    std::function<void(const QString &path)> open_file;

    DumpSession *session;
    QLineEdit *folder_edit;
    QPushButton *folder_button;
    QPushButton *start_button;
    QPushButton *end_button;
    QPushButton *next_button;
    QLabel *state_label;
    // Off (the default): only Next takes a cartridge. Kept in the settings.
    QCheckBox *poll_box;
    QTableWidget *table;
    QLabel *summary_label;

    // Space takes the next cartridge while this view is shown, unless a text
    // field has the keyboard (where it is a blank).
    void next();
    void start();
    // Start, End, Next and the folder's and the setting's controls as the
    // session and the runner are now (the window calls it as its jobs
    // begin and end).
    void update_controls();

signals:
    // A session began (true) or ended (false).
    void active_changed(bool active);

private:
    void choose();
    void on_state(SessionState state, const QString &text);
    void on_row(const SessionRow &row);
    void on_ended(const SessionSummary &summary);
    void show_summary(const SessionSummary &summary);
    QString row_verdict(const SessionRow &row) const;

    JobRunner *runner_;
    SessionState last_state_ = SessionState::Idle;
};
