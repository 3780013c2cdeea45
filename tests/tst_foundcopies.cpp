// Who answered a look round, and how a terminal is told: one entry per source, bounded
// whatever arrives; one line per copy and valid JSON whatever bytes a peer sent.
#include "found/DiscoverReport.h"
#include "session/FoundCopies.h"
#include "interfaces.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace {

using namespace std::chrono_literals;

HostAddresses Host()
{
    HostAddresses host;
    host.interfaces = {
        Loopback(),
        Segment("10.77.0.11", "255.255.255.0", 2, "eth0"),
        Segment("10.78.0.11", "255.255.0.0", 3, "Wi-Fi 2"),
        Segment("10.78.5.11", "255.255.255.0", 4, "eth1"),
    };
    return host;
}

// A look round's store: one press, at Pressed, for as long as the round lasts.
const FoundCopies::Clock::time_point Pressed = FoundCopies::Clock::now();
struct LookRoundCopies : FoundCopies {
    LookRoundCopies() : FoundCopies(Pressed, Clock::duration::max()) {}
};
// An answer `after` the press.
void Heard(FoundCopies& copies, std::string_view answer, Ipv4 source, std::chrono::milliseconds after,
           const HostAddresses& host)
{
    copies.heard(answer, source, host, Pressed + after);
}

FoundCopy Answered(const char* address, bool own, std::chrono::milliseconds after)
{
    FoundCopy copy;
    copy.address = Ip(address);
    copy.named = address;
    copy.heardOn = "eth0";
    copy.after = after;
    copy.own = own;
    copy.via.broadcast = true;
    return copy;
}

// A copy known by its DNS-SD record alone.
FoundCopy Announced(const char* address, bool own)
{
    FoundCopy copy = Answered(address, own, 0ms);
    copy.via = FoundVia{.dnsSd = true};
    return copy;
}

// A view, not a copy: the byte array has to live as long as the view is used. A temporary passed
// within one call expression does, since it lasts to the end of that expression.
std::string_view Bytes(const QByteArray& b) { return {b.constData(), std::size_t(b.size())}; }

// What peers may send: every byte, quotes, escapes, terminal controls, far too much.
QByteArray Hostile(int kind)
{
    switch (kind) {
    case 0: return QByteArray("\"quoted\\\" \x1b[31mred\x07\t\r\n") + ":myip";
    case 1: {
        QByteArray all;
        // Zero is left out, and the colon is replaced by a semicolon so that the only colon is the
        // one in front of "myip".
        for (int b = 1; b < 256; ++b)
            all += char(b == ':' ? ';' : b);
        return all + ":myip";
    }
    // 8187 line breaks and the five characters of ":myip" make 8192 bytes.
    default: return QByteArray(8192 - 5, '\n') + ":myip";
    }
}

} // namespace

class TestFoundCopies : public QObject {
    Q_OBJECT
private slots:
    void heard_data();
    void heard();
    void firstAnswerOfASourceCounts();
    void boundedWhateverArrives();
    void reportsHoldWhateverPeersSent();
    void noPeerCharacterSplitsOrDrivesALine_data();
    void noPeerCharacterSplitsOrDrivesALine();
    void statusCountsOtherMachinesOnly_data();
    void statusCountsOtherMachinesOnly();
    void nobodyAnsweredSaysWhereAndHowLong_data();
    void nobodyAnsweredSaysWhereAndHowLong();
};

