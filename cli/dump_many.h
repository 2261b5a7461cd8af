// molvane-cli dump-many FOLDER: a dump session on the command line.
#pragma once

#include <QJsonObject>

class Catalogue;

namespace cli {

class Output;
struct Options;

int run_dump_many(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result);

} // namespace cli
