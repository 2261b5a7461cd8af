#include "commands.h"

#include "cart_info.h"
#include "catalogue.h"
#include "compare_job.h"
#include "destination.h"
#include "device.h"
#include "device_file.h"
#include "devices.h"
#include "dump_facts.h"
#include "dump_report.h"
#include "dump_submission.h"
#include "exit_status.h"
#include "flash_thread.h"
#include "flash_watch_command.h"
#include "image_digests.h"
#include "job_runner.h"
#include "job_wait.h"
#include "native_path.h"
#include "options.h"
#include "output.h"
#include "requests.h"
#include "rom_patch.h"
#include "rom_verify.h"
#include "visible_text.h"
#include "volumes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace cli {

namespace {

void show_catalogue(const CatalogueMatch &match, qint64 over, Output &out, QJsonObject &result) {
    out.line(catalogue_line(match, over));
    result.insert("catalogue", fact_json(catalogue_fact(match, over)));
}

// How the job ended, from its typed result: the outcome and, when it did not
// succeed, the line that says why.
int put_outcome(const Options &opt, const JobResult &job, QJsonObject &result) {
    if (const int refused = refuse_interface_choice(opt, job, result); refused >= 0)
        return refused;
    result.insert("outcome", outcome_name(job.outcome));
    if (!job.succeeded())
        result.insert("cause", job.cause);
    if (job.outcome == JobOutcome::Unstable)
        return EXIT_UNSTABLE;
    return job.succeeded() ? EXIT_OK : EXIT_FAILED;
}

// What dump and flash share after the job: timings, outcome and file size.
int finish_job(const Options &opt, const JobResult &job, const QElapsedTimer &job_clock,
               QJsonObject &result) {
    result.insert("job_ms", double(job_clock.elapsed()));
    const int exit_code = put_outcome(opt, job, result);
    // A dump into a folder is under the name it chose there.
    const QString file = job.dump.file.isEmpty() ? opt.file : job.dump.file;
    const int64_t size = file_size(native_path(file).constData());
    if (size >= 0)
        result.insert("size", double(size));
    return exit_code;
}

// Bad input in JSON mode: the object says so, with the reason as it is.
void finish_bad_input(const Options &opt, const QString &why, QJsonObject &result) {
    if (!opt.json)
        return;
    result.insert("outcome", "bad input");
    result.insert("error", why);
    result.insert("exit_status", EXIT_USAGE);
    Output(true).finish(result);
}

// A path in the result object: readable, and when the name is not UTF-8 its
// exact bytes beside it ("<key>_hex").
void put_path(QJsonObject &result, const QString &key, const QString &path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString readable = readable_path(absolute);
    result.insert(key, readable);
    if (readable != absolute)
        result.insert(key + QStringLiteral("_hex"),
                      QString::fromLatin1(native_path(absolute).toHex()));
}

// Bad input for a command that goes on to print its own result object.
int refuse_input(const QString &text, const QString &why, QJsonObject &result) {
    print_error(text);
    result.insert("outcome", "bad input");
    result.insert("error", why);
    return EXIT_USAGE;
}

// Writes bytes to path whole, replacing a file of that name only once they
// are all on the disk; why says why not.
bool write_through_partial(const QString &path, const QByteArray &bytes, QString &why) {
    switch (write_whole_file(path, bytes, false, why)) {
    case WholeWrite::Written:
        return true;
    case WholeWrite::Busy:
        why = QCoreApplication::translate("Cli", "another job is writing to it");
        break;
    case WholeWrite::PartialReplaced:
        why = QCoreApplication::translate("Cli", "its .partial file was replaced while it was "
                                                 "written");
        break;
    case WholeWrite::Taken:
    case WholeWrite::Failed:
        break;
    }
    return false;
}

// True when folder lies on a removable volume that holds the device's files:
// patch looks for no device, yet a file written there would be sent to one.
bool on_a_device_drive(const std::string &folder) {
    for (const Volume &v : list_volumes()) {
        const std::string status = v.root + "/" + STATUS_FILE;
        if (v.removable && file_kind(status.c_str()) == FileKind::Regular &&
            same_volume(folder, v.root))
            return true;
    }
    return false;
}

// Why OUT cannot take the patched image, by the rules of a dump's file (and
// never one of the inputs, nor with its .partial); empty when it can, with
// target the file to write: the one OUT's links lead to, beside it.
QString patch_out_refusal(const QString &out, const QStringList &inputs, QString &target) {
    const DestinationCheck check = check_destination(native_path(out).toStdString());
    switch (check.problem) {
    case DestinationProblem::None:
        break;
    case DestinationProblem::Folder:
        return file_kind_refusal(FileKind::Directory);
    case DestinationProblem::NotRegular:
        return file_kind_refusal(FileKind::Other);
    case DestinationProblem::Unresolvable:
        return QCoreApplication::translate("Cli", "its links do not lead to a file");
    case DestinationProblem::StandardStream:
        return QCoreApplication::translate(
            "Cli", "it is this program's own standard input, output or error");
    case DestinationProblem::ReadOnly:
        return QCoreApplication::translate("Cli", "it is read-only");
    }
    // Replaced, an input would be lost; its .partial would take an input's
    // place first.
    const std::string partial = check.resolved + ".partial";
    const QString input_text[] = {
        QCoreApplication::translate("Cli", "it is the ROM being patched"),
        QCoreApplication::translate("Cli", "it is the patch being applied")};
    for (int i = 0; i < inputs.size() && i < 2; ++i) {
        const std::string input = native_path(inputs.at(i)).toStdString();
        if (same_file(check.resolved, input) || same_file(partial, input))
            return input_text[i];
    }
    target = path_from_native(QByteArray::fromStdString(check.resolved));
    if (on_a_device_drive(native_path(QFileInfo(target).absolutePath()).toStdString()))
        return QCoreApplication::translate("Cli", "it is on the device's own drive");
    return QString();
}

// Why a --report PATH would be written over the dump (the file it is written
// to, links followed, or its .partial; in a folder, a name the dump may take
// there, as its final name is not known before the header is read), or empty.
QString report_over_dump(const QString &report, const QString &dump, bool into_folder) {
    const std::string resolved = resolve_links(native_path(report).toStdString());
    if (resolved.empty())
        return QString(); // a loop: the report's writer says why it cannot
    const QFileInfo report_file(path_from_native(QByteArray::fromStdString(resolved)));
    if (into_folder) {
        const QString name = report_file.fileName();
        const bool a_dump_name = order_for_file_name(name) != ByteOrder::Unknown ||
                                 name.endsWith(QLatin1String(".partial"), Qt::CaseInsensitive);
        if (a_dump_name && same_file(native_path(report_file.absolutePath()).toStdString(),
                                     native_path(dump).toStdString()))
            return QCoreApplication::translate(
                "Cli", "it is in the dump's folder, under a name the dump may take there");
        return QString();
    }
    const std::string target = check_destination(native_path(dump).toStdString()).resolved;
    if (target.empty())
        return QString(); // the dump itself is refused
    const QString report_path = QDir::cleanPath(report_file.absoluteFilePath());
    for (const std::string &written : {target, target + ".partial"}) {
        const QString written_path = QDir::cleanPath(
            QFileInfo(path_from_native(QByteArray::fromStdString(written))).absoluteFilePath());
        if (report_path == written_path || same_file(resolved, written))
            return QCoreApplication::translate("Cli", "it is the file the dump is written to");
    }
    return QString();
}

QJsonObject patch_json(const PatchReport &r) {
    QJsonObject p;
    p.insert("format", patch_format_name(r.format));
    p.insert("rom_byte_order", byte_order_name(r.rom_order));
    p.insert("source_size", double(r.source_size));
    p.insert("source_crc32", hex32(r.source_crc32));
    p.insert("target_size", double(r.target_size));
    p.insert("target_crc32", hex32(r.target_crc32));
    p.insert("boot_code", boot_code_name(r.boot_code));
    p.insert("checksums_checked", r.checksums_checked);
    p.insert("checksums_fixed", r.checksums_fixed);
    return p;
}

} // namespace

