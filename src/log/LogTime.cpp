/*
 * Writes the log's time of day in the style of the user's locale. A locale's pattern is reduced to
 * a TimeFormat, which is shared as an immutable object under a mutex and replaced whole on reload.
 * Each reload also raises a generation counter, so that a LogClock following the shared format
 * notices a change without taking the mutex on every call.
 */
#include "log/LogTime.h"

#include <algorithm>
#include <mutex>

namespace {

QString WithCase(const QString& marker, QChar pattern)
{
    return pattern.isUpper() ? marker.toUpper() : marker.toLower();
}

} // namespace

// For example "h:mm AP" gives an unpadded twelve-hour clock, the separator ":" and an upper-case
// marker after the time. A pattern without an hour leaves the defaults, 24-hour with colons.
TimeFormat TimeFormat::fromLocale(const QLocale& locale, QLocale::FormatType type)
{
    TimeFormat f;
    const QString pattern = locale.timeFormat(type);
    const qsizetype hour = pattern.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    const qsizetype minute = pattern.indexOf(QLatin1Char('m'));
    qsizetype marker = pattern.indexOf(QLatin1Char('a'), 0, Qt::CaseInsensitive);
    if (hour < 0)
        return f;
    qsizetype hourEnd = hour;
    while (hourEnd < pattern.size() && pattern[hourEnd].toLower() == QLatin1Char('h'))
        ++hourEnd;
    f.paddedHour = hourEnd - hour >= 2;
    f.twelveHour = marker >= 0;
    if (minute > hourEnd) {
        // A quoted unit word ("HH 'h' mm") is no separator for seconds.
        const QString between = pattern.mid(hourEnd, minute - hourEnd);
        const bool plain = std::none_of(between.begin(), between.end(),
                                        [](QChar c) { return c.isLetter() || c == QLatin1Char('\''); });
        if (!between.isEmpty() && plain)
            f.separator = between;
    }
    if (f.twelveHour) {
        f.markerFirst = marker < hour;
        const QChar letter = pattern[marker];
        const QString am = locale.amText();
        const QString pm = locale.pmText();
        f.am = am.isEmpty() ? QStringLiteral("am") : WithCase(am, letter);
        f.pm = pm.isEmpty() ? QStringLiteral("pm") : WithCase(pm, letter);
    }
    return f;
}

QString FormatTimeOfDay(const TimeFormat& format, int hour, int minute, int second)
{
    const auto twoDigits = [](int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    int shownHour = hour;
    // Hours 0 and 12 both show as 12, and 15 shows as 3.
    if (format.twelveHour)
        shownHour = hour % 12 == 0 ? 12 : hour % 12;
    const QString hours = format.paddedHour ? twoDigits(shownHour) : QString::number(shownHour);
    const QString clock = hours + format.separator + twoDigits(minute) + format.separator + twoDigits(second);
    if (!format.twelveHour)
        return clock;
    const QString& marker = hour < 12 ? format.am : format.pm;
    return format.markerFirst ? marker + QLatin1Char(' ') + clock : clock + QLatin1Char(' ') + marker;
}

namespace {

std::mutex FormatMutex;
std::shared_ptr<const TimeFormat> Format; // guarded by FormatMutex
std::atomic<unsigned> FormatGeneration{0};

} // namespace

TimeFormat TimeFormat::fromSystem()
{
#ifdef _WIN32
    // The user's own "Long time" setting, as the log shows it.
    return fromLocale(QLocale::system(), QLocale::LongFormat);
#else
    return fromLocale(QLocale::system());
#endif
}

std::shared_ptr<const TimeFormat> CurrentTimeFormat()
{
    std::lock_guard lock(FormatMutex);
    if (!Format)
        Format = std::make_shared<const TimeFormat>(TimeFormat::fromSystem());
    return Format;
}

void ReloadTimeFormat()
{
    // The locale is read before the lock is taken, so that CurrentTimeFormat() waits only for the
    // swap.
    auto format = std::make_shared<const TimeFormat>(TimeFormat::fromSystem());
    std::lock_guard lock(FormatMutex);
    Format = std::move(format);
    // Raised after the swap, so that a clock that sees the new number also finds the new format.
    FormatGeneration.fetch_add(1, std::memory_order_release);
}

QString FormatTimeOfDay(const TimeFormat& format, std::time_t at)
{
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &at);
#else
    localtime_r(&at, &local);
#endif
    return FormatTimeOfDay(format, local.tm_hour, local.tm_min, local.tm_sec);
}

LogClock::LogClock()
    : following_(true)
    , generation_(FormatGeneration.load(std::memory_order_acquire))
{
    // Fetched after the generation: a reload in between leaves the older number here, and the next
    // call fetches again instead of missing the change.
    format_ = CurrentTimeFormat();
}

LogClock::LogClock(TimeFormat format)
    : format_(std::make_shared<const TimeFormat>(std::move(format)))
{
}

// The reference is to the clock's own text, which a later call may rewrite. No lock guards the
// members, so calls on one clock must not overlap.
const QString& LogClock::timeOfDayText()
{
    const std::time_t second = std::time(nullptr);
    // second_ starts at -1, so the first call formats.
    bool changed = second != second_;
    if (following_) {
        if (const unsigned generation = FormatGeneration.load(std::memory_order_acquire); generation != generation_) {
            generation_ = generation;
            format_ = CurrentTimeFormat();
            changed = true;
        }
    }
    if (changed) {
        text_ = FormatTimeOfDay(*format_, second);
        second_ = second;
    }
    return text_;
}
