// The answering worker on loopback, with a resolver the test holds in its hand: a
// request naming an address is answered before AnswerRequest returns; a hung look-up neither
// holds up the owner's end nor sends anything after it; a full queue refuses look-ups
// but not requests that name an address.
#include "session/AnswerWorker.h"
#include "session/HostAddressMonitor.h"
#include "net/UdpClient.h"
#include "net/UdpServer.h"
#include "deadlines.h"
#include "loopback.h"

#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#ifndef _WIN32
#include <sys/socket.h>
#endif

namespace {

// A resolver that hangs until released, then says 127.0.0.1. It is released when it
// goes, too, and a look-up it holds keeps its state, so that a test that fails early
// leaves no look-up waiting on something freed.
class HeldResolver {
public:
    ~HeldResolver() { release(); }
    HostResolver resolver()
    {
        return [state = state_](const std::string&) -> std::optional<Ipv4> {
            std::unique_lock lock(state->mutex);
            ++state->entered;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
            return LoopbackAddress;
        };
    }
    bool waitForEntered(int count)
    {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->entered >= count; });
    }
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A resolver that holds names beginning with "held" until opened and says 127.0.0.1
// for every name, and tells which names it was asked.
class GateResolver {
public:
    ~GateResolver() { open(); }
    HostResolver resolver()
    {
        return [state = state_](const std::string& name) -> std::optional<Ipv4> {
            std::unique_lock lock(state->mutex);
            state->asked.push_back(name);
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->opened || !name.starts_with("held"); });
            return LoopbackAddress;
        };
    }
    bool waitForAsked(const std::string& name, std::chrono::milliseconds within)
    {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, within, [&] {
            return std::find(state_->asked.begin(), state_->asked.end(), name) != state_->asked.end();
        });
    }
    void open()
    {
        std::lock_guard lock(state_->mutex);
        state_->opened = true;
        state_->changed.notify_all();
    }
    std::vector<std::string> asked() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->asked;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> asked;
        bool opened = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

class TestAnswerWorker : public QObject {
    Q_OBJECT
private slots:
    void addressIsAnsweredAtOnce_data();
    void addressIsAnsweredAtOnce();
    void hungLookUpHoldsUpNothingAndSendsNothing();
    void fullQueueRefusesLookUpsOnly();
    void queuedLookUpStartsOnceAPlaceIsFree();
    void sendersShareTheLookUpRate();
};

void TestAnswerWorker::addressIsAnsweredAtOnce_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("dotted quad") << QByteArray("127.0.0.1:ipplz");
    QTest::newRow("localhost") << QByteArray("localhost:ipplz");
    QTest::newRow("LOCALHOST") << QByteArray("LOCALHOST:ipplz");
    QTest::newRow("more fields") << QByteArray("127.0.0.1:ipplz:extra");
}

void TestAnswerWorker::addressIsAnsweredAtOnce()
{
    QFETCH(QByteArray, payload);
    const UdpSocket listener = BoundSocket(LoopbackAddress, DiscoveryPort);
    UdpClient client;
    client.activate();
    HostAddressMonitor addresses;
    HeldResolver resolver; // never asked
    AnswerWorker worker(client, addresses, resolver.resolver());
    QVERIFY(worker.AnswerRequest(std::string_view(payload.constData(), std::size_t(payload.size())), LoopbackAddress));
    const auto answer = ReceiveWithin(listener, 0); // already there: sent on this thread
    QVERIFY2(answer, "no answer had been sent when AnswerRequest returned");
    QVERIFY2(answer->ends_with(":myip"), answer->c_str());
    resolver.release();
}

void TestAnswerWorker::hungLookUpHoldsUpNothingAndSendsNothing()
{
    const UdpSocket listener = BoundSocket(LoopbackAddress, DiscoveryPort);
    UdpClient client;
    client.activate();
    HostAddressMonitor addresses;
    HeldResolver resolver;
    auto worker = std::make_unique<AnswerWorker>(client, addresses, resolver.resolver());
    QVERIFY(worker->AnswerRequest("somewhere:ipplz", LoopbackAddress));
    QVERIFY2(resolver.waitForEntered(1), "the look-up never began");

    // The owner's end comes within a second, the look-up still hanging.
    auto ended = std::async(std::launch::async, [&] { worker.reset(); });
    const bool prompt = ended.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    resolver.release(); // lets a worker that did wait finish, so that the test can end
    ended.wait();
    QVERIFY2(prompt, "the worker's end waited for a hung look-up");
    // The look-up that outlived its owner found an answer, and kept it to itself.
    QCOMPARE(ReceiveWithin(listener, 300), std::nullopt);
}

