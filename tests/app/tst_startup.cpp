// Start-up: the command line and the translation beside the executable.
#include "command_line.h"
#include "flash_thread.h"
#include "gui.h"
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <utility>
#include <vector>

// The cases share one process, so MOLVANE_LANG, installed translators, the default locale and the
// working directory outlive the slot that sets them. A failed QCOMPARE or QVERIFY returns from its
// slot at once and skips what follows, which is why the window cases remove their translator
// before they compare texts.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void command_line_data();
    void command_line();
    void title_without_and_with_check();
    void translation_found_beside_executable();
    void build_date_follows_the_language_data();
    void build_date_follows_the_language();
    void qt_translation_ships_beside_or_comes_from_qt();
    void language_choice_data();
    void language_choice();
    void molvane_lang_chooses_data();
    void molvane_lang_chooses();
    void translation_lookup_order_data();
    void translation_lookup_order();
    void damaged_translation_keeps_english();
};

// expected is the parse result as a number: 1 when an argument after the program name is exactly
// -check, 0 otherwise. Upper case, a second dash and a longer or shorter word all miss, and a
// repeat still gives 1.
void TestStartup::command_line_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("expected");
    QTest::newRow("no arguments") << QStringList{"molvane"} << 0;
    QTest::newRow("only -check") << QStringList{"molvane", "-check"} << 1;
    QTest::newRow("among others") << QStringList{"molvane", "foo", "-check", "bar"} << 1;
    QTest::newRow("repeated") << QStringList{"molvane", "-check", "-check"} << 1;
    QTest::newRow("Qt option before") << QStringList{"molvane", "-style", "fusion", "-check"} << 1;
    QTest::newRow("upper case") << QStringList{"molvane", "-CHECK"} << 0;
    QTest::newRow("double dash") << QStringList{"molvane", "--check"} << 0;
    QTest::newRow("appended") << QStringList{"molvane", "-checks"} << 0;
    QTest::newRow("shorter") << QStringList{"molvane", "-chec"} << 0;
    QTest::newRow("no dash") << QStringList{"molvane", "check"} << 0;
    // argv[0] does not count as an option: -check there gives 0, and the next row gives 1 only
    // through its third entry.
    QTest::newRow("program name is -check") << QStringList{"-check"} << 0;
    QTest::newRow("program name and option") << QStringList{"-check", "x", "-check"} << 1;
}

void TestStartup::command_line() {
    QFETCH(QStringList, args);
    QFETCH(int, expected);
    // Owns the bytes argv points into, so it has to be complete before the pointers are taken and
    // live until the parse is done.
    std::vector<QByteArray> storage;
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    // By reference, because data() on a copy would point at bytes freed at the end of each pass.
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    // argc deliberately wrong: the scan must follow the null-terminated argv alone
    QCOMPARE(int(parse_command_line(1, argv.data())), expected);
}

// Both titles are expected to hold the raw BUILD_DATE, so no Chinese translation may be in force
// here. The check suffix follows the date without a blank, as in "Mar 18 2017- check". The pattern
// at the end allows a blank as the day's first character, which "Jan  2 2027" needs.
void TestStartup::title_without_and_with_check() {
    {
        Gui plain(nullptr);
        QCOMPARE(plain.windowTitle(), QStringLiteral("Molvane 1.0 build - ") + BUILD_DATE);
    }
    {
        Gui checking(nullptr, true);
        QCOMPARE(checking.windowTitle(),
                 QStringLiteral("Molvane 1.0 build - ") + BUILD_DATE + QStringLiteral("- check"));
    }
    // The date has the compiler's "Mmm dd yyyy" form.
    QVERIFY(
        QRegularExpression("^[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}$").match(BUILD_DATE).hasMatch());
}

