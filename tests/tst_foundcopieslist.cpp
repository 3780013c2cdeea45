// The list of copies heard answering: bounded whatever a flood brings, the copy that
// answered longest ago going first; round trips only for this side's presses; rows by
// address as numbers, a selection staying on its copies as rows come and go; copied as
// lines of text that no control character of a peer's reaches.
#include "app/FoundCopiesModel.h"
#include "app/FoundCopiesWindow.h"
#include "session/FoundCopies.h"
#include "interfaces.h"

#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QTest>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using Clock = FoundCopies::Clock;

HostAddresses Host()
{
    HostAddresses host;
    host.interfaces = {Segment("10.77.0.11", "255.255.0.0", 2, "eth0")};
    return host;
}

void Answer(FoundCopies& list, Ipv4 source, Clock::time_point at = Clock::now())
{
    list.heard(source.toString() + ":myip", source, Host(), at, 1000);
}

FoundCopies::Row RowFor(const char* address, std::string name = {})
{
    FoundCopies::Row row;
    row.copy.address = Ip(address);
    row.copy.named = address;
    row.copy.name = std::move(name);
    return row;
}

} // namespace

class TestFoundCopiesList : public QObject {
    Q_OBJECT
private slots:
    void onlySourcesACopyCouldSendFrom();
    void theLongestSilentGoesFirst();
    void whatAnsweredHereStays();
    void roundTripsOfThisSidesPresses();
    void aCopyThatMissedTheLatestPressIsMarked();
    void sortedByAnyColumn_data();
    void sortedByAnyColumn();
    void rowsByAddressKeepTheirSelection();
    void copiedRowsAreText();
    void emptyItSaysWhy();
    void controlCharactersAreDrawnApart_data();
    void controlCharactersAreDrawnApart();
};

void TestFoundCopiesList::onlySourcesACopyCouldSendFrom()
{
    FoundCopies list;
    list.heard("10.77.0.12:myip", Ip("10.77.255.255"), Host(), Clock::now(), 1000); // a broadcast address
    list.heard("10.77.0.12:myip", Ip("0.0.0.0"), Host(), Clock::now(), 1000);
    QCOMPARE(list.rows().size(), 0u);
    list.heard("anything:myip", Ip("10.77.0.12"), Host(), Clock::now(), 1234);
    list.heard("again:myip", Ip("10.77.0.12"), Host(), Clock::now(), 1240);
    const auto rows = list.rows();
    QCOMPARE(rows.size(), 1u);
    QCOMPARE(rows[0].copy.named, std::string("anything"));
    QCOMPARE(rows[0].copy.heardOn, std::string("eth0"));
    QCOMPARE(rows[0].lastAnswered, std::time_t(1240));
}

void TestFoundCopiesList::theLongestSilentGoesFirst()
{
    FoundCopies list;
    const std::uint32_t first = Ip("10.77.1.0").value;
    for (std::uint32_t i = 0; i < FoundCopies::MaxCopies; ++i)
        Answer(list, Ipv4{first + i});
    // The first answers again: it is the newest now, and the second goes in its place.
    Answer(list, Ipv4{first});
    for (std::uint32_t i = 0; i < 100; ++i)
        Answer(list, Ipv4{first + std::uint32_t(FoundCopies::MaxCopies) + i});
    const auto rows = list.rows();
    QCOMPARE(rows.size(), FoundCopies::MaxCopies);
    QCOMPARE(rows.front().copy.address, Ipv4{first});
    QCOMPARE(rows[1].copy.address, Ipv4{first + 101u});
}

