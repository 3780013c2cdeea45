// What a running copy takes from a terminal: one short request, nothing else; and what
// a terminal takes from a running copy's records: what a datagram could say, no more.
#include "channel/ChannelProtocol.h"
#include "interfaces.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

using namespace std::chrono_literals;

std::vector<InterfaceAddress> Here()
{
    return {
        Loopback(),
        Segment("10.77.0.11", "255.255.255.0", 2, "eth0"),
    };
}

FoundCopy Answered(const char* address, std::chrono::milliseconds after)
{
    FoundCopy copy;
    copy.address = Ip(address);
    copy.named = address;
    copy.after = after;
    copy.via.broadcast = true;
    return copy;
}

// The JSON of a "found " line, as a running copy sends it.
QJsonObject RecordOf(const FoundCopy& copy)
{
    const QByteArray line = channel::FoundLine(copy);
    // A line framed wrongly gives an empty object, which then fails the comparison of keys in
    // whatACopyNamedCrossesByteForByte.
    if (!line.startsWith("found ") || !line.endsWith('\n'))
        return {};
    // Drops the six bytes of "found "; the newline left at the end is whitespace to the JSON
    // parser.
    return QJsonDocument::fromJson(line.sliced(6)).object();
}

// Turns a record, possibly altered by the test, back into bytes and parses it as the terminal
// would. `longest` is the wait that was asked for: an answer's time may equal it but not pass it.
std::optional<FoundCopy> Parsed(const QJsonObject& record, std::chrono::milliseconds longest)
{
    return channel::ParseFoundRecord(QJsonDocument(record).toJson(QJsonDocument::Compact), longest, Here());
}

} // namespace

class TestChannelProtocol : public QObject {
    Q_OBJECT
private slots:
    void request_data();
    void request();
    void replies_data();
    void replies();
    void versionsSayWhatToDo();
    void recordsFromAChannelAreChecked_data();
    void recordsFromAChannelAreChecked();
    void whatIsNoRecordIsRefused_data();
    void whatIsNoRecordIsRefused();
    void whatACopyNamedCrossesByteForByte_data();
    void whatACopyNamedCrossesByteForByte();
    void aCopyFoundByItsRecordCrosses();
};

void TestChannelProtocol::request_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("wait");    // ms; -1 for no request
    QTest::addColumn<int>("version"); // of the grammar it was written in
    QTest::addColumn<int>("asked");   // addresses to ask alone

    QTest::newRow("as the command writes it") << channel::DiscoverRequest(std::chrono::milliseconds(2000)).chopped(1)
                                              << 2000 << channel::Version << 0;
    QTest::newRow("shortest") << QByteArray("discover 100 v2") << 100 << 2 << 0;
    QTest::newRow("longest") << QByteArray("discover 60000 v2") << 60000 << 2 << 0;
    QTest::newRow("version 1's, without one") << QByteArray("discover 500") << 500 << 1 << 0;
    QTest::newRow("a later version") << QByteArray("discover 500 v3") << 500 << 3 << 0;
    QTest::newRow("the highest version written") << QByteArray("discover 500 v999") << 500 << 999 << 0;
    QTest::newRow("version 0") << QByteArray("discover 500 v0") << -1 << 0 << 0;
    QTest::newRow("a version too long") << QByteArray("discover 500 v1000") << -1 << 0 << 0;
    QTest::newRow("no version number") << QByteArray("discover 500 v") << -1 << 0 << 0;
    QTest::newRow("a version with a sign") << QByteArray("discover 500 v-2") << -1 << 0 << 0;
    QTest::newRow("two spaces") << QByteArray("discover 500  v2") << -1 << 0 << 0;
    QTest::newRow("too short") << QByteArray("discover 99 v2") << -1 << 0 << 0;
    QTest::newRow("too long") << QByteArray("discover 60001 v2") << -1 << 0 << 0;
    QTest::newRow("far too long") << QByteArray("discover 99999999999999999999") << -1 << 0 << 0;
    QTest::newRow("negative") << QByteArray("discover -500") << -1 << 0 << 0;
    QTest::newRow("signed") << QByteArray("discover +500") << -1 << 0 << 0;
    QTest::newRow("fraction") << QByteArray("discover 500.5") << -1 << 0 << 0;
    QTest::newRow("no number") << QByteArray("discover ") << -1 << 0 << 0;
    QTest::newRow("trailing text") << QByteArray("discover 500 now") << -1 << 0 << 0;
    QTest::newRow("other verb") << QByteArray("press 500") << -1 << 0 << 0;
    QTest::newRow("capitals") << QByteArray("DISCOVER 500") << -1 << 0 << 0;
    QTest::newRow("empty") << QByteArray() << -1 << 0 << 0;
    QTest::newRow("asking, as the command writes it")
        << channel::DiscoverRequest(std::chrono::milliseconds(2000), {*Subnet::parse("10.78.0.0/24"), *Subnet::parse("10.79.0.5")}).chopped(1)
        << 2000 << channel::Version << 255;
    QTest::newRow("asking the most") << QByteArray("discover 500 v3 ask 10.78.0.0/22") << 500 << 3 << 1022;
    QTest::newRow("an address asked twice, once") << QByteArray("discover 500 v3 ask 10.78.0.5,10.78.0.5/32") << 500 << 3 << 1;
    QTest::newRow("asking too many") << QByteArray("discover 500 v3 ask 10.78.0.0/21") << -1 << 0 << 0;
    QTest::newRow("asking too many in all") << QByteArray("discover 500 v3 ask 10.78.0.0/22,10.79.0.1,10.79.0.2,10.79.0.3") << -1 << 0 << 0;
    QTest::newRow("asking a name") << QByteArray("discover 500 v3 ask host3") << -1 << 0 << 0;
    QTest::newRow("asking nothing") << QByteArray("discover 500 v3 ask ") << -1 << 0 << 0;
    QTest::newRow("asking in version 2") << QByteArray("discover 500 v2 ask 10.78.0.5") << -1 << 0 << 0;
    QTest::newRow("binary") << QByteArray("discover \0\xff", 11) << -1 << 0 << 0;
}

