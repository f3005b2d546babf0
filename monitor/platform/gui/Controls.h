#pragma once

class QCheckBox;
class QWidget;

// Check box values as the monitor counts them: 0 unticked, 1 ticked, 2 greyed.
int CheckValue(const QCheckBox* box);
// Sets the value; like a user's click it runs the box's change handling.
void SetCheckValue(QCheckBox* box, int value);

// Twips (1/1440 inch) to pixels and back, with the screen's logical DPI.
int TwipsToPixelsX(int twips);
int TwipsToPixelsY(int twips);
int PixelsToTwipsX(int pixels);
int PixelsToTwipsY(int pixels);
// Places a widget by twips: left, top, width, height.
void PlaceTwips(QWidget* widget, int left, int top, int width, int height);
