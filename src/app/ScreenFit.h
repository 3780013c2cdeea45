#pragma once

#include <QRect>

// An outer rectangle moved, then if need be shrunk, to lie wholly in `available`.
QRect FitOnScreen(const QRect& outer, const QRect& available);
