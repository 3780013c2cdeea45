// Windows only (under Wine in CI): the user changes the regional settings while the
// program runs, Windows announces it to every window, and the next line's time follows.
#include "app/RegionalSettings.h"
#include "log/LogTime.h"
#include "deadlines.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <windows.h>

#include <array>

class TestLocaleChange : public QObject {
    Q_OBJECT
private slots:
    void nextLineFollowsTheNewFormat_data();
    void nextLineFollowsTheNewFormat();
};

void TestLocaleChange::nextLineFollowsTheNewFormat_data()
{
    QTest::addColumn<QString>("format");  // as the regional settings hold it
    QTest::addColumn<QString>("pattern"); // what the log's time then looks like
    QTest::newRow("dots") << "HH.mm.ss" << "^\\d\\d\\.\\d\\d\\.\\d\\d$";
    QTest::newRow("24-hour, leading zero") << "HH:mm:ss" << "^\\d\\d:\\d\\d:\\d\\d$";
    QTest::newRow("12-hour, marker first") << "tt h:mm:ss" << "^(AM|PM) \\d{1,2}:\\d\\d:\\d\\d$";
}

void TestLocaleChange::nextLineFollowsTheNewFormat()
{
    QFETCH(QString, format);
    QFETCH(QString, pattern);
    FollowRegionalSettings();
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WindowShownDeadline()));

    std::array<wchar_t, 80> was{};
    QVERIFY(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, was.data(), int(was.size())) > 0);
    LogClock clock;
    clock.timeOfDayText();
    QVERIFY(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, reinterpret_cast<const wchar_t*>(format.utf16())));
    SendMessageW(HWND(window.winId()), WM_SETTINGCHANGE, 0, LPARAM(L"intl"));
    const QString after = clock.timeOfDayText();
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, was.data());
    SendMessageW(HWND(window.winId()), WM_SETTINGCHANGE, 0, LPARAM(L"intl"));
    QVERIFY2(QRegularExpression(pattern).match(after).hasMatch(), qPrintable(after));
}

QTEST_MAIN(TestLocaleChange)
#include "tst_localechange.moc"