// The payload is what the peer claims, the source is where the datagram came from. In rows that
// are not counted, the last three columns are fillers that heard() never compares.
void TestFoundCopies::heard_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<QByteArray>("named");
    QTest::addColumn<QString>("heardOn");
    QTest::addColumn<bool>("own");

    QTest::newRow("peer on a segment") << QByteArray("10.77.0.12:myip") << "10.77.0.12" << true << QByteArray("10.77.0.12") << "eth0" << false;
    QTest::newRow("this machine on a segment") << QByteArray("10.77.0.11:myip") << "10.77.0.11" << true << QByteArray("10.77.0.11") << "eth0" << true;
    QTest::newRow("this machine on loopback") << QByteArray("127.0.0.1:myip") << "127.0.0.1" << true << QByteArray("127.0.0.1") << "lo" << true;
    QTest::newRow("the most specific subnet") << QByteArray("10.78.5.40:myip") << "10.78.5.40" << true << QByteArray("10.78.5.40") << "eth1" << false;
    QTest::newRow("the wider subnet") << QByteArray("10.78.9.40:myip") << "10.78.9.40" << true << QByteArray("10.78.9.40") << "Wi-Fi 2" << false;
    // No segment covers the source, yet the copy counts; only its segment stays empty.
    QTest::newRow("off every segment") << QByteArray("192.0.2.7:myip") << "192.0.2.7" << true << QByteArray("192.0.2.7") << "" << false;
    // The address and the segment follow the source; the differing claim is merely kept as the
    // name.
    QTest::newRow("naming another address") << QByteArray("10.77.0.99:myip") << "10.77.0.12" << true << QByteArray("10.77.0.99") << "eth0" << false;
    QTest::newRow("naming nothing") << QByteArray(":myip") << "10.77.0.12" << true << QByteArray() << "eth0" << false;
    // 200 characters come in and 64 are kept.
    QTest::newRow("naming far too much, cut") << QByteArray(200, 'n') + ":myip" << "10.77.0.12" << true << QByteArray(64, 'n') << "eth0" << false;
    // Sources no copy sends from.
    QTest::newRow("from 0.0.0.0") << QByteArray("10.77.0.12:myip") << "0.0.0.0" << false << QByteArray() << "" << false;
    QTest::newRow("from 0.x") << QByteArray("10.77.0.12:myip") << "0.1.2.3" << false << QByteArray() << "" << false;
    QTest::newRow("from a segment's broadcast address") << QByteArray("10.77.0.12:myip") << "10.77.0.255" << false << QByteArray() << "" << false;
    QTest::newRow("from a wider subnet's broadcast address") << QByteArray("10.78.0.12:myip") << "10.78.255.255" << false << QByteArray() << "" << false;
    QTest::newRow("from the limited broadcast") << QByteArray("10.77.0.12:myip") << "255.255.255.255" << false << QByteArray() << "" << false;
    QTest::newRow("from a multicast address") << QByteArray("10.77.0.12:myip") << "224.0.0.251" << false << QByteArray() << "" << false;
    QTest::newRow("from 240/4") << QByteArray("10.77.0.12:myip") << "240.0.0.1" << false << QByteArray() << "" << false;
    QTest::newRow("from .255 of a wider subnet") << QByteArray("10.78.9.255:myip") << "10.78.9.255" << true << QByteArray("10.78.9.255") << "Wi-Fi 2" << false;
}

void TestFoundCopies::heard()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, source);
    QFETCH(bool, counted);
    QFETCH(QByteArray, named);
    QFETCH(QString, heardOn);
    QFETCH(bool, own);

    LookRoundCopies copies;
    Heard(copies, Bytes(payload), Ip(qPrintable(source)), 7ms, Host());
    const std::vector<FoundCopy> list = copies.answersToThePress();
    QCOMPARE(list.size(), counted ? 1u : 0u);
    if (!counted)
        return;
    QCOMPARE(QString::fromStdString(list[0].address.toString()), source);
    QCOMPARE(QByteArray::fromStdString(list[0].named), named);
    QCOMPARE(QString::fromStdString(list[0].heardOn), heardOn);
    QCOMPARE(list[0].own, own);
    QCOMPARE(list[0].after, 7ms);
}

void TestFoundCopies::firstAnswerOfASourceCounts()
{
    // A copy that hears several requests (one per segment of a multi-homed asker)
    // answers each: it is still one copy, as fast as its first answer. The list is in
    // the order first heard, quickest first, whatever the addresses.
    LookRoundCopies copies;
    Heard(copies, "10.77.0.13:myip", Ip("10.77.0.13"), 2ms, Host());
    Heard(copies, "10.77.0.12:myip", Ip("10.77.0.12"), 3ms, Host());
    Heard(copies, "10.78.0.12:myip", Ip("10.77.0.12"), 9ms, Host());
    const std::vector<FoundCopy> list = copies.answersToThePress();
    QCOMPARE(list.size(), 2u);
    QCOMPARE(list[0].address, Ip("10.77.0.13"));
    QCOMPARE(list[1].address, Ip("10.77.0.12"));
    QCOMPARE(list[1].after, 3ms);
    QCOMPARE(list[1].named, std::string("10.77.0.12"));
}

void TestFoundCopies::boundedWhateverArrives()
{
    // A flood of answers from made-up sources fills the list and no more.
    LookRoundCopies copies;
    const HostAddresses host = Host();
    for (std::uint32_t i = 0; i < FoundCopies::MaxCopies + 500; ++i)
        Heard(copies, Hostile(2).toStdString(), Ipv4{0x0A000000u + i}, 1ms, host);
    QCOMPARE(copies.answersToThePress().size(), FoundCopies::MaxCopies);
}

