#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

class QPainter;

// A chart of a data grid: rows are the categories along the horizontal axis
// (each with a label), columns are the series (each with a label, shown in the
// legend). It draws bars, lines or areas, flat or with depth, with the series
// side by side or stacked, against a value axis written in the user's locale.
//
// The grid is filled the way a recordset is walked: select a row and a column
// (both counted from 1), then set the row's label, the column's label or the
// cell's value. Drawing can be suspended while a whole grid is filled, so the
// reader never sees half of it.
class Chart : public QWidget {
    Q_OBJECT
  public:
    enum class Type { Bar3d, Bar2d, Line3d, Line2d, Area3d, Area2d };

    explicit Chart(QWidget* parent = nullptr);

    // The grid's size. Cells that remain keep their values and labels; new
    // cells hold 0 and new labels are empty. The current row and column stay
    // within the grid.
    int RowCount() const;
    void SetRowCount(int rows);
    int ColumnCount() const;
    void SetColumnCount(int columns);
    // Columns carry one level of labels.
    int ColumnLabelCount() const { return 1; }

    // The current row and column, from 1. A number outside the grid is ignored.
    int Row() const;
    void SetRow(int row);
    int Column() const;
    void SetColumn(int column);

    // Of the current row, column and cell.
    void SetRowLabel(const QString& label);
    void SetColumnLabel(const QString& label);
    void SetData(double value);

    // Of any row, column or cell (from 1); outside the grid they give "" and 0.
    QString RowLabel(int row) const;
    QString ColumnLabel(int column) const;
    double Data(int row, int column) const;

    Type ChartType() const;
    void SetChartType(Type type);
    bool Stacking() const;
    void SetStacking(bool stacked);

    // A strip along the right edge, in pixels, that the plot leaves free for
    // the owner's controls; the legend then stands at the strip's top instead
    // of below the plot.
    int SideRoom() const;
    void SetSideRoom(int pixels);

    // While repainting is off, the chart keeps showing what it drew last.
    bool Repaint() const;
    void SetRepaint(bool repaint);
    // Draws the grid as it now stands.
    void Refresh();

    // The colour of a series (from 1); the legend shows the same.
    static QColor SeriesColour(int column);

    // Draws the chart into a rectangle of any paint device (the widget paints
    // itself through it).
    void Render(QPainter& painter, const QRectF& area) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void Changed();
    bool InGrid(int row, int column) const;
    double& Cell(int row, int column);

    int rows_ = 0;
    int columns_ = 0;
    int row_ = 1;
    int column_ = 1;
    std::vector<double> cells_;  // row-major, rows_ x columns_
    QStringList rowLabels_;
    QStringList columnLabels_;
    Type type_ = Type::Bar3d;
    bool stacked_ = false;
    int sideRoom_ = 0;
    bool repaint_ = true;
    // The last picture drawn; shown as it is while repainting is off.
    QPixmap picture_;
    bool pictureStale_ = true;
};
