#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QImage;
class QPainter;

// The program's picture: a dark rounded plate with a green arrow down and a
// red arrow up. The tray, the window and the installed icon files (PNG sizes
// and SVG, made by monitor/tools/make_icons.cpp) all come from this one
// geometry, so they show the same picture.
struct ProgramIconGeometry {
    QRectF Plate;
    double CornerRadius = 0;
    QColor PlateTop, PlateBottom, PlateEdge;
    double PlateEdgeWidth = 1;
    QPainterPath Down, Up;
    QColor DownColour, UpColour;
    // The arrows' outlines: their own colour, darker.
    QColor DownEdge, UpEdge;
    double ArrowEdgeWidth = 1;
};

ProgramIconGeometry IconGeometry(double size);

void PaintProgramIcon(QPainter& painter, double size);

// The picture at size x size pixels.
QImage ProgramIconImage(int size);

// The picture as an SVG document of size x size user units.
QString ProgramIconSvg(double size);
