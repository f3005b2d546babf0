#include "platform/gui/ScreenFit.h"

#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

// The title bar and borders around the window, as far as they are known.
QMargins FrameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {std::max(0, inner.left() - frame.left()), std::max(0, inner.top() - frame.top()),
            std::max(0, frame.right() - inner.right()),
            std::max(0, frame.bottom() - inner.bottom())};
}

// Where a span of the given length starts so that it lies within
// [first, first + room), its start kept within it when it cannot.
int Within(int start, int length, int first, int room) {
    return std::max(first, std::min(start, first + room - length));
}

}  // namespace

QRect AvailableArea(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void FitToAvailableArea(QWidget& window) {
    const QRect area = AvailableArea(window);
    if (area.isEmpty()) return;
    const QMargins margins = FrameMargins(window);
    const QSize room = area.size().shrunkBy(margins);
    const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSize());
    if (size != window.size()) window.resize(size);
    const QSize outer = size.grownBy(margins);
    const QPoint at = window.frameGeometry().topLeft();
    const QPoint fitted(Within(at.x(), outer.width(), area.left(), area.width()),
                        Within(at.y(), outer.height(), area.top(), area.height()));
    if (fitted != at) window.move(fitted);
}
