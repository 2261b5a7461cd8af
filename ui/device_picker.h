// Which interface the window's next job uses: named above the log, and a
// choice among them when several are plugged in.
#pragma once

#include "device.h"

#include <QComboBox>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

// A list that looks for interfaces again each time it is opened, so one
// plugged in since shows up where the user looks for it.
class InterfaceBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    // An entry's drive and the rest of its row, kept apart so that the
    // closed box can shorten the drive alone.
    static constexpr int DRIVE_ROLE = Qt::UserRole + 1;
    static constexpr int REST_ROLE = Qt::UserRole + 2;
    // The current entry as the closed box shows it in width pixels: whole
    // when it fits, else with the drive shortened from its left (a mount
    // point ends with the volume's name), so that label and firmware, which
    // tell two interfaces apart, stay readable.
    QString shown_text(int width) const;

signals:
    void opening();

protected:
    void paintEvent(QPaintEvent *event) override;
};

class DevicePicker : public QWidget {
    Q_OBJECT
public:
    explicit DevicePicker(QWidget *parent = nullptr);

    // Looks for interfaces again; the one chosen stays chosen while it is
    // there, else the first found is.
    void refresh();
    // The chosen interface's drive, as the jobs take it; empty when none
    // was found (the job then says so itself).
    QString choice() const;
    // How many interfaces the last look found.
    int found() const { return int(devices_.size()); }
    // What the last look found.
    const std::vector<FoundDevice> &devices() const { return devices_; }

    // How interfaces are found: every one that passes discovery, in order
    // (tests hand in their own list).
    std::function<std::vector<FoundDevice>()> discover;

    QLabel *label;
    InterfaceBox *box;

private:
    std::vector<FoundDevice> devices_;
};