void TestStartup::translation_found_beside_executable() {
    // The build writes pellmoor_chs.qm beside every executable, this test included.
    QCOMPARE(translation_path(), QCoreApplication::applicationDirPath() + "/pellmoor_chs.qm");
    QVERIFY2(QFile::exists(translation_path()), qPrintable(translation_path()));

    // Asks for Chinese outright, so the outcome does not hang on the language of the system
    // running the test.
    qputenv("MOLVANE_LANG", "zh_CN");
    QTemporaryDir elsewhere;
    const QString old_cwd = QDir::currentPath();
    // An empty working directory shows that the file is found by the executable's path and not
    // relative to where the program was started.
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    QTranslator translator;
    install_translation(translator);
    // Goes back before elsewhere is destroyed, since its destructor removes the folder.
    QDir::setCurrent(old_cwd);

    // Built while the translator is installed. The checks come after its removal and rely on the
    // window keeping the texts it was built with.
    Gui window(nullptr, true);
    QCoreApplication::removeTranslator(&translator);
    qunsetenv("MOLVANE_LANG");
    // A default-constructed QLocale copies the current default, so it is taken before the next
    // line resets that. The check for Chinese below expects install_translation to have set the
    // default locale as well as the texts.
    const QLocale chosen;
    QLocale::setDefault(QLocale::c());

    QCOMPARE(window.stop_button->text(), QString::fromUtf8("停止"));
    QVERIFY2(window.windowTitle().startsWith(QString::fromUtf8("Molvane 1.0 构建于 ")),
             qPrintable(window.windowTitle()));
    QVERIFY(window.windowTitle().endsWith(QString::fromUtf8("- 校验模式")));
    // The date follows the language too.
    QCOMPARE(chosen.language(), QLocale::Chinese);
    QVERIFY2(window.windowTitle().contains(shown_build_date(BUILD_DATE, chosen)),
             qPrintable(window.windowTitle()));
    // Together with the check above: the Chinese date replaces the compiled one and does not
    // merely stand beside it.
    QVERIFY(!window.windowTitle().contains(BUILD_DATE));
}

void TestStartup::build_date_follows_the_language_data() {
    QTest::addColumn<QByteArray>("compiled");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("shown");
    QTest::newRow("English keeps the compiler's form")
        << QByteArray("Mar 18 2017") << int(QLocale::English) << "Mar 18 2017";
    QTest::newRow("no language chosen")
        << QByteArray("Mar 18 2017") << int(QLocale::C) << "Mar 18 2017";
    // The weekday is not in the compiled text and has to be worked out from the date: 18 March
    // 2017 was a Saturday.
    QTest::newRow("Chinese") << QByteArray("Mar 18 2017") << int(QLocale::Chinese)
                             << QString::fromUtf8("2017年3月18日星期六");
    // The compiler pads a day below 10 with a blank, so two blanks follow "Jan". The parse must
    // accept both, and the day is shown as a bare 2.
    QTest::newRow("Chinese, a day padded with a blank")
        << QByteArray("Jan  2 2027") << int(QLocale::Chinese)
        << QString::fromUtf8("2027年1月2日星期六");
    // GCC gives this text when it cannot tell the date. It does not parse, so even Chinese shows
    // it unchanged.
    QTest::newRow("not a date stays as it is")
        << QByteArray("??? ?? ????") << int(QLocale::Chinese) << "??? ?? ????";
}

void TestStartup::build_date_follows_the_language() {
    QFETCH(QByteArray, compiled);
    QFETCH(int, language);
    QFETCH(QString, shown);
    // The country is fixed for Chinese because the expected texts are in the form used in China;
    // other languages leave it to Qt.
    const QLocale locale(QLocale::Language(language),
                         language == QLocale::Chinese ? QLocale::China : QLocale::AnyCountry);
    QCOMPARE(shown_build_date(compiled.constData(), locale), shown);
}

void TestStartup::qt_translation_ships_beside_or_comes_from_qt() {
    QTemporaryDir app;
    QVERIFY(app.isValid());
    const QString system = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    QCOMPARE(qt_translation_folder_in(app.path()), system);
    QVERIFY(QDir(app.path()).mkdir("translations"));
    QCOMPARE(qt_translation_folder_in(app.path()), system); // an empty folder is not it
    // An empty file is enough: the folder is chosen because the file is there, whatever it holds.
    QFile qm(app.filePath("translations/qtbase_zh_CN.qm"));
    QVERIFY(qm.open(QIODevice::WriteOnly));
    qm.close();
    QCOMPARE(qt_translation_folder_in(app.path()), app.filePath("translations"));

    // Chinese wanted, Qt's own dialogs speak it (where the distribution's
    // translations are installed, as the setup script does).
    if (!QFile::exists(system + "/qtbase_zh_CN.qm"))
        QSKIP("Qt's Chinese translation is not installed here");
    qputenv("MOLVANE_LANG", "zh_CN");
    QTranslator qt;
    install_qt_translation(qt);
    qunsetenv("MOLVANE_LANG");
    // Looked up while qt is installed; after its removal the same calls would fall back to
    // English.
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    const QString save_as = QCoreApplication::translate("QFileDialog", "Save As");
    QCoreApplication::removeTranslator(&qt);
    QCOMPARE(cancel, QString::fromUtf8("取消"));
    // translate() returns the source text when it finds no entry, so any other result shows that
    // the file dialog's texts are covered too.
    QVERIFY2(save_as != QStringLiteral("Save As"), qPrintable(save_as));
}

