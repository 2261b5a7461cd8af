// File names between the program's strings and the platform layer: bytes
// that are not UTF-8 come back as they were.
#include "device_file.h"
#include "native_path.h"

#include <QtTest>

class TestNativePath : public QObject {
    Q_OBJECT
private slots:
    void round_trip_data();
    void round_trip();
};

void TestNativePath::round_trip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8"); // valid UTF-8: the string is what fromUtf8 gives
    QTest::newRow("ASCII") << QByteArray("/tmp/cart.z64") << true;
    QTest::newRow("UTF-8 e acute") << QByteArray("caf\xC3\xA9.z64") << true;
    QTest::newRow("UTF-8, four bytes") << QByteArray("\xF0\x9F\x8E\xAE.z64") << true;
    QTest::newRow("Latin-1 e acute") << QByteArray("caf\xE9.z64") << false;
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << false;
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAFz") << false;
    // A surrogate spelled in UTF-8 must stay bytes, or it would read back
    // as an escaped byte.
    QTest::newRow("surrogate in UTF-8") << QByteArray("a\xED\xB2\x80z") << false;
    QTest::newRow("sequence cut at the end") << QByteArray("cart\xE2\x82") << false;
    QTest::newRow("escape beside a real pair") << QByteArray("\xF0\x9F\x8E\xAE\xFF") << false;
}

void TestNativePath::round_trip() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    const QString path = path_from_native(bytes);
    if (utf8)
        QCOMPARE(path, QString::fromUtf8(bytes));
    if (!utf8 && paths_are_utf8())
        QSKIP("the platform layer takes UTF-8 paths here; the system's names are UTF-16");
    QCOMPARE(native_path(path), bytes);
    // Whatever is appended (".partial") keeps the bytes before it.
    QCOMPARE(native_path(path + QStringLiteral(".partial")), bytes + ".partial");
}

QTEST_GUILESS_MAIN(TestNativePath)
#include "tst_native_path.moc"
