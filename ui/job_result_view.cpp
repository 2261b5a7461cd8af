/*
 * Judges how a job ended and shows it: a coloured headline with advice, the details, and buttons
 * for what a dump left on disk. judge_job turns a result into a Verdict without touching a widget,
 * and JobResultView draws it. job_finished first clears through job_started, then fills in the
 * paths and the kept dump that the buttons act on, so no button works on an earlier job's files.
 * New texts from job_finished or save_submission, and a new width, go through claim_height, which
 * reserves room for the wrapped labels.
 */
#include "job_result_view.h"

#include "dump_submission.h"
#include "job_panel.h"

#include "visible_text.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Words for the headlines, as in "Dump failed". None gives "Job", so the sentence still reads. The
// free functions here call JobResultView::tr to keep their strings in that class's translation
// context.
QString job_name(JobKind job) {
    switch (job) {
    case JobKind::Info:
        return JobResultView::tr("Info");
    case JobKind::Dump:
        return JobResultView::tr("Dump");
    case JobKind::Flash:
        return JobResultView::tr("Flash");
    case JobKind::Compare:
        return JobResultView::tr("Compare");
    case JobKind::None:
        break;
    }
    return JobResultView::tr("Job");
}

// What the job did, for its kind: where a dump went, what a flash wrote.
QStringList what_was_done(JobKind job, const JobResult &result) {
    QStringList out;
    // A dump's file is kept once it is whole; one cut short leaves none.
    const bool whole =
        result.outcome == JobOutcome::Success || result.outcome == JobOutcome::VerificationFailed;
    if (job == JobKind::Dump && !result.dump.file.isEmpty() && whole)
        out << JobResultView::tr("Written to %1").arg(shown_path(result.dump.file));
    // With 64 units of which 12 were written, a compared flash says "12 of 64 sectors to write, 52
    // unchanged and skipped". Without the comparison the other 52 cannot be called unchanged, so
    // only the 12 is named.
    if (job == JobKind::Flash && result.flash.units_total > 0) {
        const int written = result.flash.units_written;
        const int skipped = result.flash.units_total - written;
        if (result.flash.compared)
            out << JobResultView::tr("%1 of %2 sectors to write, %3 unchanged and skipped")
                       .arg(written)
                       .arg(result.flash.units_total)
                       .arg(skipped);
        else
            out << JobResultView::tr("%1 sectors to write").arg(written);
    }
    // Whether what it wrote was held against the image: a flash that ran to
    // its end says which.
    if (job == JobKind::Flash &&
        (result.outcome == JobOutcome::Success || result.outcome == JobOutcome::CheckMismatch))
        out << (result.flash.read_back ? JobResultView::tr("Read back and compared with the image")
                                       : JobResultView::tr("Not read back"));
    // A comparison that did not finish names no count: what it found so far would read as the
    // whole difference.
    if (job == JobKind::Compare && result.compare.finished &&
        result.compare.comparison.differing_bytes > 0)
        out << JobResultView::tr("%1 bytes in %2 chunks differ")
                   .arg(result.compare.comparison.differing_bytes)
                   .arg(result.compare.comparison.chunks.size());
    // The figures are added whatever the outcome, so the details are never empty.
    out << end_figures(job, result);
    return out;
}

