// What a request gets before anything is sent or looked up: the branches the worker
// and the fuzzer share, with the look-up cache and the queue in the decision.
#include "discovery/RequestDecision.h"
#include "addresses.h"

#include <QTest>

#include <vector>

using namespace std::chrono_literals;

namespace {

const std::vector<InterfaceAddress> Interfaces = {
    {Ip("127.0.0.1"), Ip("255.0.0.0"), true},
    {Ip("192.168.1.20"), Ip("255.255.255.0"), false},
};

// What a decision says, as one line a row can name.
QString Describe(const RequestDecision& decision)
{
    if (const auto* answer = std::get_if<AnswerTo>(&decision))
        return QStringLiteral("answer ") + QString::fromStdString(answer->destination.toString());
    if (const auto* lookUp = std::get_if<LookUp>(&decision))
        return QStringLiteral("look up ") + QString::fromStdString(lookUp->name);
    // With the other two ruled out, std::get must find Refused; a further alternative would throw
    // here instead of being described wrongly.
    return QStringLiteral("refused: ") + QString::fromLatin1(Explain(std::get<Refused>(decision).why));
}

} // namespace

class TestRequestDecision : public QObject {
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
    void fullQueueSpendsNoLookup();
    void lookupShareIsSpent();
    void foundLateOrNotAtAll();
};

void TestRequestDecision::decide_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("queueFull");
    QTest::addColumn<QString>("expected");

    // Built with the same Explain that Describe uses, so rewording a verdict's text breaks no row.
    const auto refused = [](AnswerVerdict why) { return QStringLiteral("refused: ") + QString::fromLatin1(Explain(why)); };
    QTest::newRow("address on the LAN") << "192.168.1.30:ipplz" << "192.168.1.30" << false << "answer 192.168.1.30";
    QTest::newRow("address off the LAN") << "8.8.8.8:ipplz" << "192.168.1.30" << false
                                         << refused(AnswerVerdict::DestinationForbidden);
    // Only the source differs from the row "new name, the queue has room", so the refusal comes
    // from the sender's address and not from the name.
    QTest::newRow("name from off the LAN") << "printer:ipplz" << "203.0.113.5" << false
                                           << refused(AnswerVerdict::SourceOffLink);
    // The queue is full on purpose: an address already in the cache needs no place in it.
    QTest::newRow("name found a moment ago") << "known:ipplz" << "192.168.1.30" << true << "answer 192.168.1.40";
    // A cached address gets the same destination check as one written in the payload: "outside" is
    // stored as 8.8.8.8.
    QTest::newRow("name found off the LAN a moment ago") << "outside:ipplz" << "192.168.1.30" << false
                                                         << refused(AnswerVerdict::DestinationForbidden);
    // A stored nullopt is a remembered failure. It refuses at once, where a name absent from the
    // cache would be looked up.
    QTest::newRow("name not found a moment ago") << "unknown:ipplz" << "192.168.1.30" << false
                                                 << refused(AnswerVerdict::NotFound);
    QTest::newRow("new name, the queue has room") << "printer:ipplz" << "192.168.1.30" << false << "look up printer";
    QTest::newRow("new name, the queue is full") << "printer:ipplz" << "192.168.1.30" << true
                                                 << refused(AnswerVerdict::LookupQueueFull);
}

void TestRequestDecision::decide()
{
    QFETCH(QString, payload);
    QFETCH(QString, source);
    QFETCH(bool, queueFull);
    QFETCH(QString, expected);
    // One instant serves for both storing and deciding, so the cached entries have no age and
    // cannot have expired.
    const auto now = AnswerPolicy::Clock::now();
    LookupCache cache;
    cache.store("known", Ip("192.168.1.40"), now);
    cache.store("outside", Ip("8.8.8.8"), now);
    cache.store("unknown", std::nullopt, now);
    // A new policy for each row, so that no row spends what another is allowed.
    AnswerPolicy policy;
    const RequestDecision decision = DecideRequest(payload.toStdString(), Ip(source.toLatin1().constData()), Interfaces,
                                                   cache, policy, queueFull, now);
    QCOMPARE(Describe(decision), expected);
}

// Names refused for a full queue cost the sender none of its own look-ups.
void TestRequestDecision::fullQueueSpendsNoLookup()
{
    const auto now = AnswerPolicy::Clock::now();
    const LookupCache cache;
    AnswerPolicy policy;
    // The test bites only while a sender's burst is at most ten look-ups; raise the count if the
    // burst grows beyond that.
    for (int i = 0; i < 10; ++i)
        DecideRequest("name:ipplz", Ip("192.168.1.30"), Interfaces, cache, policy, true, now);
    // Same policy and same instant, so nothing was refilled in between; only the queue now has
    // room.
    QCOMPARE(Describe(DecideRequest("name:ipplz", Ip("192.168.1.30"), Interfaces, cache, policy, false, now)),
             QStringLiteral("look up name"));
}

// A look-up is the sender's to spend: past its burst, it waits its turn.
void TestRequestDecision::lookupShareIsSpent()
{
    const auto now = AnswerPolicy::Clock::now();
    const LookupCache cache;
    AnswerPolicy policy;
    // Read from the default limits, so the loop follows when the default burst changes.
    const int burst = int(AnswerPolicy::Limits{}.lookups.keyBurst);
    // The cache stays empty and the clock stands still, so each request needs a look-up of its own
    // and none is given back.
    for (int i = 0; i < burst; ++i)
        QVERIFY(std::holds_alternative<LookUp>(
            DecideRequest("name:ipplz", Ip("192.168.1.30"), Interfaces, cache, policy, false, now)));
    QCOMPARE(Describe(DecideRequest("name:ipplz", Ip("192.168.1.30"), Interfaces, cache, policy, false, now)),
             QStringLiteral("refused: ") + QString::fromLatin1(Explain(AnswerVerdict::LookupLimited)));
}

void TestRequestDecision::foundLateOrNotAtAll()
{
    const auto now = AnswerPolicy::Clock::now();
    AnswerPolicy policy;
    QCOMPARE(Describe(DecideFound(Ip("192.168.1.40"), false, Interfaces, policy, now)),
             QStringLiteral("answer 192.168.1.40"));
    // The address answered just above is refused here, so lateness alone decides. If the decision
    // were no refusal, std::get would throw and the test would fail.
    QCOMPARE(std::get<Refused>(DecideFound(Ip("192.168.1.40"), true, Interfaces, policy, now)).why,
             AnswerVerdict::FoundTooLate);
    QCOMPARE(std::get<Refused>(DecideFound(std::nullopt, false, Interfaces, policy, now)).why, AnswerVerdict::NotFound);
}

QTEST_MAIN(TestRequestDecision)
#include "tst_requestdecision.moc"