void TestFoundCopies::reportsHoldWhateverPeersSent()
{
    LookRoundCopies copies;
    const HostAddresses host = Host();
    Heard(copies, "10.77.0.11:myip", Ip("10.77.0.11"), 0ms, host);
    for (int kind = 0; kind < 3; ++kind)
        Heard(copies, Bytes(Hostile(kind)), Ip(qPrintable(QStringLiteral("10.77.0.%1").arg(20 + kind))), 5ms, host);
    std::vector<FoundCopy> found = copies.answersToThePress();
    QCOMPARE(found.size(), 4u);
    // Names come from whoever answers the look-ups: as hostile as the answers.
    for (std::size_t i = 1; i < 4; ++i) {
        found[i].name = Hostile(int(i - 1)).toStdString();
        found[i].mac = MacAddress::parse("00:00:0c:12:34:56");
        found[i].maker = "Ma\xcc\x88ker \xe2\x80\xae\x1b[2J\tInc";
        // And a DNS-SD record names itself as it likes.
        found[i].via.dnsSd = true;
        found[i].announced = "Quorvel \xe2\x80\xae\x1b]0;owned\x07\n\ton x";
    }

    // JSON: parses, one object per copy, each name as it came (cut), byte for byte.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(JsonReport(found)), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray array = document.array();
    QCOMPARE(array.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject object = array[i].toObject();
        const FoundCopy& copy = found[std::size_t(i)];
        QCOMPARE(object.value("address").toString().toStdString(), copy.address.toString());
        QCOMPARE(object.value("named").toString().toLatin1().toStdString(), copy.named);
        QCOMPARE(object.value("own").toBool(), i == 0);
        if (i == 0) {
            for (const char* unknown : {"name", "mac", "maker"})
                QVERIFY2(object.value(unknown).isNull(), unknown);
        } else {
            QCOMPARE(object.value("name").toString(), QString::fromUtf8(copy.name));
            QCOMPARE(object.value("mac").toString(), QStringLiteral("00:00:0c:12:34:56"));
            QCOMPARE(object.value("maker").toString(), QString::fromUtf8(copy.maker));
        }
    }

    // Plain: one line per copy, the address first and the details in their columns
    // ("-" where unknown), no control character a terminal acts on.
    const QByteArray plain = QByteArray::fromStdString(PlainReport(found));
    const QList<QByteArray> lines = plain.chopped(1).split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QByteArray("10.77.0.11\teth0\t0 ms\t-\t-\t-\tbroadcast\tthis machine"));
    for (int i = 1; i < 4; ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        QCOMPARE(fields.size(), 9);
        QCOMPARE(fields[0], QByteArray::fromStdString(found[std::size_t(i)].address.toString()));
        QCOMPARE(fields[4], QByteArray("00:00:0c:12:34:56"));
        QVERIFY2(fields[5].startsWith("Ma\xcc\x88ker "), fields[5].constData());
        QCOMPARE(fields[6], QByteArray("broadcast,dns-sd"));
        QVERIFY2(fields[7].startsWith("names \""), fields[7].left(40).constData());
        QVERIFY2(fields[8].startsWith("announced \"Quorvel "), fields[8].left(40).constData());
        for (const QByteArray& field : fields) {
            QVERIFY2(!field.contains("\xe2\x80\xae"), "a mark that reorders text reached the terminal");
            for (const char c : field)
                QVERIFY2(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, qPrintable(QString::number(c)));
        }
    }
}

void TestFoundCopies::noPeerCharacterSplitsOrDrivesALine_data()
{
    // One character a name server or a peer put in a name, and the JSON escape it must
    // become (C0 controls are QJsonDocument's own).
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("escape");
    QTest::newRow("line separator") << QString(QChar(0x2028)) << QStringLiteral("\\u2028");
    QTest::newRow("paragraph separator") << QString(QChar(0x2029)) << QStringLiteral("\\u2029");
    QTest::newRow("next line, C1") << QString(QChar(0x85)) << QStringLiteral("\\u0085");
    QTest::newRow("CSI, C1") << QString(QChar(0x9B)) << QStringLiteral("\\u009b");
    QTest::newRow("DEL") << QString(QChar(0x7F)) << QStringLiteral("\\u007f");
    QTest::newRow("right-to-left override") << QString(QChar(0x202E)) << QStringLiteral("\\u202e");
    QTest::newRow("right-to-left isolate") << QString(QChar(0x2067)) << QStringLiteral("\\u2067");
    QTest::newRow("right-to-left mark") << QString(QChar(0x200F)) << QStringLiteral("\\u200f");
}

