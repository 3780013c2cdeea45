// Four namespace hosts on one bridge: copies of the program on hosts 1-3, a raw peer
// on host 4 that both listens on the discovery port and sends what it likes.
#include "lanpeers.h"

#include <QElapsedTimer>

#include <cmath>
#include <memory>

class TestLan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pressIsHeardAndAnsweredByEveryCopy();
    void rawPeerIsAnsweredAtTheNamedAddress();
    void answerGoesToTheNamedHostNotTheSender();
    void answerFollowsTheRoutes();
    void nothingAnswersWhatItMustNot();
    void burstIsLoggedWholeAndAnsweredSparingly();
    void secondCopyShowsBindErrorAndStillSends();
    void cleanupTestCase();

private:
    std::unique_ptr<Copy> copies_[4];
    std::unique_ptr<Listener> peer_;
};

void TestLan::initTestCase()
{
    for (int host = 1; host <= 3; ++host) {
        copies_[host] = std::make_unique<Copy>(host);
        QCOMPARE(copies_[host]->errors(), QStringList());
    }
    peer_ = std::make_unique<Listener>(4, DiscoveryPort);
}

void TestLan::pressIsHeardAndAnsweredByEveryCopy()
{
    // Counted from here, whatever ran before.
    Copy& asker = *copies_[1];
    const qsizetype heardBefore = asker.received().size();
    const qsizetype requestsBefore[] = {0, 0, copies_[2]->received().size(), copies_[3]->received().size()};
    QCOMPARE(asker.press(), QStringList{"pressed"});
    const QStringList answers{"10.77.0.11:myip", "10.77.0.12:myip", "10.77.0.13:myip"};
    QTRY_COMPARE_SCALED(asker.received().mid(heardBefore).filter(":myip").size(), 3, 20000);
    QStringList heard = asker.received().mid(heardBefore);
    QCOMPARE(heard.first(), QStringLiteral("10.77.0.11:ipplz"));
    heard.removeFirst();
    std::sort(heard.begin(), heard.end());
    QCOMPARE(heard, answers);
    for (int host : {2, 3})
        QCOMPARE(copies_[host]->received().mid(requestsBefore[host]), QStringList{"10.77.0.11:ipplz"});
    // The broadcast reached the raw peer too; no answer was aimed at it.
    QCOMPARE(peer_->until("10.77.0.11:ipplz").filter("ipplz"), QStringList{"10.77.0.11 10.77.0.11:ipplz"});
    // The permission to broadcast was for the press alone: answers never leave as broadcasts.
    QCOMPARE(asker.ask("permitted"), QStringList{"permitted: no"});
}

void TestLan::rawPeerIsAnsweredAtTheNamedAddress()
{
    SendFrom(4, HostAddress(2), "10.77.0.14:ipplz:extra");
    QCOMPARE(peer_->until("10.77.0.12:myip").filter(":myip"), QStringList{"10.77.0.12 10.77.0.12:myip"});
}

void TestLan::answerGoesToTheNamedHostNotTheSender()
{
    // Host 4 sends; the request names host 3. Only host 3 hears host 2's answer.
    const qsizetype before = copies_[3]->received().filter("10.77.0.12:myip").size();
    peer_->fresh(0);
    SendFrom(4, HostAddress(2), "10.77.0.13:ipplz");
    QTRY_COMPARE(copies_[3]->received().filter("10.77.0.12:myip").size(), before + 1);
    QCOMPARE(FreshUpToFence(*peer_, 2, HostAddress(4)).filter(":myip"), QStringList());
}

