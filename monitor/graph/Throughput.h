#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <deque>

class QSettings;

// A strip chart of vertical bars: each Update scrolls the picture left by one
// bar and draws the new bar at the right edge. The picture is the only history.
class Throughput : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* kClassName = "Bytewell.Throughput";

    explicit Throughput(QWidget* parent = nullptr);

    std::uint32_t BackColor() const;
    void SetBackColor(std::uint32_t colour);
    std::uint32_t ForeColor() const;
    void SetForeColor(std::uint32_t colour);
    std::int32_t Max() const;
    // Takes a fractional value rounded to the nearest whole number, halves to even.
    void SetMax(double value);
    std::int32_t BarWidth() const;
    void SetBarWidth(std::int32_t value);
    bool Flat() const;
    void SetFlat(bool value);
    bool Inverted() const;
    void SetInverted(bool value);

    void Update(std::int32_t value);

    // Property persistence under the bag names "BackColor", "ForeColor",
    // "Max", "BarWidth", "Flat" and "Inverted".
    void InitProperties();
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

    // The picture as drawn (for tests and painting).
    const QImage& Picture() const;

  signals:
    // Reported for every property set, with its bag name.
    void PropertyChanged(const QString& name);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // A bar (value drawn against max) or a rescale (of bars drawn against
    // value to max) not drawn yet.
    struct Step {
        enum class Kind { Bar, Rescale } kind;
        std::int32_t value;
        std::int32_t max;
    };

    void DrawBar(std::int32_t value, std::int32_t max);
    void Rescale(std::int32_t oldMax, std::int32_t newMax);
    bool Waits() const;
    void Wait(const Step& step);
    void DrawWaiting();
    void DropWaiting();
    void Resize();
    void ResolveColours();
    void FillBox(int x1, int y1, int x2, int y2, QRgb colour);
    int FrameWidth() const;

    std::int32_t barWidth_ = 2;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t max_ = 100;
    bool inverted_ = false;
    std::uint32_t backColor_ = 0x8000000F;
    std::uint32_t foreColor_ = 0x80000012;
    bool flat_ = false;
    QRgb backRgb_ = 0;
    QRgb foreRgb_ = 0;
    QImage picture_;
    std::deque<Step> waiting_;
    int waitingBars_ = 0;
};
