/*
 * Keeps a grid of numbers with labels and draws it as bars, lines or areas, flat or with depth.
 * Setters change the grid and call Changed, which marks the cached picture stale and asks for an
 * update; paintEvent then redraws the picture through Render, unless painting is switched off, and
 * copies it to the screen. Each Render makes one ChartDrawing, whose steps must run in order:
 * stacked values give the range, the legend and the range give the layout, and the drawing steps
 * read both. Points of the plot pass through Frame::At, which turns position, value and depth into
 * pixels.
 */
#include "stats/chart/Chart.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "stats/chart/ChartAxis.h"

namespace {

// The shape without regard to depth, which HasDepth answers separately; the two together choose
// the drawing method in Draw.
enum class Kind { Bar, Line, Area };

Kind KindOf(Chart::Type type) {
    switch (type) {
        case Chart::Type::Bar3d:
        case Chart::Type::Bar2d:
            return Kind::Bar;
        case Chart::Type::Line3d:
        case Chart::Type::Line2d:
            return Kind::Line;
        default:
            return Kind::Area;
    }
}

bool HasDepth(Chart::Type type) {
    return type == Chart::Type::Bar3d || type == Chart::Type::Line3d || type == Chart::Type::Area3d;
}

// Moves each channel from a towards b: t = 0 gives a, t = 1 gives b, and 0.28 turns a channel
// going from 1.0 to 0.0 into 0.72.
QColor Mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The depth axis rises to the right at this angle; the top and the right-hand
// side of every solid face the reader.
constexpr double kDepthAngle = 0.6;  // radians, about 34 degrees

// Where each part of the chart lies for one drawing.
struct Frame {
    QRectF front;         // the plot's front face
    double depth = 0;     // the depth axis's length in pixels (0 when flat)
    double rowDepth = 0;  // depth given to one row of series
    double slot = 0;      // width of one category
    AxisScale scale;