// Reads ROM and PATCH and applies the one to the other into patched,
// showing what was done; EXIT_OK, or the exit status of the bad input.
int patched_image(const QString &rom_path, const QString &patch_path, QByteArray &patched,
                  Output &out, QJsonObject &result) {
    put_path(result, "patch_file", patch_path);
    const auto cannot_read = [&result](const QString &path, const QString &why) {
        return refuse_input(QCoreApplication::translate("Cli", "molvane-cli: cannot read '%1': %2")
                                .arg(visible_text(path), why),
                            why, result);
    };
    QString why;
    const QByteArray rom = read_patch_input(rom_path, why);
    if (!why.isEmpty())
        return cannot_read(rom_path, why);
    const QByteArray patch = read_patch_input(patch_path, why);
    if (!why.isEmpty())
        return cannot_read(patch_path, why);
    PatchReport report;
    if (!apply_patch(rom, patch, patched, why, &report))
        return refuse_input(QCoreApplication::translate("Cli", "molvane-cli: cannot apply '%1': %2")
                                .arg(visible_text(patch_path), why),
                            why, result);
    result.insert("patch", patch_json(report));
    for (const QString &l : report.lines())
        out.line(l);
    return EXIT_OK;
}

int run_patch(const Options &opt, const Catalogue & /*catalogue*/, Output &out,
              QJsonObject &result) {
    const QString &out_path = opt.files.at(2);
    put_path(result, "output", out_path);
    // OUT is checked before anything is read: a name that could never take
    // the image costs nothing.
    QString target;
    if (const QString refused = patch_out_refusal(out_path, opt.files.mid(0, 2), target);
        !refused.isEmpty())
        return refuse_input(QCoreApplication::translate("Cli", "molvane-cli: cannot write '%1': %2")
                                .arg(visible_text(out_path), refused),
                            refused, result);
    QByteArray patched;
    if (const int refused = patched_image(opt.files.at(0), opt.files.at(1), patched, out, result);
        refused != EXIT_OK)
        return refused;
    QString why;
    // Whether OUT was there before: only a file that is can stay unchanged.
    const bool existed = file_kind(native_path(target).constData(), false) != FileKind::Missing;
    if (!write_through_partial(target, patched, why)) {
        const QString line =
            existed
                ? QCoreApplication::translate("Cli", "Can not write %1: %2; it was not changed.")
                      .arg(visible_text(out_path), why)
                : QCoreApplication::translate("Cli", "Can not write %1: %2; it was not created.")
                      .arg(visible_text(out_path), why);
        out.line(line);
        result.insert("outcome", "failure");
        result.insert("cause", line);
        return EXIT_FAILED;
    }
    out.line(QCoreApplication::translate("Cli", "Patched image written to %1.")
                 .arg(visible_text(out_path)));
    result.insert("outcome", "success");
    result.insert("size", double(patched.size()));
    return EXIT_OK;
}

