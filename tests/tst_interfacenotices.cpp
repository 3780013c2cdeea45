// A copy follows changes of its interfaces, addresses and routes as the system tells of
// them: each change is followed by the right presses and answers, a burst of changes is
// read once, and where the notices cannot be heard the interfaces are still followed.
#include "lanpeers.h"

#include <QtTest>

#include <csignal>

namespace {

void OnHost(int host, const QString& command) { RunLan({"exec", QString::number(host), "sh", "-ec", command}); }

// Host 1's name is 10.77.0.11, wherever that address is.
constexpr char Hosts[] = "127.0.0.1 localhost\n10.77.0.11 host1\n";

QStringList Requests(const QStringList& lines)
{
    QStringList requests = lines.filter(QStringLiteral(":ipplz"));
    requests.sort();
    return requests;
}

const QString Read = QStringLiteral("interfaces read:");

} // namespace

class TestInterfaceNotices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void changeIsFollowed_data();
    void changeIsFollowed();
    void routeChangeIsFollowed();
    void burstIsReadOnce();
    void withoutNoticesTheInterfacesArePolled();
    void aCopyThatCannotReadItsInterfacesSaysSo();
    void cleanupTestCase();

private:
    std::unique_ptr<Listener> host2_;
};

void TestInterfaceNotices::initTestCase()
{
    WriteHostFile(1, "hosts", Hosts);
    RunLan({"join", "2", "1"});
    OnHost(2, "ip addr add 10.88.0.12/24 dev eth0");
    host2_ = std::make_unique<Listener>(2, DiscoveryPort);
}

void TestInterfaceNotices::changeIsFollowed_data()
{
    QTest::addColumn<QString>("before"); // on host 1, before the copy starts
    QTest::addColumn<QString>("change"); // on host 1, once it runs; "join"/"unplug": segment 1
    QTest::addColumn<QString>("undo");
    QTest::addColumn<QStringList>("pressed"); // the requests host 2 hears from a press
    QTest::addColumn<QString>("askAt");       // host 2 asks this address of host 1's...
    QTest::addColumn<QString>("naming");      // ...naming this one of its own
    QTest::addColumn<QString>("answer");      // and hears this answer

    QTest::newRow("address changed")
        << "" << "ip addr del 10.77.0.11/24 dev eth0; ip addr add 10.77.0.21/24 dev eth0"
        << "ip addr del 10.77.0.21/24 dev eth0; ip addr add 10.77.0.11/24 dev eth0"
        << QStringList{"10.77.0.21 10.77.0.21:ipplz"} << "10.77.0.21" << "10.77.0.12" << "10.77.0.21 10.77.0.21:myip";
    QTest::newRow("address added")
        << "" << "ip addr add 10.88.0.11/24 dev eth0" << "ip addr del 10.88.0.11/24 dev eth0"
        << QStringList{"10.77.0.11 10.77.0.11:ipplz"} << "10.88.0.11" << "10.88.0.12" << "10.88.0.11 10.77.0.11:myip";
    QTest::newRow("address removed")
        << "ip addr add 10.88.0.11/24 dev eth0" << "ip addr del 10.77.0.11/24 dev eth0"
        << "ip addr add 10.77.0.11/24 dev eth0; ip addr del 10.88.0.11/24 dev eth0"
        << QStringList{"10.88.0.11 10.88.0.11:ipplz"} << "10.88.0.11" << "10.88.0.12" << "10.88.0.11 10.88.0.11:myip";
    QTest::newRow("interface added")
        << "" << "join" << "unplug"
        << QStringList{"10.77.0.11 10.77.0.11:ipplz", "10.78.0.11 10.78.0.11:ipplz"} << "10.78.0.11" << "10.78.0.12"
        << "10.78.0.11 10.78.0.11:myip";
    QTest::newRow("interface removed")
        << "join" << "unplug" << ""
        << QStringList{"10.77.0.11 10.77.0.11:ipplz"} << "10.77.0.11" << "10.77.0.12" << "10.77.0.11 10.77.0.11:myip";
}

void TestInterfaceNotices::changeIsFollowed()
{
    QFETCH(QString, before);
    QFETCH(QString, change);
    QFETCH(QString, undo);
    QFETCH(QStringList, pressed);
    QFETCH(QString, askAt);
    QFETCH(QString, naming);
    QFETCH(QString, answer);
    const auto run = [](const QString& command) {
        if (command == QLatin1String("join") || command == QLatin1String("unplug"))
            RunLan({command, "1", "1"});
        else if (!command.isEmpty())
            OnHost(1, command);
    };
    run(before);
    if (QTest::currentTestFailed())
        return;
    {
        Copy copy(1);
        QCOMPARE(copy.errors(), QStringList());
        run(change);
        // The copy learns of the change by itself: press until what it sends is the new
        // state's, and it must stay so.
        QStringList requests;
        for (QDeadlineTimer deadline(Deadline(10000)); requests != pressed && !deadline.hasExpired();) {
            host2_->fresh(0);
            copy.press(); // before the copy knows, a press may fail or name what was
            requests = Requests(FreshUpToFence(*host2_, 1, naming));
        }
        QCOMPARE(requests, pressed);
        host2_->fresh(0);
        SendFrom(2, askAt, naming + ":ipplz");
        QCOMPARE(host2_->until(":myip").filter(":myip"), QStringList{answer});
    }
    run(undo);
}

