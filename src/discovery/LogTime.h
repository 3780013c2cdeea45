#pragma once

#include <QLocale>
#include <QString>

#include <ctime>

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

    static TimeFormat fromLocale(const QLocale& locale);
};

// Hours, two-digit minutes and seconds, with the marker where the format has one.
QString FormatTimeOfDay(const TimeFormat& format, int hour, int minute, int second);

// The current local time of day as the log shows it, formatted at most once a second.
class LogClock {
public:
    explicit LogClock(TimeFormat format = TimeFormat::fromLocale(QLocale::system()));
    const QString& now();

private:
    TimeFormat format_;
    std::time_t second_ = -1;
    QString text_;
};
