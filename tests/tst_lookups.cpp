// Requests that name a host name make this copy ask its resolver: nobody on the LAN may
// turn that into a flood of queries, nor starve names that resolve at once, and an idle
// copy asks next to nothing. A copy runs on host 1, whose name server (127.0.0.1:53)
// counts queries and answers none, or, for some tests, answers as they say; hosts 2 and
// 3 send, and listen for answers.
#include "lanpeers.h"

#include <QElapsedTimer>
#include <QFile>

#include <memory>

namespace {

void WriteResolver(const QByteArray& options)
{
    QFile file(QStringLiteral("%1/host1.resolv").arg(qEnvironmentVariable("LAN_DIR")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("nameserver 127.0.0.1\noptions " + options + "\n");
}

// Queries that reached the name server asking for `name`, in any case (escaped by udptool:
// its length, then it).
qsizetype Queries(const QStringList& lines, const QString& name)
{
    return lines.filter(name, Qt::CaseInsensitive).size();
}

} // namespace

class TestLookups : public QObject {
    Q_OBJECT
private slots:
    void init();
    void burstOfNamesMakesFewQueries();
    void repeatedNameIsAskedOnce();
    void knownNameIsAnsweredWhileLookupsHang();
    void hungNamesOfOneSourceHoldUpNoOther();
    void idleCopyRarelyAsksForItsOwnName();
    void cleanup();

private:
    std::unique_ptr<Copy> copy_;
    std::unique_ptr<Listener> nameServer_;
    std::unique_ptr<Listener> host2_;
};

void TestLookups::init()
{
    WriteResolver("timeout:1 attempts:1");
    nameServer_ = std::make_unique<Listener>(1, 53);
    host2_ = std::make_unique<Listener>(2, DiscoveryPort);
    copy_ = std::make_unique<Copy>(1);
    QCOMPARE(copy_->errors(), QStringList());
}

void TestLookups::burstOfNamesMakesFewQueries()
{
    QElapsedTimer clock;
    clock.start();
    SendFrom(2, HostAddress(1), "name#:ipplz", {"--count", "1000", "--sequence"});
    QTRY_COMPARE_SCALED(copy_->received().filter(":ipplz").size(), 1000, 10000);
    QTest::qWait(3000);
    const qsizetype queries = Queries(nameServer_->drain(0), QStringLiteral("name"));
    const qint64 seconds = clock.elapsed() / 1000 + 1;
    qInfo("1000 distinct names from one host made %lld queries in %lld s", qlonglong(queries), seconds);
    // A burst of 3, then one every two seconds for this source, however long it took.
    QVERIFY2(queries >= 1 && queries <= 3 + seconds / 2, qPrintable(QString::number(queries)));
}

void TestLookups::repeatedNameIsAskedOnce()
{
    copy_.reset();
    HeadlessCopy copy(1, {}, {"env", "QT_LOGGING_RULES=quorvel.discovery.debug=true"});
    WaitActive(copy);
    SendFrom(2, HostAddress(1), "again:ipplz");
    QVERIFY2(!copy.errorsUntil(QStringLiteral("the name was not found")).isEmpty(), "the look-up never gave up");
    // The same name, whatever the case; then a new name from the same source, whose
    // look-up follows any the two could start (a source's look-ups run in turn).
    SendFrom(3, HostAddress(1), "AGAIN:ipplz", {"--count", "2"});
    SendFrom(3, HostAddress(1), "fence:ipplz");
    QTRY_COMPARE_SCALED(Queries(nameServer_->drain(0), QStringLiteral("fence")), 1, 10000);
    QCOMPARE(Queries(nameServer_->drain(0), QStringLiteral("again")), 1);
}

void TestLookups::knownNameIsAnsweredWhileLookupsHang()
{
    WriteResolver("timeout:30 attempts:3");
    SendFrom(2, HostAddress(1), "hang#:ipplz", {"--count", "1000", "--sequence"});
    QTRY_VERIFY_SCALED(Queries(nameServer_->drain(0), QStringLiteral("hang")) > 0, 5000); // look-ups hang now

    // The hung look-ups take 90 s to give up; the known name must not wait for them.
    QElapsedTimer clock;
    clock.start();
    SendFrom(3, HostAddress(1), "host2:ipplz"); // in the hosts file
    QCOMPARE(host2_->until(":myip", std::min(Deadline(5000), 60000)).filter(":myip"),
             QStringList{"10.77.0.11 10.77.0.11:myip"});
    qInfo("answered in %lld ms", clock.elapsed());
}

void TestLookups::hungNamesOfOneSourceHoldUpNoOther()
{
    // Host 2 keeps to its own limit, each name one that the server never answers, each
    // look-up hanging for the resolver's whole time-out; host 3's names resolve at once.
    copy_.reset();
    nameServer_.reset();
    WriteResolver("timeout:5 attempts:2");
    NameServer server("hang -\ngood 10.77.0.13\n");
    Copy copy(1);
    QCOMPARE(copy.errors(), QStringList());
    Listener host3(3, DiscoveryPort);
    SendFrom(2, HostAddress(1), "hang-burst#:ipplz", {"--count", "3", "--sequence"});
    QTRY_VERIFY_SCALED(server.queries(QStringLiteral("hang-burst")) >= 1, 5000);
    // Host 3's names, each awaited, all while host 2's first name hangs; host 2 goes on
    // asking. Three keep host 3 within its burst. Host 2's burst, had it been looked up
    // all at once, would have been asked for before host 3's first name.
    for (int i = 0; i < 3; ++i) {
        SendFrom(2, HostAddress(1), QStringLiteral("hang%1:ipplz").arg(i));
        SendFrom(3, HostAddress(1), QStringLiteral("good%1:ipplz").arg(i));
        const QStringList heard = host3.until(QStringLiteral(":myip"), Deadline(8000));
        QVERIFY2(!heard.isEmpty() && heard.back() == QLatin1String("10.77.0.11 10.77.0.11:myip"),
                 qPrintable(QStringLiteral("good%1 was not answered; heard: %2").arg(i).arg(heard.join(" | "))));
    }
    QCOMPARE(server.queries(QStringLiteral("hang-burst")), 1);
}

void TestLookups::idleCopyRarelyAsksForItsOwnName()
{
    // Host 1's name is not in its hosts file; the name server knows it, and learns of a
    // new address for it a moment after the copy starts.
    copy_.reset();
    nameServer_.reset();
    WriteResolver("timeout:1 attempts:1");
    WriteLanFile(QStringLiteral("host1.hosts"), "127.0.0.1 localhost\n");
    QCOMPARE(QProcess::execute(QStringLiteral(QUORVEL_LAN), {"exec", "1", "ip", "addr", "add", "10.77.0.31/24", "dev", "eth0"}), 0);
    NameServer server("host1 10.77.0.11\n");
    QElapsedTimer clock;
    clock.start();
    {
        Copy copy(1);
        QCOMPARE(copy.errors(), QStringList());
        QTRY_VERIFY_SCALED(server.queries(QStringLiteral("host1")) >= 1, 5000);
        server.answer("host1 10.77.0.31\n");
        QTest::qWait(int(60000 - clock.elapsed()));
        const qsizetype queries = server.queries(QStringLiteral("host1"));
        qInfo("%lld queries for its own name in a minute", qlonglong(queries));
        QVERIFY2(queries <= 2, qPrintable(QString::number(queries)));
        // Yet the name's new address is followed within the minute.
        QCOMPARE(copy.press(), QStringList{"pressed"});
        QTRY_VERIFY2_WITH_TIMEOUT(copy.received().contains(QStringLiteral("10.77.0.31:ipplz")),
                                  qPrintable(copy.log().join('\n')), Deadline(5000));
    }
    QProcess::execute(QStringLiteral(QUORVEL_LAN), {"exec", "1", "ip", "addr", "del", "10.77.0.31/24", "dev", "eth0"});
    WriteLanFile(QStringLiteral("host1.hosts"), "127.0.0.1 localhost\n10.77.0.11 host1\n10.77.0.12 host2\n10.77.0.13 host3\n");
}

void TestLookups::cleanup()
{
    copy_.reset(); // returns even while look-ups hang
    host2_.reset();
    nameServer_.reset();
}

QTEST_GUILESS_MAIN(TestLookups)
#include "tst_lookups.moc"