void TestInterfaceNotices::routeChangeIsFollowed()
{
    // Host 1's name is Debian's 127.0.1.1, so a program on host 1 is told the address
    // broadcasts leave from, which the default route decides.
    WriteHostFile(1, "hosts", "127.0.0.1 localhost\n127.0.1.1 host1\n");
    RunLan({"join", "1", "1"});
    {
        Copy copy(1);
        QCOMPARE(copy.errors(), QStringList());
        OnHost(1, "ip route replace default dev eth1");
        QStringList answers;
        for (QDeadlineTimer deadline(Deadline(10000));
             !answers.endsWith(QStringLiteral("10.78.0.11:myip")) && !deadline.hasExpired();) {
            const qsizetype before = answers.size();
            SendFrom(1, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1:ipplz"));
            QTRY_VERIFY_WITH_TIMEOUT((answers = copy.received().filter(":myip")).size() > before, Deadline(10000));
        }
        QCOMPARE(answers.constLast(), QStringLiteral("10.78.0.11:myip"));
        OnHost(1, "ip route replace default dev eth0");
    }
    RunLan({"unplug", "1", "1"});
    WriteHostFile(1, "hosts", Hosts);
}

void TestInterfaceNotices::burstIsReadOnce()
{
    // The copy is stopped while 100 changes are made: the notices wait in its socket,
    // and however many there are, they are one change to read.
    HeadlessCopy copy(1, {}, {"env", "QT_LOGGING_RULES=quorvel.net.debug=true"});
    WaitActive(copy);
    const qint64 pid = copy.process().processId();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    OnHost(1, "for i in $(seq 100 149); do ip addr add 10.77.0.$i/24 dev eth0; done;"
              "for i in $(seq 100 149); do ip addr del 10.77.0.$i/24 dev eth0; done");
    QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
    // A fence: a change made now is read after the burst was.
    OnHost(1, "ip addr add 10.77.0.99/24 dev eth0");
    const QStringList seen = copy.errorsUntil(QStringLiteral("interfaces read: changed"));
    QVERIFY2(!seen.isEmpty() && seen.back().contains(QStringLiteral("changed")), qPrintable(seen.join(" | ")));
    OnHost(1, "ip addr del 10.77.0.99/24 dev eth0");
    QVERIFY2(seen.filter(Read).size() <= 2, qPrintable(seen.join(" | ")));
}

void TestInterfaceNotices::withoutNoticesTheInterfacesArePolled()
{
    // As a sandbox that forbids netlink sockets would: the copy says so once, and still
    // follows an address change.
    HeadlessCopy copy(1, {},
                      {"env", "QT_LOGGING_RULES=quorvel.net.debug=true", "ASAN_OPTIONS=verify_asan_link_order=0",
                       "LD_PRELOAD=" + Tool("libnonetlink.so")});
    const QStringList said = copy.errorsUntil(QStringLiteral("interface changes are not heard"));
    QVERIFY2(!said.isEmpty() && said.back().contains(QStringLiteral("read every second")), qPrintable(said.join(" | ")));
    WaitActive(copy);
    OnHost(1, "ip addr add 10.88.0.11/24 dev eth0");
    QVERIFY(!copy.errorsUntil(QStringLiteral("interfaces read: changed")).isEmpty());
    host2_->fresh(0);
    SendFrom(2, QStringLiteral("10.88.0.11"), QStringLiteral("10.88.0.12:ipplz"));
    QCOMPARE(host2_->until(":myip").filter(":myip"), QStringList{"10.88.0.11 10.77.0.11:myip"});
    OnHost(1, "ip addr del 10.88.0.11/24 dev eth0");
}

void TestInterfaceNotices::aCopyThatCannotReadItsInterfacesSaysSo()
{
    // A sandbox that refuses netlink to the C library too: no interface can be listed,
    // and each way of running the program says so in plain words, not as a debug line.
    const QStringList sandbox{Tool("nonetlink_sandbox")};
    const QString words = QStringLiteral("the network interfaces cannot be read (Address family not supported by "
                                         "protocol), so this copy can neither ask nor answer anyone until they can");
    {
        // Headless: once on standard error, its log left as it is.
        HeadlessCopy copy(1, {}, sandbox);
        WaitActive(copy);
        const QStringList said = copy.errorsUntil(QStringLiteral("cannot be read"));
        QVERIFY2(!said.isEmpty() && said.back() == "quorvel: " + words, qPrintable(said.join(" | ")));
        copy.process().terminate();
        QVERIFY(copy.process().waitForFinished(Deadline(10000)));
        QCOMPARE(QString::fromUtf8(copy.process().readAllStandardError()).count(QStringLiteral("cannot be read")), 0);
        QCOMPARE(copy.process().exitCode(), 0);
    }
    {
        // A terminal's look round fails, saying why.
        const LookedRound looked = LookRoundFrom(1, {}, sandbox);
        QCOMPARE(looked.status, 2);
        QCOMPARE(looked.errors, "quorvel: " + words + '\n');
    }
    {
        // The window: a press's error box, and the list in place of rows.
        Copy window(1, {}, sandbox);
        QCOMPARE(window.errors(), QStringList());
        QVERIFY2(window.press().contains("error: " + words), "the press did not say why");
        QString listed = words;
        listed[0] = listed[0].toUpper();
        QCOMPARE(window.ask("empty"), QStringList{"empty: " + listed + '.'});
    }
}

void TestInterfaceNotices::cleanupTestCase() { host2_.reset(); }

QTEST_GUILESS_MAIN(TestInterfaceNotices)
#include "tst_interfacenotices.moc"
