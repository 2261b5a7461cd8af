// File names between the program's strings and the platform layer.
//
// On POSIX a file name is bytes, and need not be UTF-8 (a Latin-1 "café"
// from an old archive). Qt turns such bytes into U+FFFD and cannot give them
// back, so a dump would land under another name. Here every byte that is
// not part of valid UTF-8 travels inside the string as a lone low surrogate
// U+DC80..U+DCFF (which valid UTF-8 can never produce) and becomes that byte
// again on the way out. On Windows names are UTF-16 already and the platform
// layer takes UTF-8.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The path as the platform layer takes it (device_file.h).
QByteArray native_path(const QString &path);
// The path given as the system's bytes, without losing any of them.
QString path_from_native(const QByteArray &bytes);
// The path for text that leaves the program as Unicode (JSON): each byte of
// the name that is not UTF-8 becomes U+FFFD. Equal to path when the name is
// UTF-8 throughout; otherwise its bytes are only in native_path().
QString readable_path(const QString &path);
// The program's command line, arguments as path_from_native gives them on
// POSIX (argv as the process got it, before QCoreApplication looked at it),
// and as Qt reads the wide command line on Windows.
QStringList command_line_arguments(int argc, const char *const *argv);

class QFile;
enum class FileKind;
// Opens the regular file at path (by native_path's bytes) into file for
// reading; the file closes the descriptor. False when it cannot be opened or
// is no regular file (a pipe, a device, a socket, a folder: never waited
// on), with the reason in why and what was found in kind when given.
bool open_image_file(QFile &file, const QString &path, QString *why = nullptr,
                     FileKind *kind = nullptr);
// Why a file of that kind is no file to read or write ("it is a folder"),
// empty for a regular, missing or linked one.
QString file_kind_refusal(FileKind kind);

// How write_whole_file ended.
enum class WholeWrite {
    Written,
    Taken,           // fresh, and a file has the name already; nothing changed
    Busy,            // another job is writing the ".partial" file
    PartialReplaced, // the ".partial" file was replaced while it was written
    Failed,          // the system refused; why says how
};
// Writes bytes to path through "<path>.partial", which takes the name only
// once it is whole and on the disk: a write that fails never leaves a short
// file under the name, nor destroys a file that already had it. fresh: only
// while no file has the name; otherwise a file that has it is replaced.
WholeWrite write_whole_file(const QString &path, const QByteArray &bytes, bool fresh, QString &why);
