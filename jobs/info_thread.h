// The Info report on a worker thread: a device that stalls on a read then
// holds up this thread, never the window or the CLI, which can give it up.
#pragma once

#include "job_result.h"

#include "cart_info.h"
#include "info_report.h"

#include <QThread>

class InfoThread : public QThread {
    Q_OBJECT
public:
    explicit InfoThread(QObject *parent = nullptr);
    ~InfoThread() override;

    // The catalogue the report names the cartridge's entries from; the
    // built-in one unless set. It must outlive the run.
    void set_catalogue(const Catalogue *catalogue) { catalogue_ = catalogue; }
    // As JobThread's.
    void set_device(const QString &selector) { device_ = selector; }
    void set_call_clock(DeviceCallClock *clock) { clock_ = clock; }

    // What the last report found about the cartridge; empty fields when it
    // found no device or no header. Read it once finished() has come.
    CartInfo cartridge() const { return cartridge_; }
    // The last report's outcome, read as cartridge().
    InfoOutcome outcome() const { return outcome_; }

    // The last job's typed result; read it once finished() has come.
    const JobResult &result() const { return result_; }

signals:
    // The report's blocks, in order, exactly as run_info_report() gives them.
    void line(QString);
    void separator();
    // As JobThread's.
    void firmware(QString name);

protected:
    void run() override;

private:
    const Catalogue *catalogue_ = nullptr;
    QString device_;
    DeviceCallClock *clock_ = nullptr;
    CartInfo cartridge_;
    InfoOutcome outcome_ = InfoOutcome::NoDevice;
    JobResult result_;
};
