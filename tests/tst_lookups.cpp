// Requests that name a host name make this copy ask its resolver: nobody on the LAN may
// turn that into a flood of queries, nor starve names that resolve at once. A copy runs
// on host 1, whose name server (127.0.0.1:53) is a listener that counts queries and
// answers none; hosts 2 and 3 send, and listen for answers.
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

// Queries that reached the name server asking for `name` (escaped by udptool: its length, then it).
qsizetype Queries(const QStringList& lines, const QString& name)
{
    return lines.filter(name).size();
}

} // namespace

class TestLookups : public QObject {
    Q_OBJECT
private slots:
    void init();
    void burstOfNamesMakesFewQueries();
    void repeatedNameIsAskedOnce();
    void knownNameIsAnsweredWhileLookupsHang();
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
    host2_ = std::make_unique<Listener>(2, 34567);
    copy_ = std::make_unique<Copy>(1);
    QCOMPARE(copy_->errors(), QStringList());
}

void TestLookups::burstOfNamesMakesFewQueries()
{
    SendFrom(2, HostAddress(1), "name#:ipplz", {"--count", "1000", "--sequence"});
    QTRY_COMPARE_WITH_TIMEOUT(copy_->received().filter(":ipplz").size(), 1000, 10000);
    QTest::qWait(3000);
    const qsizetype queries = Queries(nameServer_->drain(0), QStringLiteral("name"));
    qInfo("1000 distinct names from one host made %lld queries in about 3 s", qlonglong(queries));
    // A burst of 3, then one every two seconds for this source.
    QVERIFY2(queries >= 1 && queries <= 6, qPrintable(QString::number(queries)));
}

void TestLookups::repeatedNameIsAskedOnce()
{
    SendFrom(2, HostAddress(1), "again:ipplz");
    QTRY_COMPARE(Queries(nameServer_->drain(0), QStringLiteral("again")), 1);
    QTest::qWait(1500); // the look-up has given up: "not found" is now known
    for (int i = 0; i < 4; ++i) {
        SendFrom(3, HostAddress(1), "AGAIN:ipplz"); // the same name, whatever the case
        QTest::qWait(500);
    }
    QCOMPARE(Queries(nameServer_->drain(500), QStringLiteral("again")), 1);
}

void TestLookups::knownNameIsAnsweredWhileLookupsHang()
{
    WriteResolver("timeout:30 attempts:3");
    SendFrom(2, HostAddress(1), "hang#:ipplz", {"--count", "1000", "--sequence"});
    QTRY_VERIFY(Queries(nameServer_->drain(0), QStringLiteral("hang")) > 0); // look-ups hang now

    QElapsedTimer clock;
    clock.start();
    SendFrom(3, HostAddress(1), "host2:ipplz"); // in the hosts file
    QCOMPARE(host2_->until(":myip").filter(":myip"), QStringList{"10.77.0.11 10.77.0.11:myip"});
    qInfo("answered in %lld ms", clock.elapsed());
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

void TestLookups::cleanup()
{
    copy_.reset(); // returns even while look-ups hang
    host2_.reset();
    nameServer_.reset();
}

QTEST_GUILESS_MAIN(TestLookups)
#include "tst_lookups.moc"
