// A quiet look at the cartridge in the slot: the header read twice, nothing
// said in any log. A dump session polls it while idle to see a cartridge
// change; it takes the device's lock like any job, so it never cuts into
// another process's commands, and it reads only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>

class DeviceCallClock;

enum class ProbeOutcome {
    Cartridge, // a header was read (header holds it, big-endian)
    Empty,     // the slot reads as no cartridge
    NoDevice,  // no interface was found, or not the one asked for
    Busy,      // another job or process holds the device
    Unstable,  // the two reads differed: a cartridge half in, or dirty
    Failed,    // a command or read did not come back whole
};

struct ProbeResult {
    ProbeOutcome outcome = ProbeOutcome::Failed;
    QByteArray header; // CART_HEADER_SIZE bytes, big-endian, with Cartridge
};

// Runs on the calling thread; device: as InfoRequest's. Each device call is
// marked on clock (when given), so a watchdog can give a stuck probe up.
ProbeResult probe_header(const QString &device, DeviceCallClock *clock);

// The probe on a thread of its own, so a device that stops answering holds
// up this thread only.
class HeaderProbeThread : public QThread {
    Q_OBJECT
public:
    explicit HeaderProbeThread(QObject *parent = nullptr) : QThread(parent) {}

    // Before each start.
    void set_device(const QString &device) { device_ = device; }
    void set_clock(DeviceCallClock *clock) { clock_ = clock; }

signals:
    // outcome: a ProbeOutcome.
    void probed(int outcome, QByteArray header);

protected:
    void run() override;

private:
    QString device_;
    DeviceCallClock *clock_ = nullptr;
};
