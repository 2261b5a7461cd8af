// The ".partial" files that earlier dumps of this program left behind in a
// folder (stopped, failed, or cut off by a crash), so that the window can
// offer to clear them away before the next dump goes there.
#pragma once

#include <QString>
#include <QStringList>

// The unfinished dumps in folder, by path, sorted: regular files named
// "<something>.partial" that hold the start of a cartridge image (its first
// word in one of the three byte orders), or nothing yet under a ROM image's
// name. Anything else that ends ".partial" (a link, a folder, another
// program's download) is not ours and is never listed.
QStringList stale_partials(const QString &folder);

// Removes each of paths that no running job is writing; returns those that
// stay (being written, or refused by the system).
QStringList remove_partials(const QStringList &paths);
