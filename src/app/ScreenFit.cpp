#include "app/ScreenFit.h"

#include <algorithm>

QRect FitOnScreen(const QRect& outer, const QRect& available)
{
    if (available.isEmpty())
        return outer;
    const QSize size = outer.size().boundedTo(available.size());
    // On a screen 1920 wide from 0, a width of 542 turns x 1500 into 1378.
    const int x = std::clamp(outer.x(), available.left(), available.left() + available.width() - size.width());
    const int y = std::clamp(outer.y(), available.top(), available.top() + available.height() - size.height());
    return {QPoint(x, y), size};
}

QRect BesideOnScreen(const QRect& outer, const QRect& other, const QRect& available)
{
    constexpr int Gap = 16;
    const QSize size = outer.size();
    const QPoint places[] = {
        {other.right() + 1 + Gap, other.top()},
        {other.left() - Gap - size.width(), other.top()},
        {other.left(), other.bottom() + 1 + Gap},
        {other.left(), other.top() - Gap - size.height()},
    };
    for (const QPoint& place : places)
        if (const QRect here(place, size); available.isEmpty() || available.contains(here))
            return here;
    return FitOnScreen(QRect(other.topLeft() + QPoint(48, 48), size), available);
}
