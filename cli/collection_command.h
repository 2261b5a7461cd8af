// molvane-cli collection: a folder of ROM files held against the catalogue
// and the DATs, with --rename and --fixdat.
#pragma once

#include <QJsonObject>

class Catalogue;

namespace cli {

class Output;
struct Options;

int run_collection(const Options &opt, const Catalogue &catalogue, Output &out,
                   QJsonObject &result);

} // namespace cli