// Tries an empty file and 22 bytes of plain text in place of a translation. The path is handed to
// install_translation, so the good file beside the executable is not the one in play, and the
// window must come up in English.
void TestStartup::damaged_translation_keeps_english() {
    QTemporaryDir dir;
    for (const QByteArray &content : {QByteArray(), QByteArray("not a translation file", 22)}) {
        const QString path = dir.filePath("pellmoor_chs.qm");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        // Closed first, so that the buffered bytes are on disk before the translator is given the
        // path.
        f.close();
        QTranslator translator;
        install_translation(translator, path);
        Gui window(nullptr);
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(window.stop_button->text(), QStringLiteral("Stop"));
        QVERIFY(window.windowTitle().startsWith("Molvane 1.0 build - "));
    }
}

void TestStartup::language_choice_data() {
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<int>("system");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("English system") << QByteArray() << int(QLocale::English) << false;
    QTest::newRow("Chinese system") << QByteArray() << int(QLocale::Chinese) << true;
    QTest::newRow("German system") << QByteArray() << int(QLocale::German) << false;
    QTest::newRow("zh_CN asked on English") << QByteArray("zh_CN") << int(QLocale::English) << true;
    QTest::newRow("zh asked") << QByteArray("zh") << int(QLocale::French) << true;
    QTest::newRow("en asked on Chinese") << QByteArray("en") << int(QLocale::Chinese) << false;
    // Blanks name no language and count as unset, so the Chinese system decides and the result is
    // true.
    QTest::newRow("blank value: the system") << QByteArray("  ") << int(QLocale::Chinese) << true;
}

void TestStartup::language_choice() {
    QFETCH(QByteArray, env);
    QFETCH(int, system);
    QFETCH(bool, chinese);
    QCOMPARE(chinese_wanted(env, QLocale::Language(system)), chinese);
}

void TestStartup::molvane_lang_chooses_data() {
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<QString>("stop");
    QTest::newRow("zh_CN") << QByteArray("zh_CN") << QString::fromUtf8("停止");
    QTest::newRow("en") << QByteArray("en") << QStringLiteral("Stop");
}

// The translation lies beside this test's executable either way; only the
// user's choice decides whether the window uses it.
void TestStartup::molvane_lang_chooses() {
    QFETCH(QByteArray, env);
    QFETCH(QString, stop);
    qputenv("MOLVANE_LANG", env);
    QTranslator translator;
    install_translation(translator);
    Gui window(nullptr);
    QCoreApplication::removeTranslator(&translator);
    qunsetenv("MOLVANE_LANG");
    QCOMPARE(window.stop_button->text(), stop);
}

void TestStartup::translation_lookup_order_data() {
    QTest::addColumn<bool>("beside");    // a .qm beside the executable
    QTest::addColumn<bool>("installed"); // one in ../share/molvane/translations
    QTest::addColumn<QString>("expected");
    QTest::newRow("build tree or Windows folder") << true << false << "bin/pellmoor_chs.qm";
    QTest::newRow("Linux install") << false << true << "share/molvane/translations/pellmoor_chs.qm";
    QTest::newRow("beside wins over installed") << true << true << "bin/pellmoor_chs.qm";
    // With no file in either place the path beside the executable is still returned, not an empty
    // string.
    QTest::newRow("neither: the missing file beside") << false << false << "bin/pellmoor_chs.qm";
}

void TestStartup::translation_lookup_order() {
    QFETCH(bool, beside);
    QFETCH(bool, installed);
    QFETCH(QString, expected);
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const QDir root(prefix.path());
    QVERIFY(root.mkpath("bin") && root.mkpath("share/molvane/translations"));
    // Creates an empty file for each place the row wants. When wanted is false the || below stops
    // before open(), so no file appears there and the lookup finds that place bare.
    for (const auto &[wanted, file] :
         {std::pair{beside, QString("bin/pellmoor_chs.qm")},
          std::pair{installed, QString("share/molvane/translations/pellmoor_chs.qm")}}) {
        QFile qm(root.filePath(file));
        QVERIFY(!wanted || qm.open(QIODevice::WriteOnly));
    }
    // The installed place is reached from bin through "..", so cleanPath folds bin/../share into
    // share before the comparison with the plain path.
    QCOMPARE(QDir::cleanPath(translation_path_in(root.filePath("bin"))), root.filePath(expected));
}

// Gui is a window and needs a QApplication, which this macro creates in a test built with Qt
// Widgets.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