void TestFoundCopiesList::whatAnsweredHereStays()
{
    // This machine's row and a copy that answered a press, then a flood of answers
    // nobody here asked for, from more sources than the list holds: the two stay, and
    // the flood has the rest of the rows.
    FoundCopies list;
    const Clock::time_point start = Clock::now();
    Answer(list, Ip("10.77.0.11"), start); // this machine, on its own
    list.pressed(start + 1s);
    Answer(list, Ip("10.77.0.12"), start + 1s + 4ms);
    const std::uint32_t forged = Ip("10.77.100.0").value;
    for (std::uint32_t i = 0; i < 3 * FoundCopies::MaxCopies; ++i)
        Answer(list, Ipv4{forged + i}, start + 10s);
    auto rows = list.rows();
    QCOMPARE(rows.size(), FoundCopies::MaxCopies);
    QCOMPARE(rows[0].copy.address, Ip("10.77.0.11"));
    QVERIFY(rows[0].answeredHere);
    QCOMPARE(rows[1].copy.address, Ip("10.77.0.12"));
    QCOMPARE(rows[1].roundTrip, std::optional(4ms));
    QCOMPARE(rows[2].copy.address, Ipv4{forged + 2 * std::uint32_t(FoundCopies::MaxCopies) + 2});
    for (std::size_t i = 2; i < rows.size(); ++i)
        QVERIFY(!rows[i].answeredHere && !rows[i].roundTrip);

    // A list full of copies that answered here takes no stranger's row, nor more
    // answers to the same press; a copy that answers a later press pushes out the one
    // that answered longest ago.
    FoundCopies answered;
    answered.pressed(start);
    for (std::uint32_t i = 0; i < FoundCopies::MaxCopies; ++i)
        Answer(answered, Ipv4{forged + i}, start + 1ms);
    Answer(answered, Ip("10.77.0.201"), start + 2ms);
    Answer(answered, Ip("10.77.0.200"), start + 5s);
    rows = answered.rows();
    QCOMPARE(rows.size(), FoundCopies::MaxCopies);
    QVERIFY(std::none_of(rows.begin(), rows.end(), [](const auto& row) { return row.copy.address.value < Ip("10.77.1.0").value; }));
    answered.pressed(start + 10s);
    Answer(answered, Ip("10.77.0.200"), start + 10s + 1ms);
    rows = answered.rows();
    QCOMPARE(rows.size(), FoundCopies::MaxCopies);
    QCOMPARE(rows[0].copy.address, Ip("10.77.0.200"));
    QCOMPARE(rows[1].copy.address, Ipv4{forged + 1});
}

void TestFoundCopiesList::roundTripsOfThisSidesPresses()
{
    FoundCopies list;
    const Clock::time_point start = Clock::now();
    Answer(list, Ip("10.77.0.12"), start); // before any press: someone else asked
    QVERIFY(!list.rows()[0].roundTrip);
    list.pressed(start + 1s);
    Answer(list, Ip("10.77.0.12"), start + 1s + 7ms);
    Answer(list, Ip("10.77.0.12"), start + 1s + 90ms); // a second answer to the same press
    QCOMPARE(list.rows()[0].roundTrip, std::optional(7ms));
    Answer(list, Ip("10.77.0.13"), start + 1s + FoundCopies::PressWait + 1ms); // no answer to it
    QVERIFY(!list.rows()[1].roundTrip);
    QVERIFY(!list.rows()[1].answeredHere);
    list.pressed(start + 200s);
    Answer(list, Ip("10.77.0.12"), start + 200s + 3ms);
    QCOMPARE(list.rows()[0].roundTrip, std::optional(3ms));
}