void TestFoundCopies::noPeerCharacterSplitsOrDrivesALine()
{
    QFETCH(QString, character);
    QFETCH(QString, escape);
    FoundCopy copy = Answered("10.77.0.12", false, 1ms);
    const QString name = QStringLiteral("evil") + character + QStringLiteral("name.lan");
    copy.name = name.toStdString();
    copy.maker = (QStringLiteral("Maker") + character).toStdString();
    copy.named = (QStringLiteral("10.77.0.12") + character).toStdString();
    const std::vector<FoundCopy> found{copy};
    // What anything that splits lines the Unicode way (or a terminal) would act on.
    const auto acted = [&](const QString& text) {
        return text.contains(character) || text.split(QRegularExpression(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}\\x{85}]")),
                                                      Qt::SkipEmptyParts).size() != 1;
    };

    const QString plain = QString::fromStdString(PlainReport(found));
    const QString watched = QString::fromStdString(WatchLine("appeared", copy, false));
    QVERIFY2(!acted(plain), qPrintable(plain.toUtf8().toPercentEncoding()));
    QVERIFY2(!acted(watched), qPrintable(watched.toUtf8().toPercentEncoding()));

    // JSON keeps the value, written as an escape.
    for (const std::string& json : {JsonReport(found), WatchLine("appeared", copy, true)}) {
        const QString text = QString::fromStdString(json);
        QVERIFY2(!text.contains(character), qPrintable(text.toUtf8().toPercentEncoding()));
        QVERIFY2(text.contains(escape), qPrintable(text));
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json));
        const QJsonObject object = document.isArray() ? document.array().first().toObject() : document.object();
        QCOMPARE(object.value("name").toString(), name);
    }
}

void TestFoundCopies::statusCountsOtherMachinesOnly_data()
{
    QTest::addColumn<QList<bool>>("own");
    QTest::addColumn<bool>("recordsAlone"); // found by their DNS-SD records, no answer
    QTest::addColumn<int>("status");
    QTest::newRow("nobody") << QList<bool>{} << false << 1;
    QTest::newRow("this machine alone") << QList<bool>{true, true} << false << 1;
    QTest::newRow("another machine") << QList<bool>{false} << false << 0;
    QTest::newRow("both") << QList<bool>{true, false} << false << 0;
    QTest::newRow("another machine's record alone") << QList<bool>{false} << true << 1;
}

void TestFoundCopies::statusCountsOtherMachinesOnly()
{
    QFETCH(QList<bool>, own);
    QFETCH(bool, recordsAlone);
    QFETCH(int, status);
    std::vector<FoundCopy> copies;
    for (bool o : own)
        copies.push_back(recordsAlone ? Announced("10.77.0.12", o) : Answered("10.77.0.12", o, 1ms));
    QCOMPARE(DiscoverStatus(copies), status);
}

void TestFoundCopies::nobodyAnsweredSaysWhereAndHowLong_data()
{
    QTest::addColumn<QList<bool>>("own");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QString>("said");
    // Host(): eth0, "Wi-Fi 2" and eth1 carry broadcasts; lo does not.
    QTest::newRow("nobody") << QList<bool>{} << 2000
                            << "no copy answered within 2 s on eth0, Wi-Fi 2 and eth1";
    QTest::newRow("this machine alone") << QList<bool>{true} << 500
                                        << "no other copy answered within 0.5 s on eth0, Wi-Fi 2 and eth1";
    QTest::newRow("three decimals") << QList<bool>{} << 1250 << "no copy answered within 1.25 s on eth0, Wi-Fi 2 and eth1";
    QTest::newRow("another machine answered") << QList<bool>{false} << 2000 << "";
}

void TestFoundCopies::nobodyAnsweredSaysWhereAndHowLong()
{
    QFETCH(QList<bool>, own);
    QFETCH(int, waitMs);
    QFETCH(QString, said);
    std::vector<FoundCopy> copies;
    for (bool o : own)
        copies.push_back(Answered("10.77.0.12", o, 1ms));
    QCOMPARE(QString::fromStdString(NobodyAnswered(copies, std::chrono::milliseconds(waitMs), Host().interfaces)), said);
    // One interface alone, and none at all.
    QCOMPARE(NobodyAnswered({}, 2s, {Host().interfaces[1]}), std::string("no copy answered within 2 s on eth0"));
    QCOMPARE(NobodyAnswered({}, 2s, {Host().interfaces[0]}), std::string("no copy answered within 2 s"));
    // Records are no answers: this machine's and another's alike.
    QCOMPARE(NobodyAnswered({Announced("10.77.0.11", true), Announced("10.77.0.12", false)}, 2s, {Host().interfaces[1]}),
             std::string("no copy answered within 2 s on eth0"));
}

// Creates a QCoreApplication only, so this test runs without a display.
QTEST_GUILESS_MAIN(TestFoundCopies)
#include "tst_foundcopies.moc"
