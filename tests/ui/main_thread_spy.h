// A worker's signal as the window receives it: on the main thread, through a
// queued connection. QSignalSpy records on the emitting thread, so a test
// that reads it while the worker runs races with the worker.
#pragma once

#include <QList>
#include <QObject>
#include <QTest>
#include <QThread>
#include <QVariant>

class MainThreadSpy : public QObject {
public:
    // The signal may be declared by a base of the sender's class.
    template <typename Sender, typename Declarer, typename... Args>
    MainThreadSpy(const Sender *sender, void (Declarer::*signal)(Args...)) {
        connect(
            sender, signal, this,
            [this](Args... args) { calls_.append(QVariantList{QVariant::fromValue(args)...}); },
            Qt::QueuedConnection);
    }
    // The end of a thread's run().
    explicit MainThreadSpy(const QThread *thread) {
        connect(
            thread, &QThread::finished, this, [this]() { calls_.append(QVariantList{}); },
            Qt::QueuedConnection);
    }

    int count() const { return calls_.size(); }
    const QVariantList &at(int i) const { return calls_.at(i); }
    const QList<QVariantList> &calls() const { return calls_; }
    // Runs the event loop until count() reaches n, for at most timeout_ms;
    // true when it did. Signals that came before the call count too.
    bool wait_for(int n, int timeout_ms) {
        return QTest::qWaitFor([this, n]() { return count() >= n; }, timeout_ms);
    }

private:
    QList<QVariantList> calls_;
};