void TestChannelProtocol::request()
{
    QFETCH(QByteArray, line);
    QFETCH(int, wait);
    QFETCH(int, version);
    QFETCH(int, asked);
    const auto parsed = channel::ParseDiscoverRequest(line);
    QCOMPARE(parsed.has_value(), wait >= 0);
    if (parsed) {
        QCOMPARE(parsed->wait.count(), wait);
        QCOMPARE(parsed->version, version);
        QCOMPARE(int(channel::AskedAddresses(parsed->ask).size()), asked);
    }
}

void TestChannelProtocol::replies_data()
{
    // A line of a reply, and what a terminal reads in it.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("retryMs");
    QTest::addColumn<QByteArray>("text");
    using Kind = channel::Reply::Kind;
    QTest::newRow("end, as a copy writes it") << channel::EndLine().chopped(1) << int(Kind::End) << 0 << QByteArray();
    QTest::newRow("busy, as a copy writes it") << channel::BusyLine(std::chrono::milliseconds(1000)).chopped(1)
                                               << int(Kind::Busy) << 1000 << QByteArray();
    QTest::newRow("busy too long") << QByteArray("busy 99999999") << int(Kind::Busy) << 1 << QByteArray();
    QTest::newRow("busy at once") << QByteArray("busy 0") << int(Kind::Busy) << 1 << QByteArray();
    QTest::newRow("busy, no number") << QByteArray("busy soon") << int(Kind::Busy) << 1 << QByteArray();
    QTest::newRow("error, as a copy writes it") << channel::ErrorLine("it\nbroke").chopped(1) << int(Kind::Error) << 0
                                                << QByteArray("it broke");
    QTest::newRow("end with more") << QByteArray("end now") << int(Kind::Unknown) << 0 << QByteArray();
    QTest::newRow("a verb of later versions") << QByteArray("hello 3") << int(Kind::Unknown) << 0 << QByteArray();
    QTest::newRow("empty") << QByteArray() << int(Kind::Unknown) << 0 << QByteArray();
}

void TestChannelProtocol::replies()
{
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(int, retryMs);
    QFETCH(QByteArray, text);
    const channel::Reply reply = channel::ParseReplyLine(line, std::chrono::milliseconds(2000), {});
    QCOMPARE(int(reply.kind), kind);
    QCOMPARE(reply.retryIn.count(), retryMs);
    QCOMPARE(reply.text, text);
}

