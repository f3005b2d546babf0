#pragma once

class QRect;
class QWidget;

// The area a window may take on its screen: the work area that the window
// manager publishes, clear of the desktop's panels.
QRect AvailableArea(const QWidget& window);

// Fits a window to the available area of its screen: one larger than the
// area is made as large as the area allows (never below its own minimum),
// and one that reaches past an edge is moved in, its top left corner last, so
// that its title bar stays within reach. With the title bar and borders not
// known yet (before the window manager framed it) the window itself is
// fitted.
void FitToAvailableArea(QWidget& window);
