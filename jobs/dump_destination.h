// Where a dump goes: the checks that the chosen name can take one (a file,
// or a folder it is named in, off the device's drive), and the life of its
// "<target>.partial" file, from being made to taking the chosen name or a
// free one in the folder.
#pragma once

#include "dump_context.h"

#include "cart_info.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>

class Catalogue;
class ImageDigester;
class OutputFile;

class DumpDestination {
    // Its lines are the dump worker's, translated as they always were.
    Q_DECLARE_TR_FUNCTIONS(DumpThread)
public:
    // file_path: the chosen name; into_folder: it is a folder the dump is
    // named in; order: the order asked for (Unknown: the one the name asks
    // for); report_beside: a report goes beside the dump as "<name>.txt".
    DumpDestination(DumpContext &context, const QString &file_path, bool into_folder,
                    ByteOrder order, bool report_beside)
        : context_(context), file_path_(file_path), into_folder_(into_folder), order_(order),
          report_beside_(report_beside) {}

    // Whether the chosen name can take a dump: not a pipe, a device, a socket
    // or a folder (its links followed, and its ".partial" one not), not one of
    // the process's own standard streams, not read-only. Sets the target;
    // ends the job when not.
    bool is_a_file();
    // Whether the chosen name is a folder (its links followed) a dump can be
    // named in. Sets the folder; ends the job when not.
    bool is_a_folder();
    // Whether the dump's folder lies off the device's drive (the context's
    // link is made); ends the job when not.
    bool off_device();
    // Makes "<target>.partial" anew for this job alone; ends the job when it
    // cannot (another job writes it, or the system refuses).
    bool create_partial(OutputFile &file);
    // In a folder: the dump's name from the header read (header: its bytes as
    // the device delivered them; the final name may come from the catalogue),
    // its ".partial" made; false when it has ended the job.
    bool name_in_folder(OutputFile &file, const CartInfo &info, const uint8_t *header);
    // Closes the file, shows text, the cause (when there is one) and what
    // the ".partial" file keeps, then ends the job as outcome.
    bool end_unfinished(OutputFile &file, JobOutcome outcome, const QString &text,
                        const QString &cause);
    // The finished dump (file, still open) replaces the chosen file; false
    // when it has ended the job because it could not.
    bool take_chosen_name(OutputFile &file);
    // In a folder: the finished dump takes the first free name of its own
    // (the catalogue's for a dump whose digests it knows whole); false when
    // it has ended the job because it could not.
    bool take_free_name(OutputFile &file, const Catalogue &catalogue,
                        const ImageDigester *digester);

    // In a folder: the finished dump is a copy of a file already there
    // (same_of names it): its ".partial" is removed instead of named. False
    // when it has ended the job because it could not be.
    bool discard_repeat(OutputFile &file, const QString &same_of);

    // Where the dump is written until it is whole: "<target>.partial", beside
    // the file the chosen name leads to.
    QString partial_path() const;
    // The file the chosen name leads to; in a folder, the name the dump is
    // being written under, then the one it took.
    QString target() const { return target_; }
    // The order the file is to be written in, as far as it is asked for.
    ByteOrder wanted_order() const;

private:
    // The line that refuses path: a folder, or else a special file.
    static QString kind_refusal(const QString &path, bool folder);
    // Only the file this job wrote is ever renamed: false, the job ended,
    // when its ".partial" name stands for something else by now.
    bool still_named(OutputFile &file, const QByteArray &partial);
    // Whether the file the chosen name leads to is there (or a link of
    // that name is).
    bool target_exists() const;

    bool fail(const QString &text) { return context_.fail(text); }
    bool end(JobOutcome outcome, const QString &cause) { return context_.end(outcome, cause); }
    void show(const QString &text) const { context_.show(text); }
    JobOutcome failure() const { return context_.failure(); }
    QString file_path() const { return file_path_; }

    DumpContext &context_;
    const QString file_path_;
    const bool into_folder_;
    const ByteOrder order_;
    const bool report_beside_;
    // The file the chosen name leads to (its links followed); in a folder,
    // the name the dump is being written under, then the one it took.
    QString target_;
    QString folder_;
    // In a folder: the name from the header, before any catalogue match.
    QString header_stem_;
};