void TestAnswerWorker::fullQueueRefusesLookUpsOnly()
{
    const UdpSocket listener = BoundSocket(LoopbackAddress, DiscoveryPort);
    UdpClient client;
    client.activate();
    HostAddressMonitor addresses;
    HeldResolver resolver;
    AnswerWorkerLimits limits;
    limits.withinDeadline = 1;
    limits.queueCapacity = 2;
    limits.policy.lookups = {.keyBurst = 100, .keyPerSecond = 100, .overallBurst = 100, .overallPerSecond = 100, .trackedKeys = 16};
    AnswerWorker worker(client, addresses, resolver.resolver(), limits);
    QVERIFY(worker.AnswerRequest("first:ipplz", LoopbackAddress));
    QVERIFY(resolver.waitForEntered(1)); // the one thread hangs on it
    QVERIFY(worker.AnswerRequest("second:ipplz", LoopbackAddress));
    QVERIFY(worker.AnswerRequest("third:ipplz", LoopbackAddress));
    QVERIFY2(!worker.AnswerRequest("fourth:ipplz", LoopbackAddress), "a full queue took another look-up");
    QVERIFY(worker.AnswerRequest("127.0.0.1:ipplz", LoopbackAddress));
    const auto answer = ReceiveWithin(listener, 0);
    QVERIFY2(answer && answer->ends_with(":myip"), "a request naming an address went unanswered");
    resolver.release();
}

void TestAnswerWorker::queuedLookUpStartsOnceAPlaceIsFree()
{
    // One thread in all: a look-up from another sender waits for it, and starts as soon
    // as it is free. The place and the thread are freed a moment apart, so the race
    // between them is tried many times.
    UdpClient client;
    client.activate();
    HostAddressMonitor addresses;
    AnswerWorkerLimits limits;
    limits.withinDeadline = 1;
    limits.underWay = 1;
    limits.deadline = std::chrono::milliseconds(Deadline(10000));
    limits.policy.lookups = {.keyBurst = 100, .keyPerSecond = 100, .overallBurst = 100, .overallPerSecond = 100, .trackedKeys = 16};
    for (int round = 0; round < 1000; ++round) {
        GateResolver gate;
        AnswerWorker worker(client, addresses, gate.resolver(), limits);
        QVERIFY(worker.AnswerRequest("held:ipplz", Ipv4::fromOctets(127, 0, 0, 2)));
        QVERIFY(gate.waitForAsked("held", std::chrono::milliseconds(Deadline(5000))));
        QVERIFY(worker.AnswerRequest("queued:ipplz", Ipv4::fromOctets(127, 0, 0, 3)));
        gate.open();
        QVERIFY2(gate.waitForAsked("queued", std::chrono::milliseconds(Deadline(2000))),
                 qPrintable(QStringLiteral("round %1: the queued look-up did not start once the thread was free").arg(round)));
    }
}

void TestAnswerWorker::sendersShareTheLookUpRate()
{
    // Four senders queue ten names each, then a fifth queues four. The rate all look-ups
    // share goes to the sender that waited longest for a turn, so the fifth's names are
    // looked up among the first twenty or so (a few may start before it asks), not
    // after the other forty.
    UdpClient client;
    client.activate();
    HostAddressMonitor addresses;
    GateResolver resolver; // holds nothing: no name begins with "held"
    AnswerWorkerLimits limits;
    limits.withinDeadline = 1; // one at a time: the order is the scheduler's alone
    limits.deadline = std::chrono::milliseconds(Deadline(30000));
    limits.policy.lookups = {100, 100, 1, 20, 64};
    AnswerWorker worker(client, addresses, resolver.resolver(), limits);
    for (int sender = 0; sender < 4; ++sender)
        for (int name = 0; name < 10; ++name)
            QVERIFY(worker.AnswerRequest(QStringLiteral("s%1-%2:ipplz").arg(sender).arg(name).toStdString(),
                                         Ipv4::fromOctets(127, 0, 0, std::uint8_t(10 + sender))));
    for (int name = 0; name < 4; ++name)
        QVERIFY(worker.AnswerRequest(QStringLiteral("honest-%1:ipplz").arg(name).toStdString(), Ipv4::fromOctets(127, 0, 0, 9)));
    QVERIFY2(resolver.waitForAsked("honest-3", std::chrono::milliseconds(Deadline(20000))), "the fifth sender's names were never looked up");
    const std::vector<std::string> asked = resolver.asked();
    const auto at = std::distance(asked.begin(), std::find(asked.begin(), asked.end(), "honest-3"));
    qInfo("the fifth sender's last name was look-up %lld of 44", qint64(at + 1));
    QVERIFY2(at < 26, qPrintable(QStringLiteral("look-up %1").arg(at + 1)));
}

QTEST_APPLESS_MAIN(TestAnswerWorker)
#include "tst_answerworker.moc"