void TestFoundCopiesList::aCopyThatMissedTheLatestPressIsMarked()
{
    // Two copies answer a press; at the next only one does. Once that press's wait is
    // over the other is marked, shows no round trip, and is counted apart.
    FoundCopies list;
    const Clock::time_point start = Clock::now();
    list.pressed(start);
    Answer(list, Ip("10.77.0.12"), start + 3ms);
    Answer(list, Ip("10.77.0.13"), start + 5ms);
    list.pressed(start + 10s);
    Answer(list, Ip("10.77.0.12"), start + 10s + 4ms);
    QVERIFY(!list.rows(start + 10s + FoundCopies::PressWait)[1].missedLatest); // still waiting for it
    const auto rows = list.rows(start + 10s + FoundCopies::PressWait + 1ms);
    QVERIFY(!rows[0].missedLatest);
    QVERIFY(rows[1].missedLatest);
    FoundCopiesModel model;
    model.update(rows);
    QCOMPARE(model.text(0, FoundCopiesModel::RoundTrip), QStringLiteral("4 ms"));
    QCOMPARE(model.text(1, FoundCopiesModel::RoundTrip), QString());
    QCOMPARE(model.text(1, FoundCopiesModel::Note), QStringLiteral("no answer to the last look round"));
    QCOMPARE(model.count(), QStringLiteral("2 copies, 1 of them not answering the last look round"));
    QCOMPARE(model.linesOf({1}).section(QLatin1Char('\t'), 2, 2), QStringLiteral("-"));
    model.update({rows[0]});
    QCOMPARE(model.count(), QStringLiteral("1 copy"));
}

void TestFoundCopiesList::sortedByAnyColumn_data()
{
    // Rows given as address, name, round trip (ms, -1 for none); a column; the
    // addresses in the order sorted by it, ascending.
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("address, as numbers") << int(FoundCopiesModel::Address)
                                         << QStringList{"10.0.0.2", "10.0.0.10", "10.0.1.1"};
    QTest::newRow("name, whatever the case") << int(FoundCopiesModel::Name)
                                             << QStringList{"10.0.0.10", "10.0.1.1", "10.0.0.2"};
    QTest::newRow("round trip, as numbers, none last") << int(FoundCopiesModel::RoundTrip)
                                                       << QStringList{"10.0.1.1", "10.0.0.2", "10.0.0.10"};
}

void TestFoundCopiesList::sortedByAnyColumn()
{
    QFETCH(int, column);
    QFETCH(QStringList, order);
    FoundCopies::Row a = RowFor("10.0.0.2", "zeta");
    a.roundTrip = 30ms;
    FoundCopies::Row b = RowFor("10.0.0.10", "Alpha");
    FoundCopies::Row c = RowFor("10.0.1.1", "beta");
    c.roundTrip = 9ms;
    FoundCopiesModel model;
    model.update({a, b, c});
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    sorted.setSortRole(FoundCopiesModel::SortRole);
    sorted.sort(column, Qt::AscendingOrder);
    QStringList got;
    for (int row = 0; row < sorted.rowCount(); ++row)
        got << sorted.index(row, FoundCopiesModel::Address).data().toString();
    QCOMPARE(got, order);
}

void TestFoundCopiesList::rowsByAddressKeepTheirSelection()
{
    FoundCopiesModel model;
    QItemSelectionModel selection(&model);
    model.update({RowFor("10.0.0.9"), RowFor("10.0.0.10")});
    QCOMPARE(model.text(0, FoundCopiesModel::Address), QStringLiteral("10.0.0.9"));
    selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // One comes before it, one after, the first goes, and its name comes in.
    model.update({RowFor("10.0.0.2"), RowFor("10.0.0.10", "ten.lan"), RowFor("10.0.0.200")});
    QCOMPARE(model.rowCount(), 3);
    const QModelIndexList selected = selection.selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(model.text(selected[0].row(), FoundCopiesModel::Address), QStringLiteral("10.0.0.10"));
    QCOMPARE(model.text(selected[0].row(), FoundCopiesModel::Name), QStringLiteral("ten.lan"));
    model.update({});
    QCOMPARE(model.rowCount(), 0);
}

