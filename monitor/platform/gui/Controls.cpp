/*
 * Maps Qt check states to the numbers 0, 1 and 2 and back, and converts between twips and pixels.
 * The conversions ask for the primary screen's logical DPI at each call, so a result holds only as
 * long as that DPI does.
 */
#include "platform/gui/Controls.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace {
constexpr double kTwipsPerInch = 1440.0;

double DpiX() {
    // Without a primary screen 96 DPI stands in, which makes a pixel 15 twips.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}
double DpiY() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}
}  // namespace

int CheckValue(const QCheckBox* box) {
    switch (box->checkState()) {
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            return 2;
        default:
            return 0;
    }
}

void SetCheckValue(QCheckBox* box, int value) {
    // A value other than 1 or 2, negative ones included, unticks the box.
    const Qt::CheckState state = value == 1   ? Qt::Checked
                                 : value == 2 ? Qt::PartiallyChecked
                                              : Qt::Unchecked;
    box->setCheckState(state);
}

int TwipsToPixelsX(int twips) {
    // At 96 DPI, 100 twips are 6.67 pixels, rounded to 7; 7 pixels are 105 twips, so a round trip
    // need not return the value it began with.
    return static_cast<int>(std::lround(twips * DpiX() / kTwipsPerInch));
}
int TwipsToPixelsY(int twips) {
    return static_cast<int>(std::lround(twips * DpiY() / kTwipsPerInch));
}
int PixelsToTwipsX(int pixels) {
    return static_cast<int>(std::lround(pixels * kTwipsPerInch / DpiX()));
}
int PixelsToTwipsY(int pixels) {
    return static_cast<int>(std::lround(pixels * kTwipsPerInch / DpiY()));
}

void PlaceTwips(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(width),
                        TwipsToPixelsY(height));
}