void TestChannelProtocol::versionsSayWhatToDo()
{
    // Each side of a different version says so, and what to do.
    QVERIFY(channel::OtherVersionText(1).endsWith("use the quorvel command that came with the running copy"));
    QVERIFY(channel::OtherVersionText(channel::Version + 1).endsWith("restart the running copy, which is older than "
                                                                     "the terminal"));
    // What version 1 said to anything it could not read, this version's request included.
    QVERIFY(channel::FromVersionOne("not a request: discover MS expected"));
    QVERIFY(!channel::FromVersionOne(channel::NotARequest));
}

void TestChannelProtocol::recordsFromAChannelAreChecked_data()
{
    // A record as a channel sends it, one member changed; what is taken, and as what.
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("heardOn");
    QTest::addColumn<bool>("own");

    QTest::newRow("as written") << "ms" << QJsonValue(12) << true << "eth0" << false;
    QTest::newRow("the longest time") << "ms" << QJsonValue(2000) << true << "eth0" << false;
    QTest::newRow("a time past the wait") << "ms" << QJsonValue(2001) << false << "" << false;
    QTest::newRow("a negative time") << "ms" << QJsonValue(-12345) << false << "" << false;
    QTest::newRow("a time in fractions") << "ms" << QJsonValue(1.5) << false << "" << false;
    QTest::newRow("a time as text") << "ms" << QJsonValue("12") << false << "" << false;
    QTest::newRow("no time") << "ms" << QJsonValue(QJsonValue::Undefined) << false << "" << false;
    QTest::newRow("from 0.0.0.0") << "address" << QJsonValue("0.0.0.0") << false << "" << false;
    QTest::newRow("from a broadcast address") << "address" << QJsonValue("10.77.0.255") << false << "" << false;
    QTest::newRow("from no address") << "address" << QJsonValue("host2") << false << "" << false;
    QTest::newRow("a name at the limit") << "named" << QJsonValue(QString(64, 'n')) << true << "eth0" << false;
    QTest::newRow("a name too long") << "named" << QJsonValue(QString(65, 'n')) << false << "" << false;
    QTest::newRow("a name beyond Latin-1") << "named" << QJsonValue(QStringLiteral("10.77.0.12\u202e")) << false << "" << false;
    // What this host sees for itself is never taken from the record.
    QTest::newRow("an interface of its own") << "interface" << QJsonValue(QStringLiteral("eth0\u202e\x1b]0;x\x07")) << true << "eth0" << false;
    QTest::newRow("this machine, it says") << "own" << QJsonValue(true) << true << "eth0" << false;
    QTest::newRow("this machine indeed") << "address" << QJsonValue("10.77.0.11") << true << "eth0" << true;
    QTest::newRow("found two ways") << "via" << QJsonValue("broadcast,dns-sd") << true << "eth0" << false;
    QTest::newRow("found a way no version knows") << "via" << QJsonValue("carrier pigeon") << false << "" << false;
    QTest::newRow("found one way twice") << "via" << QJsonValue("broadcast,broadcast") << false << "" << false;
    QTest::newRow("found no way") << "via" << QJsonValue("") << false << "" << false;
    QTest::newRow("no way said") << "via" << QJsonValue(QJsonValue::Undefined) << false << "" << false;
    QTest::newRow("a time, though it never answered") << "via" << QJsonValue("dns-sd") << false << "" << false;
    QTest::newRow("no time, though it answered") << "ms" << QJsonValue(QJsonValue::Null) << false << "" << false;
    QTest::newRow("an announced name at the limit") << "announced" << QJsonValue(QString(63, 'a')) << true << "eth0" << false;
    QTest::newRow("an announced name too long") << "announced" << QJsonValue(QString(64, 'a')) << false << "" << false;
    QTest::newRow("an announced name of another kind") << "announced" << QJsonValue(7) << false << "" << false;
}

