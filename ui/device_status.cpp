#include "device_status.h"

#include "device_claim.h"
#include "visible_text.h"

#include <QPointer>

#include <mutex>
#include <thread>

namespace {

// The first three bytes of a label decide, as discovery tests them.
bool label_fits(const std::string &label) {
    return label.compare(0, 3, "N64") == 0 || label.compare(0, 3, "GEN") == 0;
}

QString outside_text(const std::string &text) {
    return visible_text(QString::fromLatin1(text.c_str()));
}

} // namespace

std::vector<Volume> interface_volumes(const std::vector<Volume> &volumes) {
    std::vector<Volume> fit;
    for (const Volume &v : volumes)
        if (v.removable && label_fits(v.label))
            fit.push_back(v);
    return fit;
}

struct DeviceStatus::Mailbox {
    std::mutex lock;
    DeviceStatus *owner = nullptr;
};

DeviceStatus::DeviceStatus(QWidget *parent)
    : QLabel(parent), timer(new QTimer(this)), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->owner = this;
    setTextFormat(Qt::PlainText); // labels and firmware names come from the drives
    setWordWrap(true);
    read_firmware = [](const std::string &root) {
        const std::vector<FoundDevice> found = find_devices("N64", nullptr, nullptr, root);
        return found.empty() ? std::string() : found.front().firmware;
    };
    timer->setInterval(POLL_MS);
    connect(timer, &QTimer::timeout, this, &DeviceStatus::poll);
    timer->start();
}

DeviceStatus::~DeviceStatus() {
    // A read still waiting on its drive finds no one to tell.
    const std::lock_guard<std::mutex> hold(mailbox_->lock);
    mailbox_->owner = nullptr;
}

void DeviceStatus::set_job_running(bool running) {
    job_running_ = running;
    if (!running)
        poll();
}

void DeviceStatus::know(const std::vector<FoundDevice> &devices) {
    for (const FoundDevice &d : devices)
        firmware_[d.root] = d.firmware;
    if (!job_running_)
        show_drives();
}

void DeviceStatus::poll() {
    if (job_running_)
        return;
    const std::vector<Volume> now = interface_volumes(volumes ? volumes() : std::vector<Volume>());
    bool changed = now.size() != drives_.size();
    for (size_t i = 0; !changed && i < now.size(); ++i)
        changed = now[i].root != drives_[i].root || now[i].label != drives_[i].label;
    if (!changed && !text().isEmpty())
        return;
    // A drive that went takes what was read of it along: one put back in
    // its place may be another interface.
    std::map<std::string, std::string> kept;
    for (const Volume &v : now) {
        const auto known = firmware_.find(v.root);
        if (known != firmware_.end())
            kept.insert(*known);
        else if (reading_.count(v.root) == 0)
            start_firmware_read(v.root);
    }
    firmware_ = kept;
    drives_ = now;
    show_drives();
    if (changed)
        emit drives_changed();
}

void DeviceStatus::start_firmware_read(const std::string &root) {
    if (!read_firmware)
        return;
    reading_[root] = true;
    // Detached: a drive that never answers keeps its thread, never the
    // window; the mailbox outlives the line for it.
    std::thread([mailbox = mailbox_, read = read_firmware, root] {
        const std::string firmware = read(root);
        const std::lock_guard<std::mutex> hold(mailbox->lock);
        if (mailbox->owner == nullptr)
            return;
        QMetaObject::invokeMethod(
            mailbox->owner,
            [owner = QPointer<DeviceStatus>(mailbox->owner), root, firmware] {
                if (owner)
                    owner->firmware_read(root, firmware);
            },
            Qt::QueuedConnection);
    }).detach();
}

void DeviceStatus::firmware_read(const std::string &root, const std::string &firmware) {
    reading_.erase(root);
    for (const Volume &v : drives_)
        if (v.root == root)
            firmware_[root] = firmware;
    if (!job_running_)
        show_drives();
}

void DeviceStatus::show_drives() {
    if (drives_.empty()) {
        show_text(tr("No device is connected. Molvane looks for a removable drive labelled "
                     "N64."));
        return;
    }
    QStringList rows;
    for (const Volume &v : drives_) {
        const QString drive = visible_text(drive_name(v.root));
        const QString label = outside_text(v.label);
        const auto known = firmware_.find(v.root);
        if (known == firmware_.end())
            rows << tr("Device: %1, label %2, reading its firmware…").arg(drive, label);
        else if (known->second.empty())
            rows << tr("Drive %1, label %2: no device firmware answers there").arg(drive, label);
        else
            rows << tr("Device: %1, label %2, firmware %3")
                        .arg(drive, label, outside_text(known->second));
    }
    show_text(rows.join(QLatin1Char('\n')));
}

void DeviceStatus::show_text(const QString &text) {
    setText(text);
    // A window's least size counts a label's one line, not the lines it
    // wraps to: the line keeps the height its text takes in the narrowest
    // column it gets, so nothing under it is pushed out of a small window.
    setMinimumHeight(heightForWidth(NARROWEST_WIDTH));
}
