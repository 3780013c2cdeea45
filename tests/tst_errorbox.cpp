// The error box's caption and message, as the program's file name and the failure give them.
#include "app/ErrorBox.h"

#include <QTest>

class TestErrorBox : public QObject {
    Q_OBJECT
private slots:
    void title_data();
    void title();
    void fullStop_data();
    void fullStop();
};

void TestErrorBox::title_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("installed") << "/usr/bin/quorvel" << "Quorvel";
    QTest::newRow("extension dropped") << "C:/Apps/Quorvel.exe" << "Quorvel";
    // The directory goes first, then everything from the first dot, leaving "QUORVEL"; the first
    // letter is kept as a capital and the rest made small.
    QTest::newRow("from the first dot") << "/opt/QUORVEL.test.bin" << "Quorvel";
    // Only the first letter of the whole name is a capital, so the W after the hyphen becomes
    // small.
    QTest::newRow("renamed") << "/tmp/port-Watch" << "Port-watch";
}

void TestErrorBox::title()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(path), title);
}

void TestErrorBox::fullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("already ends in a full stop") << "Cannot allocate socket." << "Cannot allocate socket.";
    // A full stop is added only when the last character sorts after '.' (0x2E): 'e' and '7' (0x37)
    // do, while '!' (0x21) and the line feed (0x0A) do not.
    QTest::newRow("letter gets one") << "Socket Error # 10051\r\nNetwork is unreachable" << "Socket Error # 10051\r\nNetwork is unreachable.";
    QTest::newRow("line break sorts before it") << "Socket Error # 2\r\n" << "Socket Error # 2\r\n";
    QTest::newRow("digit gets one") << "Error 7" << "Error 7.";
    QTest::newRow("bang sorts before it") << "Stop!" << "Stop!";
    // There is no last character to compare, so nothing is added.
    QTest::newRow("empty stays empty") << "" << "";
}

void TestErrorBox::fullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(WithFullStop(message), shown);
}

QTEST_APPLESS_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
