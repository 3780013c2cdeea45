#pragma once

#include <QLocale>
#include <QString>

#include <atomic>
#include <ctime>
#include <memory>

// How the user's locale writes a time of day, read once: hour style, separator and the
// place of the morning/afternoon marker. The locale's own long format is not used as it
// stands because it carries a time zone and, for some locales, unit words.
struct TimeFormat {
    bool twelveHour = false;
    bool paddedHour = true;
    bool markerFirst = false;
    QString separator = QStringLiteral(":");
    QString am = QStringLiteral("am");
    QString pm = QStringLiteral("pm");

    // From a locale's format of `type`. The short one carries the same hour style,
    // separator and marker as the long one, without the zones and unit words that the
    // long formats of some locales hold.
    static TimeFormat fromLocale(const QLocale& locale, QLocale::FormatType type = QLocale::ShortFormat);
    // The user's: on Windows the "Long time" of the regional settings, elsewhere the
    // locale's short format.
    static TimeFormat fromSystem();
};

// Hours, two-digit minutes and seconds, with the marker where the format has one.
QString FormatTimeOfDay(const TimeFormat& format, int hour, int minute, int second);
// The local time of day of `at` in `format`.
QString FormatTimeOfDay(const TimeFormat& format, std::time_t at);

// The format the log's times follow: the user's, read at start and again whenever
// ReloadTimeFormat() is called, as the window does when the system announces a change of
// its regional settings (Windows; elsewhere a process's locale is fixed at its start).
std::shared_ptr<const TimeFormat> CurrentTimeFormat();
void ReloadTimeFormat();

// The current local time of day as the log shows it, formatted at most once a second
// and again when the format changes.
class LogClock {
public:
    // Follows CurrentTimeFormat().
    LogClock();
    // Keeps to `format`.
    explicit LogClock(TimeFormat format);
    const QString& timeOfDayText();

private:
    std::shared_ptr<const TimeFormat> format_;
    bool following_ = false;
    unsigned generation_ = 0;
    std::time_t second_ = -1;
    QString text_;
};
