// What a running copy takes from a terminal: one short request, nothing else.
#include "channel/ChannelProtocol.h"

#include <QTest>

class TestChannelProtocol : public QObject {
    Q_OBJECT
private slots:
    void request_data();
    void request();
};

void TestChannelProtocol::request_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("wait"); // ms; -1 for no request

    QTest::newRow("as the command writes it") << channel::DiscoverRequest(std::chrono::milliseconds(2000)).chopped(1) << 2000;
    QTest::newRow("shortest") << QByteArray("discover 100") << 100;
    QTest::newRow("longest") << QByteArray("discover 60000") << 60000;
    QTest::newRow("too short") << QByteArray("discover 99") << -1;
    QTest::newRow("too long") << QByteArray("discover 60001") << -1;
    QTest::newRow("far too long") << QByteArray("discover 99999999999999999999") << -1;
    QTest::newRow("negative") << QByteArray("discover -500") << -1;
    QTest::newRow("signed") << QByteArray("discover +500") << -1;
    QTest::newRow("fraction") << QByteArray("discover 500.5") << -1;
    QTest::newRow("no number") << QByteArray("discover ") << -1;
    QTest::newRow("trailing text") << QByteArray("discover 500 now") << -1;
    QTest::newRow("other verb") << QByteArray("press 500") << -1;
    QTest::newRow("capitals") << QByteArray("DISCOVER 500") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("binary") << QByteArray("discover \0\xff", 11) << -1;
}

void TestChannelProtocol::request()
{
    QFETCH(QByteArray, line);
    QFETCH(int, wait);
    const auto parsed = channel::ParseDiscoverRequest(line);
    QCOMPARE(parsed.has_value(), wait >= 0);
    if (parsed)
        QCOMPARE(parsed->count(), wait);
}

QTEST_GUILESS_MAIN(TestChannelProtocol)
#include "tst_channelprotocol.moc"
