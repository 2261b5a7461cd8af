#include "device_picker.h"

#include "device_claim.h"
#include "visible_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {

// The drive as the user knows it, with whatever the system's names hold
// that is no text written out.
QString drive_text(const std::string &root) {
    return visible_text(drive_name(root));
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

QString InterfaceBox::shown_text(int width) const {
    QString whole = currentText();
    const QFontMetrics metrics = fontMetrics();
    const QString drive = currentData(DRIVE_ROLE).toString();
    if (metrics.horizontalAdvance(whole) <= width || drive.isEmpty())
        return whole;
    const QString rest = currentData(REST_ROLE).toString();
    const int room = width - metrics.horizontalAdvance(rest);
    if (room <= metrics.horizontalAdvance(QStringLiteral("\u2026/")))
        return metrics.elidedText(whole, Qt::ElideRight, width);
    return metrics.elidedText(drive, Qt::ElideLeft, room) + rest;
}

void InterfaceBox::paintEvent(QPaintEvent * /*event*/) {
    // As QComboBox paints itself, with the label's text made to fit.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = shown_text(field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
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
    // The whole row of the chosen one, where the closed box has to shorten it.
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), box,
            [this] { box->setToolTip(box->currentText()); });
}

void DevicePicker::refresh() {
    const QString chosen = choice();
    devices_ = discover ? discover() : std::vector<FoundDevice>();
    const QSignalBlocker quiet(box);
    box->clear();
    box->setToolTip(QString());
    if (devices_.empty()) {
        // Still open to the user: opening it looks again.
        box->addItem(tr("No device found"));
        return;
    }
    int keep = 0;
    for (size_t i = 0; i < devices_.size(); ++i) {
        const FoundDevice &d = devices_[i];
        const QString drive = QString::fromStdString(d.root);
        const QString rest =
            QStringLiteral("   %1   %2").arg(outside_text(d.label), outside_text(d.firmware));
        box->addItem(drive_text(d.root) + rest, drive);
        box->setItemData(int(i), drive_text(d.root), InterfaceBox::DRIVE_ROLE);
        box->setItemData(int(i), rest, InterfaceBox::REST_ROLE);
        box->setItemData(int(i), box->itemText(int(i)), Qt::ToolTipRole);
        if (drive == chosen)
            keep = int(i);
    }
    box->setCurrentIndex(keep);
    box->setToolTip(box->currentText());
}

QString DevicePicker::choice() const {
    return box->currentData().toString();
}