// A job that succeeded: equal, repaired by majority, or plainly done.
Verdict success_verdict(JobKind job, const JobResult &result) {
    Verdict v;
    v.tone = VerdictTone::Good;
    // Tested before the repair: a repeat wrote nothing, so that is what the user hears even if
    // some chunks were repaired.
    if (job == JobKind::Dump && !result.dump.repeat_of.isEmpty()) {
        // Read whole, but the folder already held these bytes: no success
        // to claim, and no failure either.
        v.kind = VerdictKind::Repeat;
        v.tone = VerdictTone::Neutral;
        v.headline = JobResultView::tr("The same cartridge as %1: nothing was written")
                         .arg(visible_text(shown_path(result.dump.repeat_of)));
    } else if (job == JobKind::Compare) {
        v.kind = VerdictKind::Equal;
        v.headline = JobResultView::tr("Equal: the cartridge holds the file");
    } else if (job == JobKind::Dump && result.dump.proof == DumpProof::Repaired) {
        // Counts the unstable chunks that are marked as agreed: of three with two agreed, the
        // headline says 2.
        int repaired = 0;
        for (const UnstableChunk &c : result.dump.unstable_chunks)
            repaired += c.agreed ? 1 : 0;
        v.kind = VerdictKind::Repaired;
        v.tone = VerdictTone::Warning;
        v.headline = JobResultView::tr("Dump succeeded with %1 repaired chunks").arg(repaired);
        v.advice = JobResultView::tr("Some chunks read differently each time: clean the "
                                     "cartridge's contacts before the next dump.");
    } else {
        v.kind = VerdictKind::Succeeded;
        v.headline = JobResultView::tr("%1 succeeded").arg(job_name(job));
    }
    return v;
}

} // namespace

Verdict judge_job(JobKind job, const JobResult &result) {
    // Starts as Failed and Bad, so an outcome without a case below would still not look like a
    // success.
    Verdict v;
    const QString name = job_name(job);
    // Sets all but the details, which are added once after the switch for whichever outcome;
    // success_verdict can replace v whole for the same reason.
    const auto set = [&v](VerdictKind kind, VerdictTone tone, const QString &headline,
                          const QString &advice = QString()) {
        v.kind = kind;
        v.tone = tone;
        v.headline = headline;
        v.advice = advice;
    };
    const QString clean =
        JobResultView::tr("Clean the cartridge's contacts, reseat it and try again.");
    switch (result.outcome) {
    case JobOutcome::Success:
        v = success_verdict(job, result);
        break;
    case JobOutcome::Stopped:
        set(VerdictKind::Stopped, VerdictTone::Neutral, JobResultView::tr("Stopped by you"),
            job == JobKind::Flash && result.flash.cartridge_changed
                ? JobResultView::tr("The cartridge does not hold the whole image.")
                : QString());
        break;
    case JobOutcome::Different:
        set(VerdictKind::Different, VerdictTone::Warning,
            JobResultView::tr("Different: the cartridge does not hold the file"));
        break;
    case JobOutcome::Unstable:
        set(VerdictKind::Unstable, VerdictTone::Bad,
            JobResultView::tr("Unstable: the cartridge reads differently each time"), clean);
        break;
    case JobOutcome::VerificationFailed:
        set(VerdictKind::NotAnImage, VerdictTone::Bad,
            JobResultView::tr("Dump written, but it is no good ROM image"), clean);
        break;
    case JobOutcome::CheckMismatch:
        set(VerdictKind::ReadBackFailed, VerdictTone::Bad,
            JobResultView::tr("Read back failed: the cartridge does not hold the image"),
            JobResultView::tr("Flash it again; if it fails again, the chip may be worn."));
        break;
    // Both advices ask for the device; after a flash that had changed the cartridge, the user must
    // also hear that it has to be flashed again.
    case JobOutcome::DeviceGone:
        set(VerdictKind::DeviceGone, VerdictTone::Bad, JobResultView::tr("The device is gone"),
            job == JobKind::Flash && result.flash.cartridge_changed
                ? JobResultView::tr("The cartridge was changed and does not hold the whole "
                                    "image: connect the device and flash again.")
                : JobResultView::tr("Connect the device again and start the job again."));
        break;
    case JobOutcome::Abandoned:
        set(VerdictKind::DeviceStuck, VerdictTone::Bad,
            JobResultView::tr("The device stopped answering"),
            JobResultView::tr("Unplug the device and connect it again."));
        break;
    case JobOutcome::DeviceBusy:
        set(VerdictKind::DeviceBusy, VerdictTone::Bad,
            JobResultView::tr("The device is busy with another program"));
        break;
    // A failed flash is split by cartridge_changed, because the user must know whether the old
    // contents are still there. Other jobs have just one kind of failure, named after the job.
    case JobOutcome::Failed:
        if (job == JobKind::Flash && result.flash.cartridge_changed)
            set(VerdictKind::FailedChanged, VerdictTone::Bad,
                JobResultView::tr("Flash failed, the cartridge was changed"),
                JobResultView::tr("It holds neither its old contents nor the whole image."));
        else if (job == JobKind::Flash)
            set(VerdictKind::FailedUnchanged, VerdictTone::Bad,
                JobResultView::tr("Flash failed, the cartridge is unchanged"));
        else
            set(VerdictKind::Failed, VerdictTone::Bad, JobResultView::tr("%1 failed").arg(name));
        break;
    }
    // The cause goes first in the details, ahead of what was done, and is left out after a
    // success.
    if (!result.cause.isEmpty() && !result.succeeded())
        v.details << visible_text(result.cause);
    v.details << what_was_done(job, result);
    return v;
}

