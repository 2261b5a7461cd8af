// The result at a job's end: a verdict in words and colour that a glance
// understands, what was written where, the elapsed time and rate, and
// buttons that open the file, its folder and its report.
#pragma once

#include "job_runner.h"

#include <QColor>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

enum class VerdictKind {
    Succeeded,
    Repaired,   // a dump whole, but some chunks only by majority: clean the contacts
    Repeat,     // a dump whose bytes a file already held: discarded, nothing written
    Stopped,    // the user's Stop
    Equal,      // compare: the cartridge holds the file
    Different,  // compare: it does not
    Unstable,   // reads disagree: clean the contacts, reseat
    NotAnImage, // a dump written whole that is no good ROM image
    FailedUnchanged,
    FailedChanged,  // a flash that began to change the chip and did not finish
    ReadBackFailed, // every chunk programmed, some read back different
    DeviceGone,
    DeviceStuck, // a device call never came back
    DeviceBusy,
    Failed,
};

// How a verdict looks: good, a warning, bad; and the user's own Stop.
enum class VerdictTone { Good, Warning, Bad, Neutral };

struct Verdict {
    VerdictKind kind = VerdictKind::Failed;
    VerdictTone tone = VerdictTone::Bad;
    QString headline;    // "Dump succeeded"
    QString advice;      // what to do about it, or empty
    QStringList details; // what was written where, the figures
};

// The verdict on a job's end: pure, for the view and the tests.
Verdict judge_job(JobKind job, const JobResult &result);
QColor tone_color(VerdictTone tone);

class JobResultView : public QWidget {
    Q_OBJECT
public:
    explicit JobResultView(QWidget *parent = nullptr);

    // Opens a file or folder in the platform's own program
    // (QDesktopServices::openUrl by default). Tests replace it.
    std::function<bool(const QUrl &)> open_url;
    // Asks where a dump's submission XML goes, proposing a path (a file
    // dialog by default); empty when the user cancelled. Tests answer it.
    std::function<QString(const QString &proposed)> choose_submission_file;

    QLabel *verdict_label;
    QLabel *details_label;
    QPushButton *open_file_button;
    QPushButton *open_folder_button;
    QPushButton *open_report_button;
    QPushButton *save_submission_button;

    const Verdict &verdict() const { return verdict_; }
    bool showing() const { return showing_; }

public slots:
    void job_started(JobKind job);
    void job_finished(JobKind job, const JobResult &result);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void open(const QString &path);
    void save_submission();
    // Claims the height its wrapped texts take at its width, and never less
    // than a usual verdict's, so the window's layout does not jump at a
    // job's end.
    void claim_height();

    Verdict verdict_;
    bool showing_ = false;
    QString file_, folder_, report_;
    // The dump shown, while it can give a submission.
    JobResult dump_;
};
