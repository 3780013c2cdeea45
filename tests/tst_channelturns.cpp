// Places and turns on a channel, shared out per user: a user's places, the channel's,
// and whose look round comes next when one user asks all the time.
#include "channel/ChannelTurns.h"
#include "channel/SubordinateIds.h"

#include <QTest>

#include <map>

namespace {

using namespace std::chrono_literals;
using Clock = ChannelTurns::Clock;

// Users by letter: G asks all the time, H and I now and then.
UserId User(QChar letter) { return UserId(letter.unicode()); }

} // namespace

class TestChannelTurns : public QObject {
    Q_OBJECT
private slots:
    void places_data();
    void places();
    void subordinateIdsAreTheirUsers_data();
    void subordinateIdsAreTheirUsers();
    void theBusiestIsNamed();
    void turns_data();
    void turns();
};

void TestChannelTurns::places_data()
{
    // Terminals arriving ("+G") and going ("-G"), one letter a user; what each arrival
    // was told, 1 for a place and 0 for none.
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("admitted");
    QTest::newRow("a user's fifth terminal") << "+G +G +G +G +G" << "11110";
    QTest::newRow("another user's first, past the first's four") << "+G +G +G +G +G +H" << "111101";
    QTest::newRow("a place given back is taken again") << "+G +G +G +G -G +G +G" << "1111" "10";
    QTest::newRow("four users fill what is not kept") << "+G +G +G +G +H +H +H +H +I +I +I +I +J +J +J +J +K"
                                                      << "111111111111" "0000" "0";
    // R, S and T are users the copy trusts (root, the service's account, its own user).
    QTest::newRow("others leave the trusted their places")
        << "+G +G +G +G +H +H +H +H +I +I +I +I +J +R +S" << "111111111111" "0" "11";
    QTest::newRow("the trusted may take any place") << "+R +R +R +R +S +S +S +S +T +T +T +T +G +G +G +G +H"
                                                    << "1111111111111111" "0";
    QTest::newRow("a trusted user has a user's share too") << "+R +R +R +R +R" << "11110";
    QTest::newRow("a place an other gives back is an other's again")
        << "+G +G +G +G +H +H +H +H +I +I +I +I -G +J +K" << "111111111111" "10";
}

void TestChannelTurns::places()
{
    QFETCH(QString, events);
    QFETCH(QString, admitted);
    ChannelTurns turns;
    QString told;
    for (const QString& event : events.split(QLatin1Char(' '))) {
        const UserId user = User(event[1]);
        if (event[0] == QLatin1Char('+'))
            told += turns.admit(user, QStringLiteral("RST").contains(event[1])) ? QLatin1Char('1') : QLatin1Char('0');
        else
            turns.leave(user);
    }
    QCOMPARE(told, admitted);
}

void TestChannelTurns::subordinateIdsAreTheirUsers_data()
{
    QTest::addColumn<unsigned>("id");
    QTest::addColumn<int>("owner"); // -1: none
    QTest::newRow("in a named user's range") << 100000u << 1000;
    QTest::newRow("its last id") << 165535u << 1000;
    QTest::newRow("just past it") << 165536u << -1;
    QTest::newRow("in a range given by number") << 300010u << 1234;
    QTest::newRow("a range of an unknown name") << 400000u << -1;
    QTest::newRow("an id of no range") << 1000u << -1;
    QTest::newRow("behind a broken line") << 500001u << 1001;
}

void TestChannelTurns::subordinateIdsAreTheirUsers()
{
    QFETCH(unsigned, id);
    QFETCH(int, owner);
    const std::string_view subuid = "alice:100000:65536\n"
                                    "1234:300000:65536\n"
                                    "nobody-here:400000:10\n"
                                    "broken line\n"
                                    "bob:500000:x\n"
                                    "bob:500000:10\n";
    const auto named = [](std::string_view name) -> std::optional<UserId> {
        if (name == "alice")
            return 1000;
        if (name == "bob")
            return 1001;
        return std::nullopt;
    };
    const std::optional<UserId> found = SubordinateOwner(id, subuid, named);
    QCOMPARE(found ? int(*found) : -1, owner);
}

void TestChannelTurns::theBusiestIsNamed()
{
    ChannelTurns turns;
    QVERIFY(!turns.busiest());
    turns.admit(7);
    turns.admit(9);
    turns.admit(9);
    QCOMPARE(turns.busiest(), std::optional<UserId>(9));
}

void TestChannelTurns::turns_data()
{
    // A script, one step a word: "G1" ticket 1 of user G asks, "x3" ticket 3 withdraws,
    // "t" a turn is asked for at the present time, "l" the turn given looked round now,
    // "+" a second passes. What each "t" gave, "-" for none.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("given");
    QTest::newRow("the first asker at once") << "H1 t" << "H1";
    QTest::newRow("a second look round waits the spacing") << "H1 t l H2 t + t" << "H1 - H2";
    QTest::newRow("nobody waiting, no turn") << "t + t" << "- -";
    QTest::newRow("a user's own asks in order") << "G1 G2 G3 t l + t l + t" << "G1 G2 G3";
    // G keeps four asks waiting, asking anew as each is served; H asks once.
    QTest::newRow("honest after greedy's first, at once")
        << "G1 G2 G3 G4 t l G5 H1 + t l + t l" << "G1 H1 G2";
    QTest::newRow("honest before greedy, first")
        << "H1 G1 G2 G3 G4 t l + t l G5 + t l" << "H1 G1 G2";
    QTest::newRow("honest again, every other turn")
        << "G1 G2 G3 G4 H1 t l G5 + t l H2 + t l G6 + t l H3 + t l" << "G1 H1 G2 H2 G3";
    QTest::newRow("two honest users and a greedy one")
        << "G1 G2 G3 G4 t l H1 I1 + t l + t l + t l" << "G1 H1 I1 G2";
    QTest::newRow("a turn that did not look round costs no spacing") << "H1 I1 t t l + t" << "H1 I1 -";
    QTest::newRow("who withdrew is not given a turn") << "H1 I1 x1 t" << "I1";
    QTest::newRow("a user who had a turn comes after one who had none, whenever each asked")
        << "G1 t l + G2 H1 t" << "G1 H1";
}

void TestChannelTurns::turns()
{
    QFETCH(QString, script);
    QFETCH(QString, given);
    ChannelTurns turns;
    Clock::time_point now{};
    std::map<ChannelTurns::Ticket, QString> names;
    ChannelTurns::Ticket next = 1;
    QStringList told;
    for (const QString& step : script.split(QLatin1Char(' '))) {
        if (step == QLatin1String("t")) {
            const auto ticket = turns.next(now);
            told << (ticket ? names.at(*ticket) : QStringLiteral("-"));
        } else if (step == QLatin1String("l")) {
            turns.lookedRound(now);
        } else if (step == QLatin1String("+")) {
            now += 1s;
        } else if (step[0] == QLatin1Char('x')) {
            turns.withdraw(ChannelTurns::Ticket(step.mid(1).toULongLong()));
        } else {
            names[next] = step;
            turns.ask(next++, User(step[0]));
        }
    }
    QCOMPARE(told.join(QLatin1Char(' ')), given);
}

QTEST_APPLESS_MAIN(TestChannelTurns)
#include "tst_channelturns.moc"
