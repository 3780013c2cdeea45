// Whom a terminal believes on a channel, and what it says of the rest; who the system
// says serves a channel this program offers; and a name held against a second program
// (on Windows, where pipes would otherwise take a second server's instances).
#include "channel/ChannelAddress.h"
#include "channel/ChannelNameClaim.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(Standing)

class TestChannelTrust : public QObject {
    Q_OBJECT
private slots:
    void believed_data();
    void believed();
    void whyNotBelieved();
    void theSystemSaysWhoServes();
    void aNameIsHeldAgainstASecondProgram();
};

void TestChannelTrust::believed_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<Standing>("holder");
    QTest::addColumn<bool>("believed");
    QTest::newRow("own channel, this user") << false << Standing::thisUser << true;
    QTest::newRow("own channel, root") << false << Standing::superuser << false;
    QTest::newRow("own channel, the service") << false << Standing::serviceAccount << false;
    QTest::newRow("own channel, another user") << false << Standing::otherUser << false;
    QTest::newRow("open channel, this user") << true << Standing::thisUser << true;
    QTest::newRow("open channel, root") << true << Standing::superuser << true;
    QTest::newRow("open channel, the service") << true << Standing::serviceAccount << true;
    QTest::newRow("open channel, another user") << true << Standing::otherUser << false;
}

void TestChannelTrust::believed()
{
    QFETCH(bool, open);
    QFETCH(Standing, holder);
    QFETCH(bool, believed);
    QCOMPARE(Believed(open ? OpenChannel() : UserChannel(), holder), believed);
}

void TestChannelTrust::whyNotBelieved()
{
    const ChannelPeer squatter{Standing::otherUser, "user id 4321"};
    const ChannelAddress own = UserChannel();
    QCOMPARE(QString::fromStdString(NotBelievedText(own, squatter)),
             "the channel " + own.name + " is held by user id 4321, not this user: its results are not shown");
#ifdef _WIN32
    const QString trusted = QStringLiteral("neither SYSTEM nor this user");
#else
    const QString trusted = QStringLiteral("neither root, the service's account quorvel nor this user");
#endif
    QCOMPARE(QString::fromStdString(NotBelievedText(OpenChannel(), squatter)),
             "the channel quorvel is held by user id 4321, " + trusted + ": its results are not shown");
}

void TestChannelTrust::theSystemSaysWhoServes()
{
    const QString name = QStringLiteral("quorvel-test-%1").arg(QCoreApplication::applicationPid());
    QLocalServer server;
    server.setSocketOptions(ServerOptions({name, false}));
    QVERIFY2(server.listen(name), qPrintable(server.errorString()));
    QLocalSocket socket;
    socket.setSocketOptions(SocketOptions());
    socket.connectToServer(name);
    QVERIFY(socket.waitForConnected(5000));
    const std::optional<ChannelPeer> served = ServerOf(socket);
    QVERIFY(served);
    QCOMPARE(served->standing, Standing::thisUser);
    QVERIFY2(served->name.rfind("user ", 0) == 0, served->name.c_str());
    // And the server is told who asks: this user, as the rules number users.
    QVERIFY(server.waitForNewConnection(5000));
    QLocalSocket* asking = server.nextPendingConnection();
    QVERIFY(asking);
    QCOMPARE(PeerUser(*asking), std::optional<UserId>(ThisUser()));
}

void TestChannelTrust::aNameIsHeldAgainstASecondProgram()
{
#ifndef _WIN32
    QSKIP("the system refuses a second server a socket's name");
#else
    const QString name = QStringLiteral("quorvel-claim-%1").arg(QCoreApplication::applicationPid());
    std::optional<ChannelNameClaim> first(std::in_place, name);
    QVERIFY(first->held());
    {
        // The server adds its instances to the claimed name, and terminals reach it.
        QLocalServer server;
        QVERIFY2(server.listen(name), qPrintable(server.errorString()));
        QLocalSocket socket;
        socket.connectToServer(name);
        QVERIFY(socket.waitForConnected(5000));
        QVERIFY(server.waitForNewConnection(5000));
        // Another claim of the name, as a second program's would be, is refused.
        QVERIFY(!ChannelNameClaim(name).held());
    }
    QVERIFY(!ChannelNameClaim(name).held());
    // Once the first claim and its server are gone, the name is free.
    first.reset();
    QVERIFY(ChannelNameClaim(name).held());
#endif
}

QTEST_GUILESS_MAIN(TestChannelTrust)
#include "tst_channeltrust.moc"
