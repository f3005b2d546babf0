#include "graph/Throughput.h"

#include <QtWidgets/qdrawutil.h>

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "count/Count.h"

namespace {

constexpr std::uint32_t kSystemColourFlag = 0x80000000u;
constexpr std::uint32_t kDefaultBackColor = 0x8000000F;
constexpr std::uint32_t kDefaultForeColor = 0x80000012;
constexpr std::int32_t kDefaultMax = 100;
constexpr std::int32_t kDefaultBarWidth = 2;
// The sunken client edge of the three-dimensional appearance.
constexpr int kEdgeWidth = 2;

// System colour n of the host's numbering, taken from the widget's palette.
QColor SystemColour(const QPalette& palette, std::uint32_t index) {
    switch (index) {
        case 1:   // desktop
        case 12:  // application workspace
        case 16:  // button shadow
            return palette.color(QPalette::Dark);
        case 2:   // active caption
        case 13:  // highlight
        case 27:  // active caption gradient
        case 29:  // menu highlight
            return palette.color(QPalette::Highlight);
        case 3:   // inactive caption
        case 28:  // inactive caption gradient
            return palette.color(QPalette::Mid);
        case 4:   // menu
        case 30:  // menu bar
            return palette.color(QPalette::Window);
        case 5:  // window background
            return palette.color(QPalette::Base);
        case 6:   // window frame
        case 21:  // dark 3D shadow
            return palette.color(QPalette::Shadow);
        case 7:  // menu text
            return palette.color(QPalette::WindowText);
        case 8:  // window text
            return palette.color(QPalette::Text);
        case 9:   // caption text
        case 14:  // highlighted text
            return palette.color(QPalette::HighlightedText);
        case 17:  // grey text
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case 18:  // button text
            return palette.color(QPalette::ButtonText);
        case 19:  // inactive caption text
            return palette.color(QPalette::Disabled, QPalette::Text);
        case 20:  // button highlight
            return palette.color(QPalette::Light);
        case 22:  // 3D light
            return palette.color(QPalette::Midlight);
        case 23:  // tooltip text
            return palette.color(QPalette::ToolTipText);
        case 24:  // tooltip background
            return palette.color(QPalette::ToolTipBase);
        case 26:  // hot-tracked item
            return palette.color(QPalette::Link);
        default:  // 0 scroll bar, 10/11 borders, 15 button face and anything unknown
            return palette.color(QPalette::Button);
    }
}

QRgb ResolveColour(const QPalette& palette, std::uint32_t colour) {
    if (colour & kSystemColourFlag) return SystemColour(palette, colour & ~kSystemColourFlag).rgb();
    return qRgb(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

bool ReadInt(const QVariant& value, std::int64_t* out) {
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (ok) {
        *out = number;
        return true;
    }
    const double real = value.toDouble(&ok);
    if (!ok || !std::isfinite(real)) return false;
    *out = static_cast<std::int64_t>(std::nearbyint(real));
    return true;
}

bool ReadBool(const QVariant& value, bool* out) {
    if (value.metaType().id() == QMetaType::Bool) {
        *out = value.toBool();
        return true;
    }
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        *out = true;
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        *out = false;
        return true;
    }
    std::int64_t number = 0;
    if (!ReadInt(value, &number)) return false;
    *out = number != 0;
    return true;
}

}  // namespace

Throughput::Throughput(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    InitProperties();
}

std::uint32_t Throughput::BackColor() const { return backColor_; }

void Throughput::SetBackColor(std::uint32_t colour) {
    // The new background erases the waiting bars with the rest.
    DropWaiting();
    backColor_ = colour;
    ResolveColours();
    // A new background erases what was drawn, as on any drawing surface of the host.
    if (!picture_.isNull()) picture_.fill(backRgb_);
    update();
    emit PropertyChanged(QStringLiteral("BackColor"));
}

std::uint32_t Throughput::ForeColor() const { return foreColor_; }

void Throughput::SetForeColor(std::uint32_t colour) {
    DrawWaiting();
    foreColor_ = colour;
    ResolveColours();
    emit PropertyChanged(QStringLiteral("ForeColor"));
}

std::int32_t Throughput::Max() const { return max_; }

void Throughput::SetMax(double value) {
    // The tick counts on this very rounding when it moves the scale.
    const std::int32_t newMax = ScaleValue(value);
    const std::int32_t oldMax = max_;
    if (newMax != oldMax && !picture_.isNull()) {
        if (Waits()) {
            Wait({Step::Kind::Rescale, oldMax, newMax});
        } else {
            DrawWaiting();
            Rescale(oldMax, newMax);
            update();
        }
    }
    max_ = newMax;
    emit PropertyChanged(QStringLiteral("Max"));
}

// Bars keep their base edge; a bar drawn against oldMax gets the height it
// would have had against newMax (nearest row sampling).
void Throughput::Rescale(std::int32_t oldMax, std::int32_t newMax) {
    if (oldMax <= 0 || newMax <= 0) {
        picture_.fill(backRgb_);
        return;
    }
    const double ratio = static_cast<double>(newMax) / oldMax;
    const int rows = picture_.height();
    const qsizetype rowBytes = picture_.bytesPerLine();
    const auto sourceRow = [&](int y) -> int {
        if (inverted_) return static_cast<int>(std::floor((y + 0.5) * ratio));
        return static_cast<int>(std::floor(height_ - (height_ - y - 0.5) * ratio));
    };
    // The copy is done in place, so every row is read before it is
    // overwritten: growing bars read rows nearer the base and are written
    // from the far edge on, shrinking bars the other way round.
    const bool fromTop = inverted_ ? ratio > 1.0 : ratio < 1.0;
    for (int i = 0; i < rows; ++i) {
        const int y = fromTop ? i : rows - 1 - i;
        const int source = sourceRow(y);
        uchar* target = picture_.scanLine(y);
        if (source < 0 || source >= rows) {
            std::fill_n(reinterpret_cast<QRgb*>(target), picture_.width(), backRgb_);
        } else if (source != y) {
            std::memcpy(target, picture_.constScanLine(source), rowBytes);
        }
    }
}

std::int32_t Throughput::BarWidth() const { return barWidth_; }

void Throughput::SetBarWidth(std::int32_t value) {
    barWidth_ = value;
    Resize();
    emit PropertyChanged(QStringLiteral("BarWidth"));
}

bool Throughput::Flat() const { return flat_; }

void Throughput::SetFlat(bool value) {
    flat_ = value;
    Resize();
    emit PropertyChanged(QStringLiteral("Flat"));
}

bool Throughput::Inverted() const { return inverted_; }

void Throughput::SetInverted(bool value) {
    inverted_ = value;
    Resize();
    emit PropertyChanged(QStringLiteral("Inverted"));
}

void Throughput::Update(std::int32_t value) {
    if (picture_.isNull()) return;
    if (Waits()) {
        Wait({Step::Kind::Bar, value, max_});
        return;
    }
    DrawWaiting();
    DrawBar(value, max_);
    update();
}

void Throughput::DrawBar(std::int32_t value, std::int32_t max) {
    const int w = picture_.width();
    const int rows = picture_.height();
    const int shift = barWidth_;
    if (shift >= w || shift <= -w) {
        picture_.fill(backRgb_);
    } else if (shift != 0) {
        const int keep = w - std::abs(shift);
        const int from = shift > 0 ? shift : 0;
        const int to = shift > 0 ? 0 : -shift;
        // One detach for the whole picture rather than one per line.
        uchar* const bits = picture_.bits();
        const qsizetype stride = picture_.bytesPerLine();
        for (int y = 0; y < rows; ++y) {
            auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
            std::memmove(line + to, line + from, static_cast<size_t>(keep) * sizeof(QRgb));
        }
    }
    FillBox(width_, height_, width_ - barWidth_, 0, backRgb_);
    if (value > 0 && max > 0) {
        double scaled = static_cast<double>(value) / max * height_ - 1.0;
        // Anything beyond the far edge looks the same; keeps the conversion in range.
        scaled = std::clamp(scaled, -2.0, static_cast<double>(height_) + 2.0);
        const int h = static_cast<int>(std::nearbyint(scaled));
        if (inverted_)
            FillBox(width_, 0, width_ - barWidth_, h, foreRgb_);
        else
            FillBox(width_, height_, width_ - barWidth_, height_ - h, foreRgb_);
    }
}

// A graph nobody sees is not scrolled twice a second: its bars and scale
// changes wait, in order, until it shows or its picture is asked for. Each
// column of the picture is changed on its own (a bar fills the newest
// columns, a rescale maps rows within each column), so once the waiting bars
// have filled the whole width, everything before them can no longer be seen
// and is dropped: the list stays as short as the graph is wide.
bool Throughput::Waits() const { return barWidth_ > 0 && !isVisible(); }

void Throughput::Wait(const Step& step) {
    waiting_.push_back(step);
    if (step.kind != Step::Kind::Bar) return;
    ++waitingBars_;
    const int fill = (picture_.width() + barWidth_ - 1) / barWidth_;
    while (waitingBars_ > fill) {
        const bool bar = waiting_.front().kind == Step::Kind::Bar;
        waiting_.pop_front();
        if (bar) --waitingBars_;
    }
    // The rescales left before the first bar only act on what that bar
    // and those after it scroll out.
    while (waitingBars_ == fill && waiting_.front().kind != Step::Kind::Bar) waiting_.pop_front();
}

void Throughput::DrawWaiting() {
    if (waiting_.empty()) return;
    for (const Step& step : waiting_) {
        if (step.kind == Step::Kind::Bar)
            DrawBar(step.value, step.max);
        else
            Rescale(step.value, step.max);
    }
    waiting_.clear();
    waitingBars_ = 0;
}

void Throughput::DropWaiting() {
    waiting_.clear();
    waitingBars_ = 0;
}

void Throughput::InitProperties() {
    SetBackColor(kDefaultBackColor);
    SetForeColor(kDefaultForeColor);
    SetMax(kDefaultMax);
    SetBarWidth(kDefaultBarWidth);
    SetFlat(false);
    SetInverted(false);
}

void Throughput::ReadProperties(const QVariantMap& bag) {
    const auto colour = [&](const char* name, std::uint32_t fallback, auto setter) {
        const auto it = bag.constFind(QLatin1String(name));
        if (it == bag.cend()) {
            (this->*setter)(fallback);
            return;
        }
        std::int64_t number = 0;
        if (ReadInt(*it, &number) && number >= std::numeric_limits<std::int32_t>::min() &&
            number <= std::numeric_limits<std::uint32_t>::max())
            (this->*setter)(static_cast<std::uint32_t>(number));
    };
    colour("BackColor", kDefaultBackColor, &Throughput::SetBackColor);
    colour("ForeColor", kDefaultForeColor, &Throughput::SetForeColor);

    const auto maxIt = bag.constFind(QStringLiteral("Max"));
    if (maxIt == bag.cend()) {
        SetMax(kDefaultMax);
    } else {
        bool ok = false;
        const double value = maxIt->toDouble(&ok);
        if (ok && std::isfinite(value)) SetMax(value);
    }

    const auto widthIt = bag.constFind(QStringLiteral("BarWidth"));
    if (widthIt == bag.cend()) {
        SetBarWidth(kDefaultBarWidth);
    } else {
        std::int64_t number = 0;
        if (ReadInt(*widthIt, &number) && number >= std::numeric_limits<std::int32_t>::min() &&
            number <= std::numeric_limits<std::int32_t>::max())
            SetBarWidth(static_cast<std::int32_t>(number));
    }

    const auto flag = [&](const char* name, auto setter) {
        const auto it = bag.constFind(QLatin1String(name));
        bool value = false;
        if (it == bag.cend() || ReadBool(*it, &value)) (this->*setter)(value);
    };
    flag("Flat", &Throughput::SetFlat);
    flag("Inverted", &Throughput::SetInverted);
}

QVariantMap Throughput::WriteProperties() const {
    QVariantMap bag;
    bag.insert(QStringLiteral("BackColor"), static_cast<qlonglong>(backColor_));
    bag.insert(QStringLiteral("ForeColor"), static_cast<qlonglong>(foreColor_));
    bag.insert(QStringLiteral("Max"), max_);
    bag.insert(QStringLiteral("BarWidth"), barWidth_);
    bag.insert(QStringLiteral("Flat"), flat_);
    bag.insert(QStringLiteral("Inverted"), inverted_);
    return bag;
}

const QImage& Throughput::Picture() const {
    // What waits belongs to the picture as it stands.
    const_cast<Throughput*>(this)->DrawWaiting();
    return picture_;
}

void Throughput::paintEvent(QPaintEvent*) {
    DrawWaiting();
    QPainter painter(this);
    const int edge = FrameWidth();
    if (edge > 0) qDrawWinPanel(&painter, rect(), palette(), true);
    if (!picture_.isNull()) painter.drawImage(QPoint(edge, edge), picture_);
}

void Throughput::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Resize();
}

