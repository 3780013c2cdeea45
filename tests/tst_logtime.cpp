/*
 * Checks two pieces of text the log is made of: a time of day written as a given locale writes it,
 * and the entry built from a received payload. Each test reads its cases from the table that the
 * slot of the same name ending in _data fills, and Qt Test runs it once per row. Columns are
 * fetched by name and type, so a change to one has to be made in both slots.
 */
#include "log/LogLine.h"
#include "log/LogTime.h"

#include <QTest>

class TestLogTime : public QObject {
    Q_OBJECT
private slots:
    void timeOfDay_data();
    void timeOfDay();
    void logLine_data();
    void logLine();
};

void TestLogTime::timeOfDay_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");

    // Every field but the afternoon's hour is a single digit, so a lost or added leading zero
    // shows: 14, 3, 7 must read 2:03:07 PM or 14:03:07.
    const QTime afternoon(14, 3, 7);
    const QTime morning(9, 5, 1);
    QTest::newRow("en_US afternoon") << "en_US" << afternoon << "2:03:07 PM";
    QTest::newRow("en_US morning") << "en_US" << morning << "9:05:01 AM";
    // Hours 0 and 12 both read as 12 on a 12-hour clock; a plain remainder by 12 would show 0 for
    // either.
    QTest::newRow("en_US midnight") << "en_US" << QTime(0, 0, 0) << "12:00:00 AM";
    QTest::newRow("en_US noon") << "en_US" << QTime(12, 0, 59) << "12:00:59 PM";
    QTest::newRow("de_DE afternoon") << "de_DE" << afternoon << "14:03:07";
    QTest::newRow("de_DE morning padded") << "de_DE" << morning << "09:05:01";
    QTest::newRow("ko_KR marker first") << "ko_KR" << afternoon << QString::fromUtf8("오후 2:03:07");
    QTest::newRow("ko_KR morning") << "ko_KR" << morning << QString::fromUtf8("오전 9:05:01");
    QTest::newRow("fi_FI own separator") << "fi_FI" << morning << "9.05.01";
    QTest::newRow("fr_CA unit word is no separator") << "fr_CA" << afternoon << "14:03:07";
    QTest::newRow("C") << "C" << morning << "09:05:01";
}

void TestLogTime::timeOfDay()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    const TimeFormat format = TimeFormat::fromLocale(QLocale(locale));
    QCOMPARE(FormatTimeOfDay(format, time.hour(), time.minute(), time.second()), expected);
}

void TestLogTime::logLine_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("shown");
    QTest::newRow("request") << QByteArray("192.168.1.20:ipplz") << "[T] Received: 192.168.1.20:ipplz";
    // The length is given because a QByteArray made from the pointer alone would stop at the zero
    // byte, and "cd" would never reach the code under test.
    QTest::newRow("zero byte ends the text") << QByteArray("ab\0cd", 5) << "[T] Received: ab";
    QTest::newRow("leading zero byte") << QByteArray("\0cd", 3) << "[T] Received: ";
    // Every line a payload's breaks start is indented, so that none reads as an entry.
    QTest::newRow("CR LF breaks once") << QByteArray("a\r\nb") << "[T] Received: a\n  b";
    QTest::newRow("lone CR breaks") << QByteArray("a\rb") << "[T] Received: a\n  b";
    QTest::newRow("lone LF breaks") << QByteArray("a\nb") << "[T] Received: a\n  b";
    // Only CR followed by LF counts as one break. In this order they are two, with an indented
    // empty line between.
    QTest::newRow("LF CR breaks twice") << QByteArray("a\n\rb") << "[T] Received: a\n  \n  b";
    QTest::newRow("trailing CR") << QByteArray("a\r") << "[T] Received: a\n  ";
    QTest::newRow("forged entry after LF") << QByteArray("hi\n[06:59:59] Received: 10.66.0.99:myip")
                                          << "[T] Received: hi\n  [06:59:59] Received: 10.66.0.99:myip";
    QTest::newRow("forged entry after CR") << QByteArray("hi\r[06:59:59] Received: x")
                                          << "[T] Received: hi\n  [06:59:59] Received: x";
    QTest::newRow("forged entry after CR LF") << QByteArray("hi\r\n[06:59:59] Received: x")
                                             << "[T] Received: hi\n  [06:59:59] Received: x";
    QTest::newRow("payload that starts with a bracket") << QByteArray("[06:59:59] Received: x")
                                                        << "[T] Received: [06:59:59] Received: x";
    QTest::newRow("leading break") << QByteArray("\n[1:00:00 PM] Received: x")
                                   << "[T] Received: \n  [1:00:00 PM] Received: x";
    // Each byte becomes the character of the same value, 0xe9 giving é; read as UTF-8 these three
    // bytes would be invalid.
    QTest::newRow("bytes above 0x7f as Latin-1") << QByteArray("\xe9\xff\x80") << QString::fromUtf8("[T] Received: é\u00ff\u0080");
}

void TestLogTime::logLine()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, shown);
    // Starting from text that is already there shows that the line is appended to, not replaced.
    QString line = QStringLiteral("kept");
    AppendLogLine(line, u"T", std::string_view(payload.constData(), std::size_t(payload.size())));
    QCOMPARE(line, QStringLiteral("kept") + shown);
}

QTEST_APPLESS_MAIN(TestLogTime)
#include "tst_logtime.moc"