QColor tone_color(VerdictTone tone) {
    // The map's palette: blue for good, orange for a warning, vermillion for bad.
    switch (tone) {
    case VerdictTone::Good:
        return QColor(0x00, 0x72, 0xB2);
    case VerdictTone::Warning:
        return QColor(0xE6, 0x9F, 0x00);
    case VerdictTone::Bad:
        return QColor(0xD5, 0x5E, 0x00);
    case VerdictTone::Neutral:
        return QColor(0x60, 0x60, 0x60);
    }
    return Qt::black;
}

JobResultView::JobResultView(QWidget *parent) : QWidget(parent) {
    open_url = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    verdict_label = new QLabel(this);
    // Both labels take plain text: a file name with "<" or "&" in it must not be read as markup.
    verdict_label->setTextFormat(Qt::PlainText);
    verdict_label->setWordWrap(true);
    verdict_label->setMargin(4);
    QFont bold = verdict_label->font();
    bold.setBold(true);
    verdict_label->setFont(bold);
    details_label = new QLabel(this);
    details_label->setTextFormat(Qt::PlainText);
    details_label->setWordWrap(true);
    details_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    open_file_button = new QPushButton(tr("Open file"), this);
    open_folder_button = new QPushButton(tr("Open folder"), this);
    open_report_button = new QPushButton(tr("Open report"), this);
    // The paths are read at the click, not here, so one connection serves each job's files in
    // turn.
    connect(open_file_button, &QPushButton::clicked, this, [this] { open(file_); });
    connect(open_folder_button, &QPushButton::clicked, this, [this] { open(folder_); });
    connect(open_report_button, &QPushButton::clicked, this, [this] { open(report_); });
    save_submission_button = new QPushButton(tr("Save submission…"), this);
    save_submission_button->setToolTip(
        tr("Write the dump's hashes and header fields as a submission XML for a preservation "
           "database"));
    connect(save_submission_button, &QPushButton::clicked, this, [this] { save_submission(); });
    choose_submission_file = [this](const QString &proposed) {
        return QFileDialog::getSaveFileName(this, tr("Save submission"), proposed,
                                            tr("Submission XML (*.xml)"));
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(verdict_label);
    layout->addWidget(details_label);
    auto *buttons = new QHBoxLayout();
    buttons->addWidget(open_file_button);
    buttons->addWidget(open_folder_button);
    buttons->addWidget(open_report_button);
    buttons->addWidget(save_submission_button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    // Must follow the creation of the labels and buttons, which it clears and hides; it gives the
    // view its empty state.
    job_started(JobKind::None);
    claim_height();
}

// Empties the view. verdict_ is left as it was, so verdict() is about the last job until the next
// one ends; showing() tells whether it is on display.
void JobResultView::job_started(JobKind) {
    showing_ = false;
    verdict_label->clear();
    // Without this the last verdict's coloured block would stay behind the empty label.
    verdict_label->setStyleSheet(QString());
    details_label->clear();
    file_.clear();
    folder_.clear();
    report_.clear();
    open_file_button->hide();
    open_folder_button->hide();
    open_report_button->hide();
    save_submission_button->hide();
    dump_ = JobResult();
}

void JobResultView::job_finished(JobKind job, const JobResult &result) {
    // Clears first, because the paths and dump_ below are set only when their conditions hold.
    job_started(job);
    verdict_ = judge_job(job, result);
    showing_ = true;
    QString text = verdict_.headline;
    if (!verdict_.advice.isEmpty())
        text += QLatin1Char('\n') + verdict_.advice;
    verdict_label->setText(text);
    // Dark text on the light orange of a warning, white on the rest.
    verdict_label->setStyleSheet(QStringLiteral("color: %1; background-color: %2;")
                                     .arg(verdict_.tone == VerdictTone::Warning
                                              ? QStringLiteral("black")
                                              : QStringLiteral("white"),
                                          tone_color(verdict_.tone).name()));
    details_label->setText(verdict_.details.join(QLatin1Char('\n')));

    // Only what exists on disk gets a button: a dump that failed before its
    // file was made has none.
    if (job == JobKind::Dump && !result.dump.file.isEmpty()) {
        // File and folder are tested apart: a file that is gone still leaves the folder its
        // button, if the folder is there.
        const QFileInfo file(result.dump.file);
        if (file.isFile())
            file_ = file.absoluteFilePath();
        if (file.absoluteDir().exists())
            folder_ = file.absolutePath();
    }
    if (job == JobKind::Dump && !result.dump.report.path.isEmpty() &&
        QFileInfo(result.dump.report.path).isFile())
        report_ = QFileInfo(result.dump.report.path).absoluteFilePath();
    open_file_button->setVisible(!file_.isEmpty());
    open_folder_button->setVisible(!folder_.isEmpty());
    open_report_button->setVisible(!report_.isEmpty());
    // A copy of the whole result, kept since the submission is written later, at the click.
    // Without a file on disk, or when submission_possible says no, dump_ stays empty and the
    // button hidden.
    if (job == JobKind::Dump && !file_.isEmpty() && submission_possible(result))
        dump_ = result;
    save_submission_button->setVisible(!dump_.dump.file.isEmpty());
    claim_height();
}

void JobResultView::save_submission() {
    if (dump_.dump.file.isEmpty())
        return;
    const QFileInfo dump(dump_.dump.file);
    const QString path =
        choose_submission_file(dump.absoluteDir().filePath(submission_name(dump_.dump.file)));
    if (path.isEmpty())
        return;
    // Starts from the verdict's details each time, so a second save replaces the first one's
    // message and does not add to it.
    QStringList said = verdict_.details;
    // A submission is for what the catalogue does not know: said plainly,
    // and the file still written as asked.
    if (!catalogued_note(dump_).isEmpty())
        said << tr("The catalogue already knows this dump (%1): a submission is for dumps it "
                   "does not know.")
                    .arg(visible_text(dump_.dump.match.entry.name));
    QString written;
    // An empty reason means success; the message then names the path handed back in written, not
    // the one asked for.
    const QString why = write_submission(dump_, path, written);
    if (why.isEmpty())
        said << tr("Submission saved: %1").arg(shown_path(written));
    else
        said << tr("The submission was not saved: %1").arg(visible_text(why));
    details_label->setText(said.join(QLatin1Char('\n')));
    claim_height();
}

void JobResultView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Wrapping depends on the width alone. Reacting to the height as well would answer the resize
    // that claim_height itself can cause.
    if (event->size().width() != event->oldSize().width())
        claim_height();
}

// Takes the larger of two heights: a usual verdict's and what the layout needs at this width. With
// 16 px lines, a 24 px button, margin 4 and spacing 2 the usual is 80 + 24 + 8 + 6 = 118. It is
// set afresh each time, so it also shrinks back after a long text.
void JobResultView::claim_height() {
    // Two lines of verdict, three of details and the buttons' row.
    const int usual = fontMetrics().lineSpacing() * 5 + open_file_button->sizeHint().height() +
                      verdict_label->margin() * 2 + layout()->spacing() * 3;
    const int needed = layout()->hasHeightForWidth() ? layout()->heightForWidth(width()) : 0;
    setMinimumHeight(std::max(usual, needed));
}

// fromLocalFile keeps a "#" or "%" in the name as part of the path, where a URL made from the bare
// string would parse it.
void JobResultView::open(const QString &path) {
    if (!path.isEmpty())
        open_url(QUrl::fromLocalFile(path));
}
