#include "dump_destination.h"

#include "catalogue.h"
#include "destination.h"
#include "device.h"
#include "device_file.h"
#include "file_names.h"
#include "image_digests.h"
#include "native_path.h"
#include "visible_text.h"
#include "volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

QString DumpDestination::partial_path() const {
    return target_ + QStringLiteral(".partial");
}

bool DumpDestination::is_a_file() {
    // A pipe, a device, a socket or a folder is no dump file: opening a pipe
    // without a reader waits for ever, /dev/null swallows the dump while the
    // job reports success. A link is followed to the file it names, which is
    // what the dump replaces, beside it; the link stays a link.
    const DestinationCheck check = check_destination(native_path(file_path()).toStdString());
    target_ = path_from_native(QByteArray::fromStdString(check.resolved));
    const QString at = path_from_native(QByteArray::fromStdString(check.at));
    switch (check.problem) {
    case DestinationProblem::None:
        return true;
    case DestinationProblem::Folder:
    case DestinationProblem::NotRegular:
        return fail(kind_refusal(at, check.problem == DestinationProblem::Folder));
    case DestinationProblem::Unresolvable:
        return fail(tr("Can not dump into %1: its links do not lead to a file.")
                        .arg(visible_text(file_path())));
    case DestinationProblem::StandardStream:
        // The file the log itself goes to ("/dev/stdout" redirected to it).
        return fail(
            tr("Can not dump into %1: it is this program's own standard input, output or error.")
                .arg(visible_text(file_path())));
    case DestinationProblem::ReadOnly:
        break;
    }
    return fail(tr("Can not dump into %1: it is read-only.").arg(visible_text(file_path())));
}

QString DumpDestination::kind_refusal(const QString &path, bool folder) {
    // A folder would only be found at the very end, when the finished dump
    // cannot take its name.
    if (folder)
        return tr("Can not dump into %1: it is a folder.").arg(visible_text(path));
    return tr("Can not dump into %1: it is not a regular file (a pipe, a device or a "
              "socket).")
        .arg(visible_text(path));
}

bool DumpDestination::off_device() {
    // The device's own files are its mailbox and windows: a dump written there
    // would be sent to it as commands, and any other file on that drive is
    // lost when the device next answers. The folder decides, as the file
    // itself need not exist yet; the file, once made, is checked again.
    const QByteArray folder = native_path(QFileInfo(target_).path());
    if (!same_volume(folder.toStdString(), context_.link().root()))
        return true;
    return fail(
        tr("Can not dump into %1: it is on the device's own drive; choose a folder elsewhere.")
            .arg(visible_text(file_path())));
}

bool DumpDestination::create_partial(OutputFile &file) {
    switch (file.create_fresh(native_path(partial_path()).constData())) {
    case OutputFile::Fresh::Created:
        break;
    case OutputFile::Fresh::Busy:
        return fail(tr("Can not dump into %1: another dump is being written to it.")
                        .arg(visible_text(file_path())));
    case OutputFile::Fresh::Failed:
        show(tr("Create file error!"));
        return fail(DumpContext::os_cause(file));
    }
    // What was opened, not the name: a mount that appeared under the folder
    // since it was looked at is caught here.
    if (file.volume().has_value() && file.volume() == context_.link().volume()) {
        file.close();
        return fail(tr("Can not dump into %1: it is on the device's own drive; choose a folder "
                       "elsewhere.")
                        .arg(visible_text(file_path())));
    }
    return true;
}

bool DumpDestination::end_unfinished(OutputFile &file, JobOutcome outcome, const QString &text,
                                     const QString &cause) {
    // A write the file system cut short (a full disk) can leave part of a
    // chunk behind; the ".partial" file keeps whole chunks only, so that it
    // is always the cartridge's first bytes and never a torn chunk.
    int64_t kept = std::max<int64_t>(file.size(), 0);
    if (kept % CHUNK_SIZE != 0 && file.truncate(kept - kept % CHUNK_SIZE))
        kept -= kept % CHUNK_SIZE;
    file.close();
    show(text);
    if (!cause.isEmpty())
        show(cause);
    if (into_folder_)
        show(tr("The dump did not finish: %1 keeps the %2 KB read so far.")
                 .arg(visible_text(partial_path()), QString::number(kept / 1024)));
    else if (target_exists())
        show(tr("The dump did not finish: %1 keeps the %2 KB read so far; %3 was not changed.")
                 .arg(visible_text(partial_path()), QString::number(kept / 1024),
                      visible_text(file_path())));
    else
        show(tr("The dump did not finish: %1 keeps the %2 KB read so far; %3 was not created.")
                 .arg(visible_text(partial_path()), QString::number(kept / 1024),
                      visible_text(file_path())));
    return end(outcome, cause.isEmpty() ? text : cause);
}

bool DumpDestination::still_named(OutputFile &file, const QByteArray &partial) {
    if (file.is_named(partial.constData()))
        return true;
    file.close();
    show(tr("Dump rom error!"));
    if (!into_folder_ && !target_exists())
        return fail(tr("Cause: %1 was replaced while the dump was written; %2 was not created.")
                        .arg(visible_text(partial_path()), visible_text(file_path())));
    return fail(tr("Cause: %1 was replaced while the dump was written; %2 was not changed.")
                    .arg(visible_text(partial_path()), visible_text(file_path())));
}

bool DumpDestination::target_exists() const {
    // Only a file that is there can be said to be unchanged.
    return file_kind(native_path(target_).constData(), false) != FileKind::Missing;
}