void Throughput::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        DrawWaiting();
        ResolveColours();
        update();
    }
}

int Throughput::FrameWidth() const { return flat_ ? 0 : kEdgeWidth; }

void Throughput::Resize() {
    // A new picture starts empty: nothing that waited for the old one shows.
    DropWaiting();
    const int edge = FrameWidth();
    width_ = std::max(0, width() - 2 * edge);
    height_ = std::max(0, height() - 2 * edge);
    if (width_ == 0 || height_ == 0) {
        picture_ = QImage();
    } else {
        if (picture_.width() != width_ || picture_.height() != height_)
            picture_ = QImage(width_, height_, QImage::Format_RGB32);
        picture_.fill(backRgb_);
    }
    update();
}

void Throughput::ResolveColours() {
    backRgb_ = ResolveColour(palette(), backColor_);
    foreRgb_ = ResolveColour(palette(), foreColor_);
}

// A filled box including both corner points, clipped to the picture.
void Throughput::FillBox(int x1, int y1, int x2, int y2, QRgb colour) {
    const int left = std::max(0, std::min(x1, x2));
    const int right = std::min(picture_.width() - 1, std::max(x1, x2));
    const int top = std::max(0, std::min(y1, y2));
    const int bottom = std::min(picture_.height() - 1, std::max(y1, y2));
    if (left > right || top > bottom) return;
    uchar* const bits = picture_.bits();
    const qsizetype stride = picture_.bytesPerLine();
    for (int y = top; y <= bottom; ++y) {
        auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
        std::fill(line + left, line + right + 1, colour);
    }
}
