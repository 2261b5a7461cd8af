#include "commands.h"

#include "catalogue.h"
#include "device_file.h"
#include "dump_thread.h"
#include "exit_status.h"
#include "flash_thread.h"
#include "image_digests.h"
#include "info_report.h"
#include "info_thread.h"
#include "job_wait.h"
#include "native_path.h"
#include "options.h"
#include "output.h"
#include "rom_verify.h"
#include "visible_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace cli {

namespace {

QJsonObject verification_json(const VerifyReport &r) {
    QJsonObject v;
    v.insert("ok", r.ok());
    v.insert("size", double(r.size));
    v.insert("byte_order", byte_order_name(r.order));
    if (!r.error.isEmpty())
        v.insert("error", r.error);
    if (r.size >= CHECKSUM_END && r.order != ByteOrder::Unknown) {
        v.insert("boot_code", boot_code_name(r.boot_code));
        v.insert("boot_crc32",
                 QStringLiteral("%1").arg(r.boot_crc32, 8, 16, QLatin1Char('0')).toUpper());
        v.insert("checksum_checked", r.checksum_checked);
        if (r.checksum_checked)
            v.insert("checksum_matches", r.checksum_matches);
    }
    if (!r.md5.isEmpty()) {
        v.insert("crc32", r.crc32);
        v.insert("md5", r.md5);
        v.insert("sha1", r.sha1);
    }
    if (r.repeats_every > 0)
        v.insert("repeats_every", double(r.repeats_every));
    return v;
}

QString outcome_name(int result, bool canceled) {
    if (result == 1)
        return QStringLiteral("success");
    return canceled ? QStringLiteral("canceled") : QStringLiteral("failure");
}

QJsonObject catalogue_json(const CatalogueMatch &match, qint64 over) {
    QJsonObject c;
    c.insert("matched", match.found());
    if (!match.found())
        return c;
    c.insert("name", match.entry.name);
    c.insert("serial", match.entry.serial);
    c.insert("size", double(match.entry.size));
    c.insert("hash", match.kind == MatchKind::Sha1 ? "sha1" : "crc32+size");
    c.insert("order", match.order == ByteOrder::V64 ? "v64" : "z64");
    c.insert("source", match.entry.source);
    if (over > 0)
        c.insert("first_part", double(over));
    return c;
}

void show_catalogue(const CatalogueMatch &match, qint64 over, Output &out, QJsonObject &result) {
    out.line(catalogue_line(match, over));
    result.insert("catalogue", catalogue_json(match, over));
}

// Why a report is not ok(): its own error, or the checksum that contradicts
// the contents.
QString verification_failure(const VerifyReport &r) {
    if (!r.error.isEmpty())
        return r.error;
    if (r.checksum_checked && !r.checksum_matches)
        return QCoreApplication::translate("Cli",
                                           "the header checksum does not match the contents");
    return QCoreApplication::translate("Cli", "the file is not a ROM image");
}

// What dump and flash share after the job: timings, outcome and file size.
int finish_job(const Options &opt, int job_result, bool canceled, const QElapsedTimer &job_clock,
               QJsonObject &result) {
    result.insert("job_ms", double(job_clock.elapsed()));
    result.insert("outcome", outcome_name(job_result, canceled));
    const int64_t size = file_size(native_path(opt.file).constData());
    if (size >= 0)
        result.insert("size", double(size));
    return job_result == 1 ? EXIT_OK : EXIT_FAILED;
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

} // namespace

int run_info(const Options & /*opt*/, const Catalogue &catalogue, Output &out,
             QJsonObject &result) {
    // On a thread of its own, as the jobs, so that a device that leaves a
    // read unanswered is given up after the same bound. Its lines are
    // printed right on that thread; this one only waits. The report cannot
    // stop part-way, so Ctrl-C keeps ending the process at once.
    InfoThread worker;
    worker.set_catalogue(&catalogue);
    QObject::connect(&worker, &InfoThread::line, [&](const QString &text) { out.line(text); });
    QObject::connect(&worker, &InfoThread::separator, [&]() { out.rule(); });
    run_info_report(worker);
    const InfoOutcome outcome = worker.outcome();
    // No device, or a cartridge whose header cannot be read as one (not
    // seated, dirty contacts): nothing a script can go on with.
    const bool ok = outcome == InfoOutcome::Identified || outcome == InfoOutcome::NotInTable;
    result.insert("outcome", ok ? "success" : "failure");
    return ok ? EXIT_OK : EXIT_FAILED;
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
    result.insert("verification", verification_json(report));
    return report.ok() ? EXIT_OK : EXIT_FAILED;
}

int run_dump(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result) {
    QElapsedTimer job_clock;
    job_clock.start();
    bool canceled = false;
    DumpThread worker;
    worker.set_file_path(opt.file);
    worker.set_catalogue(&catalogue);
    // The checks run on the chunks as they stream, so they cost no time
    // after the last one.
    worker.set_full_digests(!opt.no_verify);
    worker.set_catalogued_size_first(!opt.full);
    const int job_result = run_job(worker, out, 0, canceled);
    int exit_code = finish_job(opt, job_result, canceled, job_clock, result);
    const ImageDigester *digests = worker.digests();
    if (job_result != 1 || digests == nullptr)
        return exit_code;
    if (!opt.no_verify) {
        const VerifyReport report = verify_digested(*digests, worker.file_order());
        for (const QString &l : report.lines())
            out.line(l);
        result.insert("verification", verification_json(report));
        // The file was written, but it is no good as a ROM image (a cartridge
        // badly seated, dirty contacts): a script must not take it for a dump.
        if (!report.ok()) {
            const QString why = verification_failure(report);
            print_error(QCoreApplication::translate(
                            "Cli", "molvane-cli: the dumped file failed its checks: %1")
                            .arg(visible_text(why)));
            result.insert("outcome", "verification failed");
            result.insert("reason", why);
            exit_code = EXIT_VERIFY_FAILED;
        }
    }
    qint64 over = 0;
    const CatalogueMatch match = identify(catalogue, *digests, over);
    show_catalogue(match, over, out, result);
    return exit_code;
}

int run_flash(const Options &opt, const Catalogue & /*catalogue*/, Output &out,
              QJsonObject &result) {
    QElapsedTimer job_clock;
    job_clock.start();
    bool canceled = false;
    // Programming that goes wrong goes unnoticed without the read-back, so it
    // is on unless asked off; the window keeps its own "-check" switch.
    check_mode = opt.no_check ? 0 : 1;
    FlashThread worker;
    worker.set_file_path(opt.file);
    const int job_result = run_job(worker, out, CHIP_ERASE_PROGRESS_MAX, canceled);
    return finish_job(opt, job_result, canceled, job_clock, result);
}

QJsonObject job_result_start(const Options &opt) {
    QJsonObject result;
    result.insert("job", opt.command->name);
    if (!opt.file.isEmpty()) {
        const QString absolute = QFileInfo(opt.file).absoluteFilePath();
        const QString readable = readable_path(absolute);
        result.insert("file", readable);
        // A name that is not UTF-8 keeps its exact bytes beside the readable form.
        if (readable != absolute)
            result.insert("file_hex", QString::fromLatin1(native_path(absolute).toHex()));
    }
    return result;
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
