// The Info report's blocks, with and without a device.
#include "info_report.h"

#include "device.h"

#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {

const QString SEPARATOR = QStringLiteral("<separator>");

QStringList run_report() {
    QStringList blocks;
    ReportSink sink;
    sink.line = [&](const QString &text) { blocks << text; };
    sink.separator = [&] { blocks << SEPARATOR; };
    run_info_report(sink);
    return blocks;
}

// Marks every text of the window's context, so a test sees which parts of a
// block were translated, and in which context.
class MarkingTranslator : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char * = nullptr,
                      int = -1) const override {
        if (qstrcmp(context, "Gui") != 0)
            return QString();
        return QStringLiteral("[") + QString::fromUtf8(source) + QStringLiteral("]");
    }
};

} // namespace

class InfoReportTest : public QObject {
    Q_OBJECT
private slots:
    void no_device_data();
    void no_device();
};

void InfoReportTest::no_device_data() {
    QTest::addColumn<bool>("translated");
    QTest::newRow("source texts") << false;
    QTest::newRow("translated in the Gui context") << true;
}

// A volume with a fitting label but no device files behind it is not a device:
// the report is the one line, with no separator.
void InfoReportTest::no_device() {
    QFETCH(bool, translated);
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    const QByteArray saved = qgetenv("MOLVANE_VOLUMES");
    qputenv("MOLVANE_VOLUMES", "N64NONE=" + empty.path().toUtf8());
    MarkingTranslator marker;
    if (translated)
        QCoreApplication::installTranslator(&marker);

    const QStringList blocks = run_report();

    QCoreApplication::removeTranslator(&marker);
    qputenv("MOLVANE_VOLUMES", saved);
    const QString line = QStringLiteral("Can not found device.");
    QCOMPARE(blocks, QStringList{translated ? "[" + line + "]" : line});
    QVERIFY(QDir(empty.path()).isEmpty()); // nothing was sent
}

QTEST_GUILESS_MAIN(InfoReportTest)
#include "tst_info_report.moc"
