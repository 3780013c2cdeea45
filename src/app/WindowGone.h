#pragma once

class QWidget;

// Ends the event loop when the window system destroys `window` without asking it to
// close (xdotool windowclose, a crashed compositor): a copy with no window would stay
// deaf to its user yet hold the port and keep answering.
void QuitWhenWindowDestroyed(QWidget& window);