int run_info(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result) {
    // On a worker, as the jobs, so that a device that leaves a read
    // unanswered is given up after the same bound. The report cannot stop
    // part-way, so Ctrl-C keeps ending the process at once.
    JobRunner runner;
    runner.set_catalogue(&catalogue);
    const JobResult job =
        run_job(runner, out, result, [&]() { runner.start_info(info_request(opt)); });
    // No device, or a cartridge whose header cannot be read as one (not
    // seated, dirty contacts): nothing a script can go on with.
    return put_outcome(opt, job, result);
}

int run_verify(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result) {
    const VerifyReport report = verify_rom_file(opt.file);
    for (const QString &l : report.lines())
        out.line(l);
    if (report.readable && report.order != ByteOrder::Unknown) {
        qint64 over = 0;
        const CatalogueMatch match = identify_rom_file(opt.file, catalogue, over);
        show_catalogue(match, over, out, result);
    }
    result.insert("outcome", report.ok() ? "success" : "failure");
    result.insert("size", double(report.size));
    result.insert("verification", fact_json(verification_fact(report)));
    return report.ok() ? EXIT_OK : EXIT_FAILED;
}

// Writes the dump's submission where --submission asked; like the report's,
// a failure is said and costs the dump nothing.
void save_submission(const JobResult &job, const QString &path, Output &out, QJsonObject &result) {
    QJsonObject submission;
    const QString note = catalogued_note(job);
    if (!note.isEmpty()) {
        // A submission is for what the catalogue does not know.
        out.line(visible_text(note) +
                 QStringLiteral(": a submission is for dumps it does not know."));
        submission.insert("catalogued", true);
    }
    QString written;
    const QString why = write_submission(job, path, written);
    if (why.isEmpty()) {
        out.line(QCoreApplication::translate("Cli", "Submission: %1").arg(shown_path(written)));
        put_path(submission, "file", written);
    } else {
        print_error(
            QCoreApplication::translate("Cli", "molvane-cli: the submission was not written: %1")
                .arg(visible_text(why)));
        submission.insert("error", why);
    }
    result.insert("submission", submission);
}

