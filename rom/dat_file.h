// User catalogues: DAT files in the clrmamepro text format or Logiqx XML.
#pragma once

#include "catalogue.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// Parses a whole DAT. False with "N: why" (N the line) in error (and out untouched)
// when any part of it is malformed; entries come out with source set.
bool parse_dat(const QByteArray &bytes, const QString &source, QVector<CatalogueEntry> &out,
               QString &error);
