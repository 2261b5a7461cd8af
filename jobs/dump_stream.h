// The copy of a started stream of the cartridge's ROM into the dump's file,
// chunk by chunk: each chunk is written (in the order the file asks for) and
// digested on threads of their own while the next one is read. A cartridge
// the catalogue knows by its code may be read to a catalogued size first.
#pragma once

#include "dump_context.h"

#include "cart_info.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class Catalogue;
class ImageDigester;
class OutputFile;

class DumpStream {
    // Its lines are the dump worker's, translated as they always were.
    Q_DECLARE_TR_FUNCTIONS(DumpThread)
public:
    enum class Result {
        Copied,   // every chunk read whole and written
        Failed,   // a window read came back short or a write failed
        Canceled, // Stop, seen after the chunk in progress was written
    };

    // cancel (non-zero: Stop) is looked at after every chunk; game_code names
    // the cartridge in the catalogue's lines; full_digests: digest the whole
    // dump even when the catalogue has no sizes for it.
    DumpStream(DumpContext &context, const std::atomic<int> &cancel, const Catalogue &catalogue,
               const QString &game_code, bool full_digests)
        : context_(context), cancel_(cancel), catalogue_(catalogue), game_code_(game_code),
          full_digests_(full_digests) {}

    // Copies info.size bytes of the started stream into file, chunk by
    // chunk, or only the planned first part when the catalogue knows it; the
    // file holds whole chunks only, whatever the result. wanted: the order
    // the file is to be written in (Unknown: the device's). The digests, when
    // taken, go to digester; the result's bytes_done, total and file_order
    // follow the copy.
    Result copy(OutputFile &file, const CartInfo &info, int32_t first_part, ByteOrder wanted,
                std::shared_ptr<ImageDigester> &digester);
    // After copy: the order the device delivered the first chunk in.
    ByteOrder device_order() const { return device_order_; }

private:
    // Whether the first part's digests are a catalogued dump.
    bool first_part_catalogued(const ImageDigester &digester, int32_t first_part) const;
    // Why the dump goes on past the first part.
    void show_reading_on(int32_t first_part, int32_t size) const;

    DumpContext &context_;
    const std::atomic<int> &cancel_;
    const Catalogue &catalogue_;
    const QString game_code_;
    const bool full_digests_;
    ByteOrder device_order_ = ByteOrder::Unknown;
};
