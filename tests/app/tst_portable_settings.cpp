// Portable copies: settings beside the executable when the marker is there,
// and nowhere else.
#include "settings_place.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The user's profile of the test: where native settings would go on Linux.
QTemporaryDir *profile = nullptr;

void touch(const QString &path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TestPortableSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // QSettings' defaults are process-wide and cannot be undone: the cases
    // that must leave them alone come first, the portable one last.
    void no_marker_changes_nothing_data();
    void no_marker_changes_nothing();
    void marker_keeps_settings_in_the_folder();
};

void TestPortableSettings::initTestCase() {
    QVERIFY(profile->isValid());
    QCOMPARE(QSettings().format(), QSettings::NativeFormat);
}

void TestPortableSettings::no_marker_changes_nothing_data() {
    QTest::addColumn<QString>("marker_kind");
    QTest::newRow("no file") << "none";
    QTest::newRow("another name") << "other";
    QTest::newRow("a folder of that name") << "folder";
}

void TestPortableSettings::no_marker_changes_nothing() {
    QFETCH(QString, marker_kind);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (marker_kind == "other")
        touch(folder.filePath("portable.txt"));
    if (marker_kind == "folder")
        QVERIFY(QDir(folder.path()).mkdir(QLatin1String(PORTABLE_MARKER)));

    QVERIFY(!use_portable_settings(folder.path()));
    QCOMPARE(QSettings::defaultFormat(), QSettings::NativeFormat);
    {
        QSettings settings;
        settings.setValue("probe", marker_kind);
        settings.sync();
        QVERIFY(!settings.fileName().startsWith(folder.path()));
    }
    QVERIFY(!QDir(folder.filePath("Test Org")).exists());
}

void TestPortableSettings::marker_keeps_settings_in_the_folder() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    touch(folder.filePath(QLatin1String(PORTABLE_MARKER)));
    const QString profile_file = QSettings().fileName();

    QVERIFY(use_portable_settings(folder.path()));
    {
        QSettings settings;
        settings.setValue("last_folder", "/media/dumps");
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    const QString ini = folder.filePath("Test Org/Test App.ini");
    QVERIFY(QFile::exists(ini));
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value("last_folder").toString(),
             QString("/media/dumps"));
    // Read back through the default object as the program does, and nothing
    // of it in the profile's file.
    QCOMPARE(QSettings().value("last_folder").toString(), QString("/media/dumps"));
    QVERIFY(!QSettings(profile_file, QSettings::NativeFormat).contains("last_folder"));
    // The marker itself is left as it was.
    QCOMPARE(QFileInfo(folder.filePath(QLatin1String(PORTABLE_MARKER))).size(), 0);
}

int main(int argc, char *argv[]) {
    QTemporaryDir home;
    profile = &home;
    // Native settings of this test land in the temporary profile, never the
    // user's own.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Test Org");
    QCoreApplication::setApplicationName("Test App");
    TestPortableSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portable_settings.moc"