    double Y(double value) const {
        // Max must be greater than Min, or this divides by zero. Pixels grow downwards, so values
        // are taken off the bottom: with a scale of 0 to 200, a bottom of 300 and a height of 200,
        // the value 50 lies at 300 - 0.25 * 200 = 250.
        const double span = scale.Max - scale.Min;
        return front.bottom() - (value - scale.Min) / span * front.height();
    }
    // A point x pixels right of the front's left edge, at a value, z pixels deep.
    QPointF At(double x, double value, double z) const {
        // Depth moves a point right and up: 10 pixels deep is about 8.3 to the right and 5.6 up.
        return {front.left() + x + z * std::cos(kDepthAngle), Y(value) - z * std::sin(kDepthAngle)};
    }
};

void FillPolygon(QPainter& painter, const QPolygonF& polygon, const QColor& fill,
                 const QColor& edge) {
    // The pen and brush stay set on the painter afterwards, so a caller that draws something else
    // has to choose its own.
    painter.setPen(QPen(edge, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(fill);
    painter.drawPolygon(polygon);
}

// A solid box: the right-hand side, the top and the front, in the order that
// lets each hide what lies behind it.
void DrawBox(QPainter& painter, const Frame& f, double x0, double x1, double v0, double v1,
             double z0, double z1, const QColor& colour) {
    // For a negative value v1 lies below v0, so the top face belongs at the larger of the two: a
    // bar from 0 to -5 has its top at 0.
    const double top = std::max(v0, v1);
    const QColor edge = colour.darker(170);
    FillPolygon(painter,
                QPolygonF({f.At(x1, v0, z0), f.At(x1, v0, z1), f.At(x1, v1, z1), f.At(x1, v1, z0)}),
                colour.darker(135), edge);
    FillPolygon(
        painter,
        QPolygonF({f.At(x0, top, z0), f.At(x1, top, z0), f.At(x1, top, z1), f.At(x0, top, z1)}),
        colour.lighter(125), edge);
    FillPolygon(painter,
                QPolygonF({f.At(x0, v0, z0), f.At(x1, v0, z0), f.At(x1, v1, z0), f.At(x0, v1, z0)}),
                colour, edge);
}

// A band from one point to the next, z0 to z1 deep; shaded darker when the
// reader sees its under side.
void DrawBand(QPainter& painter, const Frame& f, double xa, double va, double xb, double vb,
              double z0, double z1, const QColor& colour) {
    const QPolygonF band({f.At(xa, va, z0), f.At(xb, vb, z0), f.At(xb, vb, z1), f.At(xa, va, z1)});
    const QPointF along = band[1] - band[0];
    const QPointF deep = band[3] - band[0];
    // The sign of the cross product tells which side is seen. In pixels, a level band 10 wide
    // gives a negative result, its upper side. One that climbs 10 over 10 gives about -5.6 + 8.3
    // per pixel of depth, which is positive: it rises more steeply than the depth axis, so its
    // under side shows.
    const bool upperSide = along.x() * deep.y() - along.y() * deep.x() < 0;
    FillPolygon(painter, band, upperSide ? colour : colour.darker(130), colour.darker(170));
}

// What a drawing reads of the chart: its grid and how it is shown.
struct ChartGrid {
    int rows;
    int columns;
    // The cells and labels are references to the chart's own data, so a ChartGrid must not outlive
    // the drawing it was made for.
    const std::vector<double>& cells;  // row-major
    const QStringList& rowLabels;
    const QStringList& columnLabels;
    Chart::Type type;
    bool stacked;
    int sideRoom;
};

// One drawing of a chart into an area, in steps: the values stacked, the
// legend and the plot laid out, then the walls, the grid, the row labels, the
// series and the legend drawn, each over what came before.
class ChartDrawing {
  public:
    ChartDrawing(QPainter& painter, const QRectF& area, const ChartGrid& grid, const QFont& font,
                 const QPalette& palette);

    void Draw();

  private:
    struct LegendItem {
        // Counts from 1, as SeriesColour does; the width covers the colour square, the gap after
        // it and the text.
        int column;
        double width;
    };

    void StackValues();
    void LayOutLegend();
    // False when the plot has no room left.
    bool LayOutPlot();
    void DrawWalls() const;
    void DrawGrid() const;
    void DrawRowLabels() const;
    void DrawSolidBars() const;
    void DrawFlatBars() const;
    void DrawSolidSeries() const;
    void DrawFlatSeries() const;
    void DrawLegend() const;

    // Rows and columns count from 0 here, unlike the public methods of Chart, which count from 1.
    double Low(int r, int c) const { return lower_[static_cast<std::size_t>(r) * g_.columns + c]; }
    double High(int r, int c) const { return upper_[static_cast<std::size_t>(r) * g_.columns + c]; }
    // The depth a series takes, less an inset at the front and the back.
    std::pair<double, double> RowSpan(int c, double inset) const {
        // With a rowDepth of 20 and an inset of 0.15, series 1 spans 23 to 37. When all series
        // share one row, each of them spans 3 to 17.
        const int depthRow = oneRow_ ? 0 : c;
        return {(depthRow + inset) * f_.rowDepth, (depthRow + 1 - inset) * f_.rowDepth};
    }
    // Category centres; a single category is drawn as a short level run.
    double PointX(int r) const { return (r + 0.5) * f_.slot; }
    bool Single() const { return g_.rows == 1; }
    // Half the length of that run, which so covers 0.6 of the slot.
    double RunHalf() const { return f_.slot * 0.3; }

    // Members are initialised in the order declared here. metrics_ has to stay ahead of
    // lineHeight_ and margin_, kind_ ahead of oneRow_, and the background and text colours ahead
    // of the two mixed from them.
    QPainter& painter_;
    const QRectF area_;
    const ChartGrid& g_;
    const QFontMetricsF metrics_;
    const double lineHeight_;
    const double margin_;
    const Kind kind_;
    const bool depth_;
    // Lines are never piled onto one another: a stacked line chart adds the
    // values up, but each series keeps a row of its own.
    const bool oneRow_;
    const QColor background_;
    const QColor text_;
    const QColor gridColour_;
    const QColor axisColour_;
    const QLocale locale_;

    // Each cell's lower and upper value, and the range of them all.
    std::vector<double> lower_;
    std::vector<double> upper_;
    // Both start at 0, so the range includes zero even when all values lie on one side of it;
    // DrawGrid's zero line counts on that.
    double lo_ = 0;
    double hi_ = 0;

    double swatch_ = 0;
    double itemGap_ = 0;
    bool legendAside_ = false;
    std::vector<std::vector<LegendItem>> legendLines_;
    std::vector<double> legendWidths_;
    // Counts lines that hold an item. legendLines_ has at least one entry after LayOutLegend,
    // which stays empty when no series has a label.
    int legendCount_ = 0;
    double legendHeight_ = 0;

    // Filled in by LayOutPlot; the drawing methods only read it.
    Frame f_;
    std::vector<double> ticks_;
};

ChartDrawing::ChartDrawing(QPainter& painter, const QRectF& area, const ChartGrid& grid,
                           const QFont& font, const QPalette& palette)
    : painter_(painter),
      area_(area),
      g_(grid),
      metrics_(font),
      lineHeight_(metrics_.height()),
      margin_(std::round(lineHeight_ * 0.8)),
      kind_(KindOf(grid.type)),
      depth_(HasDepth(grid.type)),
      oneRow_(grid.stacked && kind_ != Kind::Line),
      background_(palette.color(QPalette::Base)),
      text_(palette.color(QPalette::WindowText)),
      gridColour_(Mix(background_, text_, 0.28)),
      axisColour_(Mix(background_, text_, 0.55)),
      locale_(QLocale()) {}

void ChartDrawing::Draw() {
    StackValues();
    LayOutLegend();
    // Without room for a plot the legend is left out too, and just the background painted by
    // Render remains.
    if (!LayOutPlot()) return;
    DrawWalls();
    DrawGrid();
    DrawRowLabels();
    // Keeps the series inside the chart's area; the clipping ends before the legend is drawn.
    painter_.setClipRect(area_);
    if (kind_ == Kind::Bar && depth_)
        DrawSolidBars();
    else if (kind_ == Kind::Bar)
        DrawFlatBars();
    else if (depth_)
        DrawSolidSeries();
    else
        DrawFlatSeries();
    painter_.setClipping(false);
    DrawLegend();
}

void ChartDrawing::StackValues() {
    // Stacked series stand on the ones before them (positive on positive,
    // negative below negative).
    lower_.assign(g_.cells.size(), 0.0);
    upper_.assign(g_.cells.size(), 0.0);
    for (int r = 0; r < g_.rows; ++r) {
        // Each row starts two fresh piles. Stacked cells of 3, -2 and 4 become 0 to 3, 0 to -2 and
        // 3 to 7, so the range runs from -2 to 7.
        double positive = 0, negative = 0;
        for (int c = 0; c < g_.columns; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * g_.columns + c;
            const double value = g_.cells[i];
            if (g_.stacked) {
                double& base = value < 0 ? negative : positive;
                // "Lower" means the end a cell stands on, not the smaller number: for a negative
                // cell it is the larger one. The drawing methods allow for that.
                lower_[i] = base;
                base += value;
                upper_[i] = base;
            } else {
                // Unstacked cells start at zero, which lower_ already holds.
                upper_[i] = value;
            }
            lo_ = std::min({lo_, lower_[i], upper_[i]});
            hi_ = std::max({hi_, lower_[i], upper_[i]});
        }
    }
}

void ChartDrawing::LayOutLegend() {
    // Centred along the bottom, wrapped when it is wider than the chart, or
    // one item a line at the top of the side strip.
    swatch_ = std::round(lineHeight_ * 0.7);
    itemGap_ = lineHeight_ * 1.2;
    legendAside_ = g_.sideRoom > 0;
    legendLines_.assign(1, {});
    legendWidths_.assign(1, 0.0);
    // A room of 0 makes each further item overflow, which gives the side strip its one item a
    // line.
    const double legendRoom = legendAside_ ? 0 : area_.width() - 2 * margin_;
    for (int c = 1; c <= g_.columns; ++c) {
        const QString& label = g_.columnLabels[c - 1];
        // A series without a label is still drawn but gets no legend entry.
        if (label.isEmpty()) continue;
        const double width = swatch_ + lineHeight_ * 0.35 + metrics_.horizontalAdvance(label);
        double& lineWidth = legendWidths_.back();
        // The first item of a line is taken however wide it is, so no line is left empty. With a
        // room of 200, a gap of 20 and items of 90, two fit exactly (90 + 20 + 90) and the third
        // starts a new line.
        if (!legendLines_.back().empty() && lineWidth + itemGap_ + width > legendRoom) {
            legendLines_.emplace_back();
            legendWidths_.push_back(0.0);
        }
        // Asks for back() again because push_back may have moved the elements and left lineWidth
        // dangling, and because the current line may be a new one.
        legendWidths_.back() += (legendLines_.back().empty() ? 0 : itemGap_) + width;
        legendLines_.back().push_back({c, width});
    }
    legendCount_ = legendLines_.front().empty() ? 0 : static_cast<int>(legendLines_.size());
    legendHeight_ =
        legendAside_ ? 0 : legendCount_ * lineHeight_ + (legendCount_ ? margin_ * 0.6 : 0);
}

bool ChartDrawing::LayOutPlot() {
    // The plot is what remains after the margins, the legend and the side strip; room for the axis
    // texts comes off further down, once the scale is known.
    QRectF plot = area_.adjusted(margin_, margin_, -margin_ - (legendAside_ ? g_.sideRoom : 0),
                                 -margin_ - legendHeight_);
    // Allows about one tick per 2.2 text lines: with a line height of 16, a plot 120 high gets 3
    // and one 300 high is held at 8.
    const int maxTicks = std::clamp(static_cast<int>(plot.height() / (lineHeight_ * 2.2)), 2, 8);
    f_.scale = NiceScale(lo_, hi_, maxTicks);
    ticks_ = f_.scale.Ticks();
    double valueWidth = 0;
    // The widest tick text decides how far the plot moves to the right, so the scale has to be
    // settled first.
    for (double tick : ticks_)
        valueWidth =
            std::max(valueWidth,
                     metrics_.horizontalAdvance(AxisValueText(tick, f_.scale.Decimals, locale_)));
    plot.setLeft(plot.left() + valueWidth + lineHeight_ * 0.5);
    plot.setBottom(plot.bottom() - lineHeight_ * 1.3);
    // Also catches areas smaller than their margins, where the sizes turn negative, before
    // anything is divided by or scaled to them.
    if (plot.width() < 10 || plot.height() < 10) return false;

    const int depthRows = depth_ ? (oneRow_ ? 1 : g_.columns) : 0;
    if (depth_) {
        // A provisional width for choosing the depth. For a plot 400 wide with 4 categories the
        // slot is 100, and 55 is cut to 1.6 line heights, 25.6 at a line height of 16; two series
        // then take 51.2.
        const double slot = plot.width() / g_.rows;
        double rowDepth = std::clamp(slot * 0.55, lineHeight_ * 0.6, lineHeight_ * 1.6);
        double total = rowDepth * depthRows;
        // Caps the depth so that it uses at most 30% of the plot's width and 35% of its height.
        // When it is cut, the rows share what is left evenly.
        total = std::min({total, plot.width() * 0.3 / std::cos(kDepthAngle),
                          plot.height() * 0.35 / std::sin(kDepthAngle)});
        f_.depth = total;
        f_.rowDepth = total / depthRows;
    }
    const double dx = f_.depth * std::cos(kDepthAngle);
    const double dy = f_.depth * std::sin(kDepthAngle);
    // The front gives up the room that the shifted back needs: it starts lower by dy and is
    // narrower by dx, so the back's top right corner still lies inside the plot.
    f_.front = QRectF(plot.left(), plot.top() + dy, plot.width() - dx, plot.height() - dy);
    // Taken from the final front, which the depth has made narrower than the plot used above.
    f_.slot = f_.front.width() / g_.rows;
    return true;
}

void ChartDrawing::DrawWalls() const {
    if (!depth_) {
        painter_.fillRect(f_.front, Mix(background_, QColor(0x8c, 0x9c, 0xb0), 0.06));
        return;
    }
    const double width = f_.front.width();
    const double D = f_.depth;
    // The floor lies at the bottom of the scale, not at zero, so there is room above it for
    // negative values.
    const double floorValue = f_.scale.Min;
    const double roofValue = f_.scale.Max;
    const QColor wall = Mix(background_, QColor(0x8c, 0x9c, 0xb0), 0.12);
    const QColor floor = Mix(background_, QColor(0x8c, 0x9c, 0xb0), 0.28);
    FillPolygon(painter_,
                QPolygonF({f_.At(0, floorValue, D), f_.At(width, floorValue, D),
                           f_.At(width, roofValue, D), f_.At(0, roofValue, D)}),
                wall, axisColour_);
    FillPolygon(painter_,
                QPolygonF({f_.At(0, floorValue, 0), f_.At(0, floorValue, D), f_.At(0, roofValue, D),
                           f_.At(0, roofValue, 0)}),
                wall.darker(104), axisColour_);
    FillPolygon(painter_,
                QPolygonF({f_.At(0, floorValue, 0), f_.At(width, floorValue, 0),
                           f_.At(width, floorValue, D), f_.At(0, floorValue, D)}),
                floor, axisColour_);
}

void ChartDrawing::DrawGrid() const {
    const double width = f_.front.width();
    const double D = f_.depth;
    const double floorValue = f_.scale.Min;
    const double roofValue = f_.scale.Max;
    // FillPolygon may have left a brush behind, and the frame drawn at the end must not be filled
    // over the plot.
    painter_.setBrush(Qt::NoBrush);
    for (double tick : ticks_) {
        painter_.setPen(QPen(gridColour_, 1.0));
        // The lines at both ends of the scale are left to the outlines of the walls or the frame.
        if (tick != floorValue && tick != roofValue) {
            // Runs back along the left wall and then across the back wall. In a flat chart the
            // depth is 0, and a plain level line remains.
            painter_.drawPolyline(
                QPolygonF({f_.At(0, tick, 0), f_.At(0, tick, D), f_.At(width, tick, D)}));
        }
        painter_.setPen(text_);
        const QString label = AxisValueText(tick, f_.scale.Decimals, locale_);
        const QPointF at = f_.At(0, tick, 0);
        // The text ends 0.35 of a line height before the axis, inside the half line height
        // LayOutPlot set aside.
        painter_.drawText(QRectF(area_.left(), at.y() - lineHeight_ / 2,
                                 at.x() - lineHeight_ * 0.35 - area_.left(), lineHeight_),
                          Qt::AlignRight | Qt::AlignVCenter, label);
    }
    painter_.setPen(QPen(axisColour_, 1.0));
    painter_.drawLine(f_.At(0, floorValue, 0), f_.At(0, roofValue, 0));
    // The base line at value zero, which is not the floor when the scale reaches below zero.
    painter_.drawLine(f_.At(0, 0, 0), f_.At(width, 0, 0));
    if (!depth_) painter_.drawRect(f_.front);
}

void ChartDrawing::DrawRowLabels() const {
    // Under the categories; every n-th when they would overlap.
    double labelWidth = 0;
    for (const QString& label : g_.rowLabels)
        labelWidth = std::max(labelWidth, metrics_.horizontalAdvance(label));
    // With a widest label of 50, a line height of 16 and slots 25 wide, 59.6 / 25 rounds up to 3,
    // so rows 0, 3, 6 and so on are labelled. The lower bound of 1 keeps very narrow slots from
    // blowing up the quotient.
    const int every = std::max(
        1, static_cast<int>(std::ceil((labelWidth + lineHeight_ * 0.6) / std::max(f_.slot, 1.0))));
    painter_.setPen(text_);
    for (int r = 0; r < g_.rows; r += every) {
        const QPointF at = f_.At((r + 0.5) * f_.slot, f_.scale.Min, 0);
        // The box is as wide as the rows one label stands for and is centred on the labelled row.
        painter_.drawText(QRectF(at.x() - f_.slot * every / 2.0, at.y() + lineHeight_ * 0.25,
                                 f_.slot * every, lineHeight_),
                          Qt::AlignHCenter | Qt::AlignTop, g_.rowLabels[r]);
    }
}

// The series. Solids are drawn from the back to the front, and from left to
// right within a row, so each hides what is behind it.
void ChartDrawing::DrawSolidBars() const {
    const auto box = [&](int r, int c) {
        const auto [z0, z1] = RowSpan(c, 0.15);
        // The cap of four line heights keeps a chart with few categories from showing huge blocks.
        const double barWidth = std::min(f_.slot * 0.6, lineHeight_ * 4);
        const double x0 = (r + 0.5) * f_.slot - barWidth / 2;
        DrawBox(painter_, f_, x0, x0 + barWidth, Low(r, c), High(r, c), z0, z1,
                Chart::SeriesColour(c + 1));
    };
    // A stack shares one row: a box to the right is nearer than the side of
    // the one to its left, so stacks go left to right, each from the bottom up.
    if (oneRow_) {
        for (int r = 0; r < g_.rows; ++r)
            for (int c = 0; c < g_.columns; ++c) box(r, c);
    } else {
        // RowSpan puts the last series deepest, so the back-to-front order counts down.
        for (int c = g_.columns - 1; c >= 0; --c)
            for (int r = 0; r < g_.rows; ++r) box(r, c);
    }
}

void ChartDrawing::DrawFlatBars() const {
    for (int r = 0; r < g_.rows; ++r) {
        for (int c = 0; c < g_.columns; ++c) {
            // Few categories would make bars as wide as the chart.
            const double group = std::min(g_.stacked ? f_.slot * 0.6 : f_.slot * 0.75,
                                          lineHeight_ * (g_.stacked ? 4 : 2.5 * g_.columns));
            // Side by side, the series share the group: a slot of 100 with three series gives a
            // group of 75 and bars of 25, the first starting 12.5 into the slot. Stacked bars take
            // the whole group, as they stand on one another.
            const double barWidth = g_.stacked ? group : group / g_.columns;
            const double x0 = r * f_.slot + (f_.slot - group) / 2 + (g_.stacked ? 0 : c * barWidth);
            const QPointF a = f_.At(x0, Low(r, c), 0);
            const QPointF b = f_.At(x0 + barWidth, High(r, c), 0);
            const QColor colour = Chart::SeriesColour(c + 1);
            painter_.setPen(QPen(colour.darker(150), 1.0));
            painter_.setBrush(colour);
            // A positive value puts the second corner above the first, which gives the rectangle a
            // negative height; normalising it makes either sign drawable.
            painter_.drawRect(QRectF(a, b).normalized());
        }
    }
}

// Lines and areas with depth: a band along the tops, and for an area its
// end and its front face.
void ChartDrawing::DrawSolidSeries() const {
    // Stacked areas share one row and go from the bottom series up; separate rows go from the last
    // and deepest to the first. The condition checks both ends because the loop runs in either
    // direction.
    for (int c = oneRow_ ? 0 : g_.columns - 1; c >= 0 && c < g_.columns; oneRow_ ? ++c : --c) {
        const QColor colour = Chart::SeriesColour(c + 1);
        const auto [z0, z1] = RowSpan(c, kind_ == Kind::Line ? 0.25 : 0.12);
        std::vector<std::pair<double, double>> tops;  // x, value
        std::vector<std::pair<double, double>> bottoms;
        for (int r = 0; r < g_.rows; ++r) {
            if (Single()) {
                // A single point has no length to draw, so it becomes two points at the same
                // value, one on each side of the centre.
                tops = {{PointX(0) - RunHalf(), High(0, c)}, {PointX(0) + RunHalf(), High(0, c)}};
                bottoms = {{PointX(0) - RunHalf(), Low(0, c)}, {PointX(0) + RunHalf(), Low(0, c)}};
            } else {
                tops.emplace_back(PointX(r), High(r, c));
                bottoms.emplace_back(PointX(r), Low(r, c));
            }
        }
        // One band per pair of neighbours. Writing i + 1 < size avoids the wrap-around that size -
        // 1 would give for an empty list.
        for (std::size_t i = 0; i + 1 < tops.size(); ++i)
            DrawBand(painter_, f_, tops[i].first, tops[i].second, tops[i + 1].first,
                     tops[i + 1].second, z0, z1, colour);
        if (kind_ == Kind::Area) {
            // Only the right-hand end gets a face, since depth runs to the right and hides the
            // left one.
            const auto& [endX, endTop] = tops.back();
            const double endLow = bottoms.back().second;
            FillPolygon(painter_,
                        QPolygonF({f_.At(endX, endLow, z0), f_.At(endX, endLow, z1),
                                   f_.At(endX, endTop, z1), f_.At(endX, endTop, z0)}),
                        colour.darker(135), colour.darker(170));
            QPolygonF face;
            for (const auto& [x, value] : tops) face << f_.At(x, value, z0);
            // The front face follows the tops from left to right and comes back along the bottoms
            // from right to left, which closes it without crossing itself.
            for (auto it = bottoms.rbegin(); it != bottoms.rend(); ++it)
                face << f_.At(it->first, it->second, z0);
            FillPolygon(painter_, face, colour, colour.darker(170));
        } else {
            QPolygonF edge;
            for (const auto& [x, value] : tops) edge << f_.At(x, value, z0);
            painter_.setPen(
                QPen(colour.darker(170), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter_.setBrush(Qt::NoBrush);
            painter_.drawPolyline(edge);
        }
    }
}

// Flat lines and areas: the first series is drawn last, on top. An area that
// a later one covers still shows its edge, as every edge is drawn once all
// areas are filled.
void ChartDrawing::DrawFlatSeries() const {
    // The outlines are kept from this first pass so the second can draw them over all the fills.
    std::vector<QPolygonF> lines(static_cast<std::size_t>(g_.columns));
    for (int c = g_.columns - 1; c >= 0; --c) {
        QPolygonF& line = lines[static_cast<std::size_t>(c)];
        QPolygonF base;
        for (int r = 0; r < g_.rows; ++r) {
            if (Single()) {
                line << f_.At(PointX(0) - RunHalf(), High(0, c), 0)
                     << f_.At(PointX(0) + RunHalf(), High(0, c), 0);
                base << f_.At(PointX(0) - RunHalf(), Low(0, c), 0)
                     << f_.At(PointX(0) + RunHalf(), Low(0, c), 0);
            } else {
                line << f_.At(PointX(r), High(r, c), 0);
                base << f_.At(PointX(r), Low(r, c), 0);
            }
        }
        if (kind_ == Kind::Area) {
            QPolygonF face = line;
            for (auto it = base.rbegin(); it != base.rend(); ++it) face << *it;
            // No outline yet, because a later fill could cover it.
            painter_.setPen(Qt::NoPen);
            painter_.setBrush(Chart::SeriesColour(c + 1));
            painter_.drawPolygon(face);
        }
    }
    const double penWidth = std::max(1.5, lineHeight_ * 0.14);
    for (int c = g_.columns - 1; c >= 0; --c) {
        const QColor colour = Chart::SeriesColour(c + 1);
        painter_.setPen(QPen(kind_ == Kind::Area ? colour.darker(150) : colour, penWidth,
                             Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawPolyline(lines[static_cast<std::size_t>(c)]);
        if (kind_ == Kind::Line) {
            painter_.setBrush(colour);
            // A rim in the background colour sets each marker off from the lines that pass it.
            painter_.setPen(QPen(background_, 1.0));
            const double radius = std::max(2.5, lineHeight_ * 0.22);
            for (int r = 0; r < g_.rows; ++r)
                painter_.drawEllipse(f_.At(PointX(r), High(r, c), 0), radius, radius);
        }
    }
}

void ChartDrawing::DrawLegend() const {
    // Below the plot, the block starts its full height above the bottom margin, in the space
    // LayOutLegend reserved; at the side it starts at the top.
    double y = legendAside_ ? area_.top() + margin_
                            : area_.bottom() - margin_ - legendCount_ * lineHeight_;
    for (int line = 0; line < legendCount_; ++line, y += lineHeight_) {
        // Beneath the plot each line is centred by its own width, so a short last line does not
        // start under the first one.
        double x = legendAside_ ? area_.right() - g_.sideRoom
                                : area_.left() + (area_.width() - legendWidths_[line]) / 2;
        for (const LegendItem& item : legendLines_[line]) {
            const QColor colour = Chart::SeriesColour(item.column);
            painter_.setPen(QPen(colour.darker(150), 1.0));
            painter_.setBrush(colour);
            painter_.drawRect(QRectF(x, y + (lineHeight_ - swatch_) / 2, swatch_, swatch_));
            painter_.setPen(text_);
            // item.width includes the square and the gap, so this box is wider than the text and
            // does not cut it off.
            painter_.drawText(QRectF(x + swatch_ + lineHeight_ * 0.35, y, item.width, lineHeight_),
                              Qt::AlignLeft | Qt::AlignVCenter, g_.columnLabels[item.column - 1]);
            x += item.width + itemGap_;
        }
    }
}

}  // namespace

Chart::Chart(QWidget* parent) : QWidget(parent) {
    // Promises Qt that paintEvent covers the whole widget, so Qt does not clear it first. That is
    // why paintEvent fills the background itself when the picture is missing or has another size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(120, 90);
}

int Chart::RowCount() const { return rows_; }

int Chart::ColumnCount() const { return columns_; }

void Chart::SetRowCount(int rows) {
    rows = std::max(rows, 0);
    // Cells lie row by row, so changing the number of rows leaves the kept ones in place; new
    // cells start at 0.
    cells_.resize(static_cast<std::size_t>(rows) * columns_, 0.0);
    while (rowLabels_.size() > rows) rowLabels_.removeLast();
    while (rowLabels_.size() < rows) rowLabels_.append(QString());
    rows_ = rows;
    // The current row stays at 1 even in an empty grid, which is why the setters still compare it
    // with the count.
    row_ = std::clamp(row_, 1, std::max(rows_, 1));
    Changed();
}

void Chart::SetColumnCount(int columns) {
    columns = std::max(columns, 0);
    // A new column count shifts the start of each row, so the cells are copied one by one: two
    // rows 1 2 and 3 4 widened to three columns become 1 2 0 and 3 4 0.
    std::vector<double> cells(static_cast<std::size_t>(rows_) * columns, 0.0);
    const int kept = std::min(columns, columns_);
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < kept; ++c)
            cells[static_cast<std::size_t>(r) * columns + c] =
                cells_[static_cast<std::size_t>(r) * columns_ + c];
    cells_.swap(cells);
    while (columnLabels_.size() > columns) columnLabels_.removeLast();
    while (columnLabels_.size() < columns) columnLabels_.append(QString());
    columns_ = columns;
    column_ = std::clamp(column_, 1, std::max(columns_, 1));
    Changed();
}

int Chart::Row() const { return row_; }

void Chart::SetRow(int row) {
    // A row outside the grid is ignored and the current one stays, so labels and data set
    // afterwards go to the earlier row.
    if (row >= 1 && row <= rows_) row_ = row;
}

int Chart::Column() const { return column_; }

void Chart::SetColumn(int column) {
    if (column >= 1 && column <= columns_) column_ = column;
}

bool Chart::InGrid(int row, int column) const {
    return row >= 1 && row <= rows_ && column >= 1 && column <= columns_;
}

double& Chart::Cell(int row, int column) {
    // Does not check its arguments; callers test InGrid first. With three columns, row 2, column 1
    // is index 3.
    return cells_[static_cast<std::size_t>(row - 1) * columns_ + (column - 1)];
}

void Chart::SetRowLabel(const QString& label) {
    // The current row is at least 1, so this test is enough, and it also covers an empty grid.
    if (row_ > rows_) return;
    rowLabels_[row_ - 1] = label;
    Changed();
}

void Chart::SetColumnLabel(const QString& label) {
    if (column_ > columns_) return;
    columnLabels_[column_ - 1] = label;
    Changed();
}

void Chart::SetData(double value) {
    if (!InGrid(row_, column_)) return;
    // An infinite or undefined value would spoil the range from which the scale is built, so it is
    // stored as 0.
    Cell(row_, column_) = std::isfinite(value) ? value : 0.0;
    Changed();
}

QString Chart::RowLabel(int row) const {
    return row >= 1 && row <= rows_ ? rowLabels_[row - 1] : QString();
}

QString Chart::ColumnLabel(int column) const {
    return column >= 1 && column <= columns_ ? columnLabels_[column - 1] : QString();
}

double Chart::Data(int row, int column) const {
    if (!InGrid(row, column)) return 0.0;
    return cells_[static_cast<std::size_t>(row - 1) * columns_ + (column - 1)];
}

Chart::Type Chart::ChartType() const { return type_; }

void Chart::SetChartType(Type type) {
    type_ = type;
    Changed();
}

bool Chart::Stacking() const { return stacked_; }

void Chart::SetStacking(bool stacked) {
    stacked_ = stacked;
    Changed();
}

int Chart::SideRoom() const { return sideRoom_; }

void Chart::SetSideRoom(int pixels) {
    // Zero places the legend along the bottom; a positive value reserves that many pixels at the
    // right and puts the legend there.
    sideRoom_ = std::max(pixels, 0);
    Changed();
}

bool Chart::Repaint() const { return repaint_; }

void Chart::SetRepaint(bool repaint) {
    repaint_ = repaint;
    // Changes made while painting was off have only marked the picture, so the update they skipped
    // is asked for now.
    if (repaint_ && pictureStale_) update();
}

void Chart::Refresh() {
    // Forces a new picture even when no setter has been called.
    pictureStale_ = true;
    if (repaint_) update();
}

void Chart::Changed() {
    pictureStale_ = true;
    // Qt merges update requests that arrive before the next paint, so a run of setters costs one
    // drawing.
    if (repaint_) update();
}

QColor Chart::SeriesColour(int column) {
    static const QColor kColours[] = {
        QColor(0x2f, 0x6f, 0xc0),  // blue
        QColor(0xe0, 0x7a, 0x1f),  // orange
        QColor(0x3f, 0x9a, 0x4a),  // green
        QColor(0x8e, 0x4f, 0xb0),  // purple
        QColor(0xc8, 0x3c, 0x3c),  // red
        QColor(0x2a, 0x9d, 0x9d),  // teal
    };
    constexpr int kCount = static_cast<int>(std::size(kColours));
    // The colours repeat after six series: column 7 is blue again like column 1. Numbers below 1
    // count as 1.
    return kColours[((std::max(column, 1) - 1) % kCount)];
}

void Chart::paintEvent(QPaintEvent* /*event*/) {
    const qreal ratio = devicePixelRatioF();
    // The picture is kept in device pixels to stay sharp on scaled screens: 300 by 200 at a ratio
    // of 1.5 makes 450 by 300.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // With painting off the old picture is shown again, even when it is stale or has the wrong
    // size, so a half-filled grid does not appear.
    if (repaint_ && (pictureStale_ || picture_.size() != pixels)) {
        picture_ = QPixmap(pixels);
        // Set before the painter is made, so that Render can work in the widget's own units.
        picture_.setDevicePixelRatio(ratio);
        QPainter painter(&picture_);
        Render(painter, QRectF(QPointF(0, 0), QSizeF(size())));
        pictureStale_ = false;
    }
    QPainter painter(this);
    // Nothing has been drawn yet, for instance because painting was still off.
    if (picture_.isNull()) {
        painter.fillRect(rect(), palette().color(QPalette::Window));
        return;
    }
    // An old picture may not cover the resized widget, so the rest is filled first.
    if (picture_.size() != pixels) painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.drawPixmap(QPointF(0, 0), picture_);
}

void Chart::resizeEvent(QResizeEvent* event) {
    // No update is requested here, because Qt sends a paint event after a resize.
    pictureStale_ = true;
    QWidget::resizeEvent(event);
}

void Chart::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::LocaleChange)
        Changed();
    QWidget::changeEvent(event);
}

void Chart::Render(QPainter& painter, const QRectF& area) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // ChartDrawing measures its texts with the same font, so the painter has to use it for the
    // layout to fit.
    painter.setFont(font());
    // The chart stands on the window's own colour; its plot is a lighter pane.
    painter.fillRect(area, palette().color(QPalette::Window));
    // An empty grid shows the bare background; the layout divides by the row count and, with
    // depth, by the number of series rows.
    if (rows_ != 0 && columns_ != 0) {
        // Filled by position, so the order has to match the members of ChartGrid. ChartDrawing
        // keeps a reference to it, and it lasts until Draw has finished.
        const ChartGrid grid{rows_,         columns_, cells_,   rowLabels_,
                             columnLabels_, type_,    stacked_, sideRoom_};
        ChartDrawing(painter, area, grid, font(), palette()).Draw();
    }
    painter.restore();
}
