/*
 * Finds and claims the device, reads the header twice and boils the answer down to one outcome.
 * The result starts as Failed, so each plain early return reports a command or read that did not
 * complete. The thread class runs the same function and emits its result as a signal.
 */
#include "header_probe.h"

#include "device_claim.h"

#include "cart_info.h"
#include "device.h"
#include "device_lock.h"
#include "n64_image.h"

#include <cstring>

namespace {
// As much as Info reads: a whole number of the sectors an unbuffered read
// takes, and room for the header.
constexpr int PROBE_READ_SIZE = 1024;
static_assert(PROBE_READ_SIZE >= CART_HEADER_SIZE, "the header fits in the read");
} // namespace

ProbeResult probe_header(const QString &device, DeviceCallClock *clock) {
    ProbeResult result;
    JobSink sink;
    sink.clock = clock;
    const DeviceSearch search = search_device(sink, device);
    if (search.pick != DevicePick::Picked) {
        result.outcome = ProbeOutcome::NoDevice;
        return result;
    }
    DeviceLink link(search.device, clock);
    DeviceLock lock;
    DeviceLock::Result taken = DeviceLock::Result::Unavailable;
    // An empty text means the claim succeeded. Otherwise the text is dropped, as a probe logs
    // nothing, and taken alone separates Busy from Failed.
    if (!claim_device(link, lock, &taken).isEmpty()) {
        result.outcome =
            taken == DeviceLock::Result::Busy ? ProbeOutcome::Busy : ProbeOutcome::Failed;
        return result;
    }
    if (!link.init())
        return result;
    uint8_t *const buffer = link.transfer_buffer();
    std::memset(buffer, 0, PROBE_READ_SIZE);
    int got = 0;
    if (!header_reads_agree(link, CART_BASE, buffer, PROBE_READ_SIZE, &got)) {
        result.outcome = ProbeOutcome::Unstable;
        return result;
    }
    // Two short reads can agree with each other, so the length is checked separately.
    if (got < CART_HEADER_SIZE)
        return result;
    CartInfo info;
    // A header the game table lacks still counts as a cartridge if it is valid.
    if (!parse_cart_header(buffer, info) && !info.header_valid) {
        result.outcome = ProbeOutcome::Empty;
        return result;
    }
    result.outcome = ProbeOutcome::Cartridge;
    // Copied out of the transfer buffer, so the result does not depend on link; the first word
    // tells which byte order to convert from.
    result.header =
        to_big_endian(QByteArray(reinterpret_cast<const char *>(buffer), CART_HEADER_SIZE),
                      match_first_bytes(buffer, FIRST_WORD_SIZE));
    return result;
}

void HeaderProbeThread::run() {
    const ProbeResult result = probe_header(device_, clock_);
    emit probed(int(result.outcome), result.header);
}
