// Runs a fuzz target's function once on every file of the folders named on
// the command line, without libFuzzer: the committed corpus and the kept
// crash inputs then run in every build (gcc, the sanitizer build) as a plain
// test. A missing folder is an error, so a renamed folder cannot pass by
// replaying nothing; dot files (.gitkeep) are not inputs.
#include "fuzz_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

int main(int argc, char *argv[]) {
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const QFileInfo where(QString::fromLocal8Bit(argv[i]));
        QStringList files;
        if (where.isDir()) {
            const QDir dir(where.filePath());
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
                files << dir.filePath(name);
        } else if (where.isFile()) {
            files << where.filePath();
        } else {
            std::fprintf(stderr, "replay: %s does not exist\n", argv[i]);
            return 1;
        }
        for (const QString &path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "replay: cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            std::fprintf(stderr, "replay: %s (%lld bytes)\n", qPrintable(path),
                         static_cast<long long>(bytes.size()));
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                   size_t(bytes.size()));
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return 0;
}