void TestChannelProtocol::recordsFromAChannelAreChecked()
{
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    QFETCH(bool, taken);
    QFETCH(QString, heardOn);
    QFETCH(bool, own);
    // Starts from a record that is taken as it stands, so a refusal comes from the one member
    // changed below.
    QJsonObject record = RecordOf(Answered("10.77.0.12", 12ms));
    if (value.isUndefined())
        record.remove(member);
    else
        record.insert(member, value);
    const std::optional<FoundCopy> copy = Parsed(record, 2000ms);
    QCOMPARE(copy.has_value(), taken);
    if (!copy)
        return;
    QCOMPARE(QString::fromStdString(copy->heardOn), heardOn);
    QCOMPARE(copy->own, own);
}

void TestChannelProtocol::whatIsNoRecordIsRefused_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no JSON") << QByteArray("10.77.0.12 12 10.77.0.12");
    QTest::newRow("cut short") << QByteArray(R"({"address":"10.77.0.12","ms":12,"named":"10.)");
    // The object inside would be taken on its own; only the array around it is wrong. Likewise in
    // the next row it is the second object that spoils the first.
    QTest::newRow("an array") << QByteArray(R"([{"address":"10.77.0.12","ms":12,"named":"10.77.0.12"}])");
    QTest::newRow("two objects") << QByteArray(R"({"address":"10.77.0.12","ms":12,"named":"a"}{"x":1})");
}

void TestChannelProtocol::whatIsNoRecordIsRefused()
{
    QFETCH(QByteArray, record);
    // The wait of 2000 ms is well above the 12 ms in the rows, so time is not what refuses them.
    QVERIFY(!channel::ParseFoundRecord(record, 2000ms, Here()));
}

void TestChannelProtocol::whatACopyNamedCrossesByteForByte_data()
{
    QTest::addColumn<QByteArray>("named");
    QTest::newRow("an address") << QByteArray("10.77.0.12");
    // An empty name is still sent: the check of keys below wants "named" present in this row too.
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("quotes, escapes, controls") << QByteArray("\"q\\\" \x1b[31mred\x07\t\r\n");
    QByteArray high;
    // Bytes 0x80 to 0xbf, 64 in all. None is valid UTF-8 by itself, so decoding the name as UTF-8
    // would lose them, and the limit of 64 must count the name's own bytes.
    for (int b = 0x80; b < 0x80 + 64; ++b)
        high += char(b);
    QTest::newRow("bytes above 0x7f, at the limit") << high;
}

void TestChannelProtocol::whatACopyNamedCrossesByteForByte()
{
    QFETCH(QByteArray, named);
    FoundCopy sent = Answered("10.77.0.12", 12ms);
    sent.named = named.toStdString();
    // What this host tells of a copy stays here.
    sent.name = "pi.lan";
    sent.mac = MacAddress::parse("00:00:0c:12:34:56");
    sent.maker = "Cisco Systems, Inc";
    const QJsonObject record = RecordOf(sent);
    QCOMPARE(record.keys(), (QStringList{"address", "announced", "ms", "named", "via"}));
    const std::optional<FoundCopy> taken = Parsed(record, 2000ms);
    QVERIFY(taken);
    QCOMPARE(QByteArray::fromStdString(taken->named), named);
    QCOMPARE(taken->address, sent.address);
    QCOMPARE(taken->after, sent.after);
    QCOMPARE(taken->heardOn, std::string("eth0"));
    QVERIFY(taken->name.empty() && !taken->mac && taken->maker.empty());
}

void TestChannelProtocol::aCopyFoundByItsRecordCrosses()
{
    // Found by its DNS-SD record alone, past a router: no time, no answer, its name.
    FoundCopy sent;
    sent.address = Ip("10.78.0.11");
    sent.named = "10.78.0.11";
    sent.via.dnsSd = true;
    sent.announced = "Quorvel on h\xc3\xb6st\x1b]0;x\x07";
    const std::optional<FoundCopy> taken = Parsed(RecordOf(sent), 2000ms);
    QVERIFY(taken);
    QCOMPARE(taken->via, sent.via);
    QVERIFY(!taken->answered());
    QCOMPARE(taken->announced, sent.announced);
    QCOMPARE(taken->heardOn, std::string());
}

QTEST_GUILESS_MAIN(TestChannelProtocol)
#include "tst_channelprotocol.moc"
