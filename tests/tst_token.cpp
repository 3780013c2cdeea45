/*
 * Checks the extraction of one field from a delimited text, with fields counted from 1. The table
 * gives text, delimiter, index and expected field, and one test function runs each row through
 * ExtractToken. An index outside the fields gives an empty result, just as an empty field does, so
 * a caller cannot tell the two apart.
 */
#include "text/Token.h"

#include <QTest>

class TestToken : public QObject {
    Q_OBJECT
private slots:
    void extract_data();
    void extract();
};

void TestToken::extract_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("delimiter");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray colon(":");
    QTest::newRow("first of three") << QByteArray("a:b:c") << colon << 1 << QByteArray("a");
    QTest::newRow("second of three") << QByteArray("a:b:c") << colon << 2 << QByteArray("b");
    QTest::newRow("last of three") << QByteArray("a:b:c") << colon << 3 << QByteArray("c");
    QTest::newRow("past the last") << QByteArray("a:b:c") << colon << 4 << QByteArray();
    // Text without the delimiter is field 1 as a whole, which is why "hello ipplz" can stand as a
    // name in a request.
    QTest::newRow("no delimiter is one field") << QByteArray("abc") << colon << 1 << QByteArray("abc");
    QTest::newRow("no delimiter, second") << QByteArray("abc") << colon << 2 << QByteArray();
    QTest::newRow("leading empty field") << QByteArray(":b") << colon << 1 << QByteArray();
    QTest::newRow("after leading delimiter") << QByteArray(":b") << colon << 2 << QByteArray("b");
    // "a:" has two fields, the second empty; index 3 in the next row is past the end.
    QTest::newRow("trailing delimiter, empty field") << QByteArray("a:") << colon << 2 << QByteArray();
    QTest::newRow("trailing delimiter, past it") << QByteArray("a:") << colon << 3 << QByteArray();
    QTest::newRow("empty middle field") << QByteArray("a::c") << colon << 2 << QByteArray();
    QTest::newRow("after empty middle") << QByteArray("a::c") << colon << 3 << QByteArray("c");
    QTest::newRow("empty text") << QByteArray() << colon << 1 << QByteArray();
    QTest::newRow("empty text, later index") << QByteArray() << colon << 3 << QByteArray();
    QTest::newRow("index 0") << QByteArray("a:b") << colon << 0 << QByteArray();
    QTest::newRow("negative index") << QByteArray("a:b") << colon << -1 << QByteArray();
    // The two extremes catch index arithmetic that overflows, such as subtracting 1 from the
    // lowest value.
    QTest::newRow("lowest index") << QByteArray("a:b") << colon << int(INT32_MIN) << QByteArray();
    QTest::newRow("highest index") << QByteArray("a:b") << colon << int(INT32_MAX) << QByteArray();
    QTest::newRow("request") << QByteArray("192.168.1.20:ipplz") << colon << 1 << QByteArray("192.168.1.20");
    QTest::newRow("case-sensitive delimiter") << QByteArray("aXbxc") << QByteArray("x") << 2 << QByteArray("c");
    // The length is given because a QByteArray made from a plain literal would end at the zero
    // byte.
    QTest::newRow("zero byte inside") << QByteArray("a\0b:c", 5) << colon << 1 << QByteArray("a\0b", 3);
    QTest::newRow("long delimiter separates as a whole") << QByteArray("a::b::c") << QByteArray("::") << 2 << QByteArray("b");
    // Matching goes from the left without overlap: the first two colons are the delimiter, and the
    // third stays with the b.
    QTest::newRow("long delimiter, overlapping run") << QByteArray("a:::b") << QByteArray("::") << 2 << QByteArray(":b");
    QTest::newRow("long delimiter, trailing") << QByteArray("a::") << QByteArray("::") << 2 << QByteArray();
    QTest::newRow("long delimiter, partial match only") << QByteArray("a:b") << QByteArray("::") << 1 << QByteArray("a:b");
    // An empty delimiter could be found at every position; here it splits nothing, so the whole
    // text is field 1.
    QTest::newRow("empty delimiter never matches") << QByteArray("a:b") << QByteArray() << 1 << QByteArray("a:b");
    QTest::newRow("empty delimiter, second") << QByteArray("a:b") << QByteArray() << 2 << QByteArray();
}

void TestToken::extract()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, delimiter);
    QFETCH(int, index);
    QFETCH(QByteArray, expected);

    // The views carry explicit sizes, so zero bytes count as text, and they borrow from byte
    // arrays that outlive the call.
    const std::string field = ExtractToken(std::string_view(text.constData(), std::size_t(text.size())),
                                           std::string_view(delimiter.constData(), std::size_t(delimiter.size())),
                                           index);
    QCOMPARE(QByteArray::fromStdString(field), expected);
}

QTEST_APPLESS_MAIN(TestToken)
#include "tst_token.moc"
