#include "info_report.h"

#include "cart_info.h"
#include "catalogue.h"
#include "device.h"
#include "device_claim.h"
#include "device_lock.h"
#include "visible_text.h"

#include <QCoreApplication>

#include <cstring>

namespace {
constexpr int HEADER_READ_SIZE = 1024;

// The recognised header's fields, and the catalogue's entries for its code.
void report_cartridge(const ReportSink &sink, const CartInfo &info, bool in_table,
                      const uint8_t *header, const Catalogue *catalogue) {
    sink.line(QCoreApplication::translate("Gui", "--Game cart information--"));
    sink.line(QCoreApplication::translate("Gui", "Title: ") + visible_text(info.title));
    sink.line(QCoreApplication::translate("Gui", "SERIAL: ") + info.serial);
    sink.line(QCoreApplication::translate("Gui", "YEAR: ") + info.year);
    if (in_table)
        sink.line(QCoreApplication::translate("Gui", "SIZE: ") + QString::number(info.size / 1024) +
                  QCoreApplication::translate("Gui", "KB"));
    else
        sink.line(QCoreApplication::translate("Gui", "SIZE: ") +
                  QCoreApplication::translate("Gui", "Unknow"));
    const Catalogue &known = catalogue != nullptr ? *catalogue : Catalogue::builtin();
    const QString entries = catalogue_code_summary(known.by_code(header_game_code(header)));
    if (!entries.isEmpty())
        sink.line(QCoreApplication::translate("Gui", "Catalogue: ") + entries);
}

} // namespace

// The window shows these lines from its own slot, so they belong to its
// translation context; every call spells the context and text out so that
// lupdate finds them.
InfoOutcome run_info_report(const ReportSink &sink, const Catalogue *catalogue, CartInfo *found,
                            QString *cause, const QString &device, InfoDevice *used) {
    // A refusal's line is said and kept as the job's cause.
    const auto refuse = [&sink, cause](const QString &text) {
        sink.line(text);
        if (cause != nullptr)
            *cause = text.trimmed();
    };
    JobSink search_sink;
    search_sink.firmware = sink.firmware;
    search_sink.clock = sink.clock;
    const DeviceSearch search = search_device(search_sink, device);
    if (used != nullptr) {
        used->found = search.found;
        used->pick = search.pick;
    }
    if (search.pick != DevicePick::Picked) {
        refuse(search.pick == DevicePick::NoneFound
                   ? QCoreApplication::translate("Gui", "Can not found device.")
                   : device_choice_text(search.pick, device));
        return InfoOutcome::NoDevice;
    }
    DeviceLink link(search.device, sink.clock);
    // Told on every way out, gone-ness as the report ends.
    struct Tell {
        DeviceLink &link;
        InfoDevice *used;
        ~Tell() {
            if (used == nullptr)
                return;
            JobResult noted;
            note_device(noted, link);
            used->name = noted.device_name;
            used->drive = noted.device_drive;
            used->gone = link.gone();
        }
    } tell{link, used};
    // One job per device, the report included: held until it returns.
    DeviceLock lock;
    if (const QString busy = claim_device(link, lock); !busy.isEmpty()) {
        refuse(busy);
        return InfoOutcome::DeviceInUse;
    }
    link.init();
    sink.line(QCoreApplication::translate("Gui", "--Device information--"));
    // The device's, the cartridge's and the catalogue's texts are shown with
    // their control characters written out: they come from outside.
    sink.line(QCoreApplication::translate("Gui", "Device: ") +
              visible_text(QString::fromUtf8(link.name())));
    sink.line(QString());

    // Cleared, so a read that delivers nothing leaves zeros ("not recognised")
    // rather than stack garbage. Aligned for the unbuffered window read.
    alignas(4096) uint8_t buffer[HEADER_READ_SIZE];
    std::memset(buffer, 0, sizeof buffer);
    // Reads the data window once without a command first; the header read
    // below overwrites whatever this delivered.
    link.read_stream(buffer, HEADER_READ_SIZE, 0);
    sink.line(QString());

    CartInfo info;
    // A header read that did not arrive (its command was not sent, or the
    // window gave nothing) must not leave the stream read's bytes to be
    // taken for this cartridge's header.
    // Read twice: a dirty contact shows as two reads that differ, and a
    // report of a misread header would send the user after the wrong game.
    int got = 0;
    if (!header_reads_agree(link, CART_BASE, buffer, HEADER_READ_SIZE, &got)) {
        refuse(unstable_contact_text());
        sink.separator();
        return InfoOutcome::Unstable;
    }
    if (got < CART_HEADER_SIZE)
        std::memset(buffer, 0, sizeof buffer);
    const bool in_table = parse_cart_header(buffer, info);
    InfoOutcome outcome = InfoOutcome::NotRecognised;

    if (in_table || info.header_valid) {
        outcome = in_table ? InfoOutcome::Identified : InfoOutcome::NotInTable;
        if (found != nullptr)
            *found = info;
        report_cartridge(sink, info, in_table, buffer, catalogue);
    } else {
        // It ends with a line break of its own, which the cause leaves out.
        refuse(QCoreApplication::translate("Gui", "Can not detected cartridge info\n"));
    }
    sink.separator();
    return outcome;
}
