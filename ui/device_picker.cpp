#include "device_picker.h"

#include "native_path.h"
#include "visible_text.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// The drive as the user knows it, with whatever the system's names hold
// that is no text written out.
QString drive_text(const std::string &root) {
    return visible_text(
        QDir::toNativeSeparators(readable_path(path_from_native(QByteArray::fromStdString(root)))));
}

// Label and firmware come from whatever drive carries them: shown with
// their control characters written out.
QString outside_text(const std::string &text) {
    return visible_text(QString::fromLatin1(text.c_str()));
}

} // namespace

void InterfaceBox::showPopup() {
    emit opening();
    QComboBox::showPopup();
}

DevicePicker::DevicePicker(QWidget *parent)
    : QWidget(parent), label(new QLabel(tr("Device:"), this)), box(new InterfaceBox(this)) {
    discover = [] { return find_devices("N64"); };
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label);
    row->addWidget(box, 1);
    label->setBuddy(box);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(box, &InterfaceBox::opening, this, &DevicePicker::refresh);
}

void DevicePicker::refresh() {
    const QString chosen = choice();
    devices_ = discover ? discover() : std::vector<FoundDevice>();
    const QSignalBlocker quiet(box);
    box->clear();
    if (devices_.empty()) {
        // Still open to the user: opening it looks again.
        box->addItem(tr("No device found"));
        return;
    }
    int keep = 0;
    for (size_t i = 0; i < devices_.size(); ++i) {
        const FoundDevice &d = devices_[i];
        const QString drive = QString::fromStdString(d.root);
        box->addItem(QStringLiteral("%1   %2   %3")
                         .arg(drive_text(d.root), outside_text(d.label), outside_text(d.firmware)),
                     drive);
        if (drive == chosen)
            keep = int(i);
    }
    box->setCurrentIndex(keep);
}

QString DevicePicker::choice() const {
    return box->currentData().toString();
}
