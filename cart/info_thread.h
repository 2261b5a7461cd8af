// The Info report on a worker thread: a device that stalls on a read then
// holds up this thread, never the window.
#pragma once

#include "cart_info.h"

#include <QThread>

class InfoThread : public QThread {
    Q_OBJECT
public:
    explicit InfoThread(QObject *parent = nullptr);
    ~InfoThread() override;

    // What the last report found about the cartridge; empty fields when it
    // found no device or no header. Read it once finished() has come.
    CartInfo cartridge() const { return cartridge_; }

signals:
    // The report's blocks, in order, exactly as run_info_report() gives them.
    void line(QString);
    void separator();

protected:
    void run() override;

private:
    CartInfo cartridge_;
};
