#pragma once

#include <QRect>

// An outer rectangle moved, then if need be shrunk, to lie wholly in `available`.
QRect FitOnScreen(const QRect& outer, const QRect& available);

// Where a window of `outer`'s size goes so as not to cover `other`: beside it on the
// right, else the left, else below, else above, wholly in `available`; where none of
// those fits, a little down and to the right of it, fitted on screen.
QRect BesideOnScreen(const QRect& outer, const QRect& other, const QRect& available);