bool DumpDestination::take_chosen_name(OutputFile &file) {
    // The finished dump takes the name in one step, replacing an older file
    // of that name; should that fail, the whole dump is still there under its
    // ".partial" name. Only the file this job wrote is ever renamed: a name
    // that stands for something else by now is left alone.
    const QByteArray partial = native_path(partial_path());
    if (!still_named(file, partial))
        return false;
    std::string why;
    const bool moved = replace_file(partial.constData(), native_path(target_).constData(), &why);
    file.close();
    if (moved)
        return true;
    const QString cause = tr("Cause: %1").arg(QString::fromStdString(why));
    show(tr("Dump rom error!"));
    show(cause);
    show(tr("The whole dump is in %1; %2 could not be replaced.")
             .arg(visible_text(partial_path()), visible_text(file_path())));
    return end(failure(), cause);
}

namespace {
// How many numbered names a folder dump tries before it gives up.
constexpr int MAX_COPIES = 999;
} // namespace

bool DumpDestination::is_a_folder() {
    const QByteArray chosen = native_path(file_path());
    if (file_kind(chosen.constData(), true) != FileKind::Directory)
        return fail(tr("Can not dump into %1: it is not a folder.").arg(visible_text(file_path())));
    const std::string resolved = resolve_links(chosen.toStdString());
    if (resolved.empty())
        return fail(tr("Can not dump into %1: its links do not lead to a file.")
                        .arg(visible_text(file_path())));
    folder_ = path_from_native(QByteArray::fromStdString(resolved));
    // A name inside it stands in until the header gives one: the folder is
    // what the device's drive is checked against.
    target_ = QDir(folder_).filePath(QStringLiteral("Cartridge"));
    return true;
}

ByteOrder DumpDestination::wanted_order() const {
    if (order_ != ByteOrder::Unknown)
        return order_;
    return into_folder_ ? ByteOrder::Z64 : order_for_file_name(file_path());
}

bool DumpDestination::name_in_folder(OutputFile &file, const CartInfo &info,
                                     const uint8_t *header) {
    CartInfo table;
    const bool in_table = parse_cart_header(header, table);
    QString title = info.title;
    if (!in_table) {
        // Only the header's own name field, and of it only what reads as
        // plain text: the bytes after it are no part of the name.
        title.clear();
        for (const char c : context_.result().dump.header.mid(ROM_NAME_OFFSET, ROM_NAME_LENGTH))
            if (c >= 0x20 && c < 0x7F)
                title += QLatin1Char(c);
    }
    header_stem_ =
        dump_name_stem(CatalogueMatch(), title, in_table ? info.serial : header_game_code(header));
    target_ = QDir(folder_).filePath(header_stem_ + byte_order_extension(wanted_order()));
    return create_partial(file);
}

bool DumpDestination::take_free_name(OutputFile &file, const Catalogue &catalogue,
                                     const ImageDigester *digester) {
    const QByteArray partial = native_path(partial_path());
    if (!still_named(file, partial))
        return false;
    // The catalogue's name for a dump it knows whole; a first part it knows
    // is not this file.
    CatalogueMatch match;
    if (digester) {
        qint64 over = 0;
        match = identify(catalogue, *digester, over);
        if (over != 0)
            match = CatalogueMatch();
    }
    const QString stem = match.found() ? dump_name_stem(match, QString(), QString()) : header_stem_;
    const QString extension = byte_order_extension(context_.result().dump.file_order);
    const QDir folder(folder_);
    QString cause;
    for (int copy = 1; copy <= MAX_COPIES && cause.isEmpty(); ++copy) {
        // Neither the dump nor its report may take the place of a file.
        const QString report = folder.filePath(numbered_name(stem, copy, QStringLiteral(".txt")));
        if (report_beside_ &&
            file_kind(native_path(report).constData(), false) != FileKind::Missing)
            continue;
        const QString name = folder.filePath(numbered_name(stem, copy, extension));
        std::string why;
        switch (move_to_fresh_name(partial.constData(), native_path(name).constData(), &why)) {
        case FreshMove::Moved:
            file.close();
            target_ = name;
            show(tr("Saved as %1.").arg(visible_text(name)));
            return true;
        case FreshMove::Taken:
            break;
        case FreshMove::Failed:
            cause = tr("Cause: %1").arg(QString::fromStdString(why));
            break;
        }
    }
    file.close();
    if (cause.isEmpty())
        cause = tr("Cause: every name up to \"%1\" is taken.")
                    .arg(visible_text(numbered_name(stem, MAX_COPIES, extension)));
    show(tr("Dump rom error!"));
    show(cause);
    show(tr("The whole dump is in %1; it could not be given a name of its own in %2.")
             .arg(visible_text(partial_path()), visible_text(file_path())));
    return end(failure(), cause);
}

bool DumpDestination::discard_repeat(OutputFile &file, const QString &same_of) {
    // The bytes are already kept under a name of their own: a second copy
    // would only have to be found and deleted by hand.
    const QByteArray partial = native_path(partial_path());
    if (!still_named(file, partial))
        return false;
    file.close();
    if (!QFile::remove(partial_path())) {
        const QString cause =
            tr("Cause: %1 could not be removed.").arg(visible_text(partial_path()));
        show(tr("Dump rom error!"));
        show(cause);
        return end(failure(), cause);
    }
    show(tr("The same cartridge as %1: not written again.").arg(visible_text(same_of)));
    return true;
}
