/*
 * Shrinks before it moves, so that neither clamp gets an upper bound below its lower one.
 */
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
