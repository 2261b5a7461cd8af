// File names made from outside text: a catalogue's or a DAT's entry name, or
// a cartridge's title, turned into a name every file system takes, and the
// name a dump gets in a folder when nobody chose one.
#pragma once

#include "catalogue.h"
#include "n64_image.h"

#include <QString>

// name as one file name: the characters no file system accepts written the
// way preservation sets write them in their own names (a colon as " - ", a
// slash or a bar as "-", a double quote as a single one; * ? < > and control
// characters left out), spaces run together, no space or dot at either end,
// no name the system keeps for a device (CON, NUL, COM1, ...) and no more
// than MAX_NAME_BYTES of UTF-8. Empty when nothing is left.
QString file_name_from(const QString &name);
constexpr int MAX_NAME_BYTES = 180;

// The name (without extension) a dump is given in a folder: the catalogue's
// or DAT's entry when it matched the whole dump, else "<title> (<serial>)"
// from the header (the table's serial, else the game code), else
// "Cartridge".
QString dump_name_stem(const CatalogueMatch &match, const QString &title, const QString &serial);

// ".z64", ".v64" or ".n64"; ".bin" for Unknown.
QString byte_order_extension(ByteOrder order);

// "<stem>.ext" for copy 1, "<stem> (N).ext" after it.
QString numbered_name(const QString &stem, int copy, const QString &extension);