void TestFoundCopiesList::copiedRowsAreText()
{
    FoundCopiesModel model;
    FoundCopies::Row hostile = RowFor("10.0.0.7", "evil\t\x1b[2J\r\nname\xe2\x80\xae");
    hostile.copy.heardOn = "eth0";
    hostile.copy.mac = MacAddress::parse("00:00:0c:00:00:07");
    hostile.copy.maker = "Cisco Systems, Inc";
    hostile.roundTrip = 12ms;
    model.update({RowFor("10.0.0.2"), hostile});
    const QString lines = model.linesOf({0, 1});
    QCOMPARE(lines.count(QLatin1Char('\n')), 2);
    // As quorvel --discover prints them: address, interface, round trip, name, MAC, maker, via.
    QCOMPARE(lines.split(QLatin1Char('\n'))[0], QStringLiteral("10.0.0.2\t-\t-\t-\t-\t-\t-"));
    const QStringList fields = lines.split(QLatin1Char('\n'))[1].split(QLatin1Char('\t'));
    QCOMPARE(fields.size(), 7);
    QCOMPARE(fields[0], QStringLiteral("10.0.0.7"));
    QCOMPARE(fields[1], QStringLiteral("eth0"));
    QCOMPARE(fields[2], QStringLiteral("12 ms"));
    QCOMPARE(fields[4], QStringLiteral("00:00:0c:00:00:07"));
    QCOMPARE(fields[5], QStringLiteral("Cisco Systems, Inc"));
    for (const QChar c : fields[3])
        QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f && c.unicode() != 0x202e, qPrintable(fields[3]));
    // The header only when asked for.
    QVERIFY(model.linesOf({0}, true).startsWith(QStringLiteral("address\tinterface\tms\tname\tmac\tmaker\tvia\tnotes\n10.0.0.2\t")));
}

void TestFoundCopiesList::controlCharactersAreDrawnApart_data()
{
    // A name with control characters, and the cell as the screen draws it: each its
    // own ASCII, which every font has, where the copied text has control pictures.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("drawn");
    QTest::newRow("escape and bell") << QByteArray("a\x1b[2J\x07" "b") << QStringLiteral("a^[[2J^Gb");
    QTest::newRow("line breaks and a tab") << QByteArray("a\r\n\tb") << QStringLiteral("a^M^J^Ib");
    QTest::newRow("NUL and DEL") << QByteArray("a\0b\x7f", 4) << QStringLiteral("a^@b^?");
    QTest::newRow("a C1 control and a line separator") << QByteArray("a\xc2\x9b\xe2\x80\xa8" "b")
                                                       << QStringLiteral("a\uFFFD\uFFFDb");
}

void TestFoundCopiesList::controlCharactersAreDrawnApart()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, drawn);
    FoundCopiesModel model;
    model.update({RowFor("10.0.0.7", name.toStdString())});
    const QModelIndex cell = model.index(0, FoundCopiesModel::Name);
    QCOMPARE(model.data(cell, Qt::DisplayRole).toString(), drawn);
    const QString copied = model.linesOf({0}).section(QLatin1Char('\t'), 3, 3); // --discover's name field
    QCOMPARE(copied, model.text(0, FoundCopiesModel::Name));
    QCOMPARE(copied.size(), QString::fromUtf8(name).size());
}

void TestFoundCopiesList::emptyItSaysWhy()
{
    // Nobody answered: what to do. A copy that cannot hear: why, whatever it lists.
    FoundCopies answering;
    QString deaf;
    FoundCopiesWindow list(answering, [&] { return deaf; }, {}, nullptr);
    list.refresh();
    QCOMPARE(list.emptyText(), QStringLiteral("No copy has answered yet. Press Broadcast to ask every copy on the network."));
    QCOMPARE(list.countText(), QStringLiteral("0 copies"));
    Answer(answering, Ip("10.77.0.12"));
    list.refresh();
    QCOMPARE(list.emptyText(), QString());
    QCOMPARE(list.countText(), QStringLiteral("1 copy"));
    deaf = QStringLiteral("This copy hears no answers.");
    list.refresh();
    QCOMPARE(list.emptyText(), deaf);
}

QTEST_MAIN(TestFoundCopiesList)
#include "tst_foundcopieslist.moc"
