// A worker thread whose run() leaks 4 KiB, as a job that forgot a delete
// would. run() is called from QtCore, like every job's, so a suppression that
// matches any QtCore frame hides this leak; the lsan_guard test fails then.
#include <QThread>

#include <cstring>

namespace {

constexpr int LEAKED_BYTES = 4096;

// Written and cleared again: the allocation cannot be optimised away, and no
// pointer to it is left where LeakSanitizer would find it.
void *volatile last_block = nullptr;

} // namespace

// Outside the anonymous namespace, so the report names it LeakingJob::run.
class LeakingJob : public QThread {
protected:
    void run() override {
        char *block = new char[LEAKED_BYTES];
        std::memset(block, 0x5a, LEAKED_BYTES);
        last_block = block;
        last_block = nullptr;
    }
};

int main() {
    LeakingJob job;
    job.start();
    job.wait();
    return 0;
}