int run_dump(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result) {
    QElapsedTimer job_clock;
    job_clock.start();
    const DumpRequest request = dump_request(opt);
    const bool into_folder = request.into_folder;
    const ByteOrder named = order_for_file_name(opt.file);
    if (!into_folder && request.order != ByteOrder::Unknown && named != ByteOrder::Unknown &&
        named != request.order) {
        const QString why = QStringLiteral("--order %1 contradicts the name '%2'")
                                .arg(opt.order, visible_text(opt.file));
        return refuse_input(QStringLiteral("molvane-cli: ") + why, why, result);
    }
    // A report that could never be written, or only over the dump, is said
    // before the cartridge is read.
    QString refused;
    if (!opt.report.isEmpty()) {
        refused = report_refusal(opt.report);
        if (refused.isEmpty())
            refused = report_over_dump(opt.report, opt.file, into_folder);
    }
    if (!refused.isEmpty())
        return refuse_input(
            QCoreApplication::translate("Cli", "molvane-cli: cannot write the report to '%1': %2")
                .arg(visible_text(opt.report), refused),
            refused, result);
    // So is a submission's: a folder takes it under the dump's name.
    if (!opt.submission.isEmpty() &&
        file_kind(native_path(opt.submission).constData()) != FileKind::Directory) {
        refused = report_refusal(opt.submission);
        if (refused.isEmpty())
            refused = report_over_dump(opt.submission, opt.file, into_folder);
    }
    if (!refused.isEmpty())
        return refuse_input(QCoreApplication::translate(
                                "Cli", "molvane-cli: cannot write the submission to '%1': %2")
                                .arg(visible_text(opt.submission), refused),
                            refused, result);
    JobRunner runner;
    runner.set_catalogue(&catalogue);
    const JobResult job = run_job(runner, out, result, [&]() { runner.start_dump(request); });
    if (into_folder && !job.dump.file.isEmpty())
        put_path(result, "saved_as", job.dump.file);
    int exit_code = finish_job(opt, job, job_clock, result);
    // The facts its report holds, said alike.
    const QJsonObject facts = dump_facts_json(job);
    for (auto it = facts.begin(); it != facts.end(); ++it)
        result.insert(it.key(), it.value());
    if (!opt.submission.isEmpty() && submission_possible(job))
        save_submission(job, opt.submission, out, result);
    // The file was written, but it is no good as a ROM image (a cartridge
    // badly seated, dirty contacts): a script must not take it for a dump.
    if (job.outcome == JobOutcome::VerificationFailed) {
        print_error(
            QCoreApplication::translate("Cli", "molvane-cli: the dumped file failed its checks: %1")
                .arg(visible_text(job.cause)));
        result.insert("reason", job.cause);
        exit_code = EXIT_VERIFY_FAILED;
    }
    return exit_code;
}

