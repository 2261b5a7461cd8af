// Outside text on its way into a log line: controls are written out, every
// other character is left alone.
#include "visible_text.h"

#include <QtTest>

class TestVisibleText : public QObject {
    Q_OBJECT
private slots:
    void escapes_controls_only_data();
    void escapes_controls_only();
};

void TestVisibleText::escapes_controls_only_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const auto same = [](const char *name, const QString &text) {
        QTest::newRow(name) << text << text;
    };
    same("empty", QString());
    same("ASCII, spaces, punctuation", QStringLiteral("  Mario Kart 64 (USA) [!] ~ "));
    same("Chinese", QStringLiteral("\u9a6c\u91cc\u5965\u8d5b\u8f66 64"));
    same("Japanese", QStringLiteral("\u30de\u30ea\u30aa\u30ab\u30fc\u30c8"));
    same("a Windows path, backslashes kept", QStringLiteral("C:\\dumps\\cart.z64"));
    same("escape-like text stays as written", QStringLiteral("a\\x1b\\n"));
    same("no-break space, just past C1", QStringLiteral("a\u00a0\u00ffz"));
    same("a pair beyond the BMP", QStringLiteral("\U0001F3AE"));
    // A byte of a file name that is not UTF-8 rides in a lone surrogate.
    same("lone surrogate of a raw byte", QString(QChar(0xDCE9)));

    QTest::newRow("terminal title and BEL")
        << QStringLiteral("X\x1b]0;pwned\x07Y") << QStringLiteral("X\\x1b]0;pwned\\x07Y");
    QTest::newRow("clear screen") << QStringLiteral("\x1b[2J\x1b[H")
                                  << QStringLiteral("\\x1b[2J\\x1b[H");
    QTest::newRow("forged line") << QStringLiteral("Zelda\r\n>Success!")
                                 << QStringLiteral("Zelda\\x0d\\x0a>Success!");
    QTest::newRow("NUL, TAB, unit separator, DEL")
        << (QString(QChar(0)) + QStringLiteral("\t\x1f\x7f"))
        << QStringLiteral("\\x00\\x09\\x1f\\x7f");
    QTest::newRow("C1: NEL, CSI, APC")
        << QStringLiteral("a\u0085b\u009b2Jc\u009f") << QStringLiteral("a\\x85b\\x9b2Jc\\x9f");
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a\\u2028b\\u2029c");
    QTest::newRow("control at the very end")
        << QStringLiteral("\u4e2d\u6587\n") << QStringLiteral("\u4e2d\u6587\\x0a");
}

void TestVisibleText::escapes_controls_only() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(visible_text(text), shown);
}

QTEST_APPLESS_MAIN(TestVisibleText)
#include "tst_visible_text.moc"
