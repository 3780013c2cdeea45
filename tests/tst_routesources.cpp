// The route toward a destination is asked of the system once, and again only after the
// system told of a change.
#include "session/RouteSources.h"
#include "addresses.h"

#include <QTest>

#include <vector>

class TestRouteSources : public QObject {
    Q_OBJECT

private slots:
    void askedOncePerChange();
    void learntUnderOldRoutesIsNotKept();
    void boundedWhateverTheDestinations();
};

void TestRouteSources::askedOncePerChange()
{
    std::vector<Ipv4> asked;
    RouteSources routes([&](Ipv4 destination) -> std::optional<Ipv4> {
        asked.push_back(destination);
        return Ip("10.77.0.11");
    });
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(routes.toward(Ip("10.77.0.12"), 0), std::optional(Ip("10.77.0.11")));
        QCOMPARE(routes.toward(Ip("10.77.0.13"), 0), std::optional(Ip("10.77.0.11")));
    }
    QCOMPARE(asked.size(), 2u);
    // The system told of a change: every destination is asked again, once.
    routes.toward(Ip("10.77.0.12"), 1);
    routes.toward(Ip("10.77.0.12"), 1);
    routes.toward(Ip("10.77.0.13"), 1);
    QCOMPARE(asked.size(), 4u);
}

void TestRouteSources::learntUnderOldRoutesIsNotKept()
{
    // A change told while the routes were being asked: what they said may be stale.
    int asked = 0;
    RouteSources* self = nullptr;
    RouteSources routes([&](Ipv4) -> std::optional<Ipv4> {
        if (++asked == 1)
            self->toward(Ip("10.77.0.99"), 1); // another thread, after the change
        return std::nullopt;
    });
    self = &routes;
    routes.toward(Ip("10.77.0.12"), 0);
    routes.toward(Ip("10.77.0.12"), 1);
    QCOMPARE(asked, 3);
}

void TestRouteSources::boundedWhateverTheDestinations()
{
    int asked = 0;
    RouteSources routes([&](Ipv4) -> std::optional<Ipv4> {
        ++asked;
        return std::nullopt;
    });
    for (std::uint32_t i = 0; i < RouteSources::MaxKept + 1; ++i)
        routes.toward(Ipv4{0x0A000000u + i}, 0);
    // Past the bound what was kept went: the first destination is asked again.
    routes.toward(Ipv4{0x0A000000u}, 0);
    QCOMPARE(asked, int(RouteSources::MaxKept) + 2);
}

QTEST_GUILESS_MAIN(TestRouteSources)
#include "tst_routesources.moc"
