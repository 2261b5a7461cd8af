// The line that says which interface the window sees, or that it sees none
// and what it looks for. It follows the system's list of removable drives
// (which sends no device a command) and reads a drive's firmware once, when
// that drive appears, on a thread of its own: a drive that does not answer
// never holds up the window.
#pragma once

#include "device.h"
#include "volumes.h"

#include <QLabel>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The removable drives whose label lets them be an interface, in scan order.
std::vector<Volume> interface_volumes(const std::vector<Volume> &volumes);

class DeviceStatus : public QLabel {
    Q_OBJECT
public:
    explicit DeviceStatus(QWidget *parent = nullptr);
    ~DeviceStatus() override;

    // How often the list of drives is looked at.
    static constexpr int POLL_MS = 2000;

    // Looks at the list of drives now (the timer does it every POLL_MS).
    void poll();
    // While a job runs the line stays as it is: the job's own discovery
    // says what it found.
    void set_job_running(bool running);
    // Firmware names discovery read elsewhere (the picker, a job), so that
    // they need not be read again.
    void know(const std::vector<FoundDevice> &devices);

    // The system's volumes (tests hand in their own).
    std::function<std::vector<Volume>()> volumes = list_volumes;
    // Reads the firmware of the interface at a root; runs off the window's
    // thread. Empty when the drive gave none.
    std::function<std::string(const std::string &root)> read_firmware;

    QTimer *timer;

signals:
    // The drives that can be an interface changed (one came or went).
    void drives_changed();

private:
    // Below the width the log column has in the window at its least size.
    static constexpr int NARROWEST_WIDTH = 360;
    void show_drives();
    void show_text(const QString &text);
    void start_firmware_read(const std::string &root);
    void firmware_read(const std::string &root, const std::string &firmware);

    // What a read thread posts its answer to; cleared when the line goes.
    struct Mailbox;
    std::shared_ptr<Mailbox> mailbox_;
    std::vector<Volume> drives_;
    // Each root's firmware as read, for the drives still there.
    std::map<std::string, std::string> firmware_;
    // Roots whose read has not answered yet.
    std::map<std::string, bool> reading_;
    bool job_running_ = false;
};