int run_flash(const Options &opt, const Catalogue & /*catalogue*/, Output &out,
              QJsonObject &result) {
    if (opt.watch)
        return run_flash_watch(opt, out, result);
    QElapsedTimer job_clock;
    job_clock.start();
    // A patch is applied in memory: the cartridge gets the result, no file
    // is written.
    QByteArray patched;
    if (!opt.patch.isEmpty()) {
        if (const int refused = patched_image(opt.file, opt.patch, patched, out, result);
            refused != EXIT_OK)
            return refused;
    }
    JobRunner runner;
    const JobResult job =
        run_job(runner, out, result, [&]() { runner.start_flash(flash_request(opt, patched)); });
    if (job.flash.compared) {
        // What the comparison found: sectors (chunks on a chip-erase chip)
        // of the image's range, and how many of them were written.
        QJsonObject compared;
        compared.insert("units", job.flash.units_total);
        compared.insert("written", job.flash.units_written);
        result.insert("compared", compared);
    }
    // Whether a flash that failed left the cartridge as it was.
    result.insert("cartridge_changed", job.flash.cartridge_changed);
    if (job.flash.cartridge_boot_code != BootCode::Unknown) {
        // A script sees the warning as well as a person does.
        QJsonObject boot;
        boot.insert("cartridge", boot_code_name(job.flash.cartridge_boot_code));
        boot.insert("image", boot_code_name(job.flash.image_boot_code));
        result.insert("boot_code_mismatch", boot);
    }
    return finish_job(opt, job, job_clock, result);
}

int run_compare(const Options &opt, const Catalogue & /*catalogue*/, Output &out,
                QJsonObject &result) {
    QElapsedTimer job_clock;
    job_clock.start();
    // A file no cartridge could hold is bad input, said before the device
    // hears anything.
    if (const QString refused = CompareJob::file_refusal(opt.file); !refused.isEmpty())
        return refuse_input(
            QCoreApplication::translate("Cli", "molvane-cli: cannot compare with '%1': %2")
                .arg(visible_text(opt.file), refused),
            refused, result);
    JobRunner runner;
    const JobResult job =
        run_job(runner, out, result, [&]() { runner.start_compare(compare_request(opt)); });
    const int exit_code = finish_job(opt, job, job_clock, result);
    if (job.compare.finished) {
        const CartComparison &c = job.compare.comparison;
        const auto numbers = [](const QVector<qint64> &values) {
            QJsonArray array;
            for (const qint64 v : values)
                array.append(double(v));
            return array;
        };
        QJsonObject comparison;
        comparison.insert("identical", c.differing_bytes == 0);
        comparison.insert("size", double(c.size));
        comparison.insert("differing_bytes", double(c.differing_bytes));
        comparison.insert("first_differences", numbers(c.first_differences));
        comparison.insert("chunks", numbers(c.chunks));
        if (c.sector_size > 0) {
            comparison.insert("sector_size", double(c.sector_size));
            comparison.insert("sectors", numbers(c.sectors));
        }
        result.insert("comparison", comparison);
    }
    return exit_code;
}

QJsonObject job_result_start(const Options &opt) {
    QJsonObject result;
    if (opt.command != nullptr)
        result.insert("job", opt.command->name);
    // A name that is not UTF-8 keeps its exact bytes beside the readable form.
    if (!opt.file.isEmpty())
        put_path(result, "file", opt.file);
    return result;
}

void finish_usage_error(const Options &opt) {
    QJsonObject result = job_result_start(opt);
    finish_bad_input(opt, opt.usage_error, result);
}

bool input_file_opens(const Options &opt, QJsonObject &result) {
    // By the name's own bytes: Qt would turn a name that is not UTF-8 into
    // another one. A pipe, a device, a socket or a folder is refused, without
    // waiting for a pipe's writer.
    QFile image;
    QString why;
    if (open_image_file(image, opt.file, &why))
        return true;
    print_error(QCoreApplication::translate("Cli", "molvane-cli: cannot read '%1': %2")
                    .arg(visible_text(opt.file), why));
    finish_bad_input(opt, why, result);
    return false;
}

bool load_catalogue(const Options &opt, Catalogue &catalogue, QJsonObject &result) {
    catalogue.add_all(Catalogue::builtin());
    for (const QString &dat : opt.dats) {
        QString why;
        if (!catalogue.load_dat(dat, why)) {
            // The DAT's name and bytes are the user's: shown with their
            // controls written out (the JSON object keeps them as they are).
            print_error(QCoreApplication::translate("Cli", "molvane-cli: bad DAT: %1")
                            .arg(visible_text(why)));
            finish_bad_input(opt, why, result);
            return false;
        }
    }
    return true;
}

} // namespace cli