void TestLan::answerFollowsTheRoutes()
{
    // Host 2 learns where its answers to host 4 leave from; the routes change (host 4
    // is reached on a second segment now), and so does the address its answers name.
    SendFrom(4, HostAddress(2), "10.77.0.14:ipplz");
    QCOMPARE(peer_->until("10.77.0.12:myip").filter(":myip"), QStringList{"10.77.0.12 10.77.0.12:myip"});
    RunLan({"join", "2", "1"});
    RunLan({"join", "4", "1"});
    RunLan({"exec", "2", "ip", "route", "replace", "10.77.0.14", "dev", "eth1", "src", "10.78.0.12"});
    QStringList answers;
    for (QDeadlineTimer deadline(Deadline(20000)); !deadline.hasExpired(); QTest::qWait(200)) {
        SendFrom(4, HostAddress(2), "10.77.0.14:ipplz");
        answers = peer_->fresh(100).filter(":myip");
        if (answers.contains(QLatin1String("10.78.0.12 10.78.0.12:myip")))
            break;
    }
    RunLan({"unplug", "2", "1"});
    RunLan({"unplug", "4", "1"});
    QVERIFY2(answers.contains(QLatin1String("10.78.0.12 10.78.0.12:myip")), qPrintable(answers.join(" | ")));
}

void TestLan::nothingAnswersWhatItMustNot()
{
    const QStringList refused{"IPPLZ", "255.255.255.255:ipplz", "10.77.0.255:ipplz", "0.0.0.0:ipplz",
                              "224.0.0.1:ipplz", "8.8.8.8:ipplz", ":ipplz", "hello ipplz"};
    // Counted from here, whatever ran before.
    const qsizetype answersBefore[] = {0, copies_[1]->received().filter("10.77.0.12:myip").size(), 0,
                                       copies_[3]->received().filter("10.77.0.12:myip").size()};
    for (const QString& payload : refused)
        SendFrom(4, HostAddress(2), payload);
    // Answers leave in order, so once this one arrives, none of the above will.
    SendFrom(4, HostAddress(2), "host4:ipplz");
    QCOMPARE(peer_->until("10.77.0.12:myip").filter(":myip"), QStringList{"10.77.0.12 10.77.0.12:myip"});
    QTRY_VERIFY(copies_[2]->received().contains("host4:ipplz"));
    const QStringList logged = copies_[2]->received();
    for (const QString& payload : refused)
        QVERIFY2(logged.contains(payload), qPrintable(payload));
    // None of the refused requests made host 2 answer anyone else.
    for (int host : {1, 3})
        QCOMPARE(copies_[host]->received().filter("10.77.0.12:myip").size(), answersBefore[host]);
}

void TestLan::burstIsLoggedWholeAndAnsweredSparingly()
{
    QTest::qWait(1100); // let the peer's answer budget refill
    peer_->fresh(0);
    QElapsedTimer clock;
    clock.start();
    SendFrom(4, HostAddress(3), "10.77.0.14:ipplz burst", {"--count", "500"});
    QTRY_COMPARE_SCALED(copies_[3]->received().filter("burst").size(), 500, 30000);
    // Every answer left while the copy took the burst in, however long that took: at
    // most the bucket's 10, and 10 for each second since.
    const double seconds = std::ceil(double(clock.elapsed()) / 1000);
    const QStringList answers = FreshUpToFence(*peer_, 3, HostAddress(4)).filter("10.77.0.13:myip");
    qInfo("%lld answers to a burst of 500 taken in within %.0f s", qlonglong(answers.size()), seconds);
    QVERIFY2(answers.size() >= 10 && double(answers.size()) <= 10 + 10 * seconds, qPrintable(QString::number(answers.size())));
}

void TestLan::secondCopyShowsBindErrorAndStillSends()
{
    Copy second(1);
    QCOMPARE(second.errors(), QStringList{"error: Could not bind socket. Address and port are already in use."});
    QCOMPARE(second.log(), QStringList{"Here be packets!"});
    const qsizetype before = copies_[2]->received().filter("10.77.0.11:ipplz").size();
    QCOMPARE(second.press(), QStringList{"pressed"});
    QTRY_COMPARE(copies_[2]->received().filter("10.77.0.11:ipplz").size(), before + 1);
    QCOMPARE(second.received(), QStringList());
}

void TestLan::cleanupTestCase()
{
    peer_.reset();
    for (auto& copy : copies_)
        copy.reset();
}

QTEST_GUILESS_MAIN(TestLan)
#include "tst_lan.moc"
