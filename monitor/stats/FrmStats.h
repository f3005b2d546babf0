#pragma once

#include <QDialog>
#include <QHash>
#include <QRect>

class Chart;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// The statistics window: one of eight summaries of the traffic log as a chart
// or as a report. It is modeless and released when it closes; every opening
// builds it afresh from the choices stored by its OK button.
class FrmStats : public QDialog {
    Q_OBJECT
  public:
    static constexpr const char* kCaption = "Bytewell, Keeps an eye on your downloads...";
    // The smallest outer size, title bar and borders included, in pixels.
    static constexpr int kMinWidth = 630;
    static constexpr int kMinHeight = 475;
    // The window's outer size as laid out, in twips.
    static constexpr int kDesignWidth = 9755;
    static constexpr int kDesignHeight = 7195;

    explicit FrmStats(QWidget* parent = nullptr);
    ~FrmStats() override;

    QComboBox* lst23d = nullptr;
    QComboBox* LstChrtLine = nullptr;
    QCheckBox* ChkStacked = nullptr;
    QLabel* lblStack = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* LstChartPeriod = nullptr;
    Chart* LogChart = nullptr;
    QTreeWidget* LstData = nullptr;
    QPushButton* BttReport = nullptr;
    QPushButton* BttExport = nullptr;
    QPushButton* CmdOK = nullptr;

    // True while FillChart runs; a click on the lists or the check box then
    // starts no second fill.
    bool ChartBusy = false;

    // Rebuilds the chart (and the report when it is shown) from the database
    // for the current choices. A database failure is shown in a box; the
    // window stays usable.
    void FillChart();
    // Copies the chart's grid into the report.
    void FilList();
    // Whether the report, rather than the chart, is shown.
    bool ReportShown() const;

    void BttReport_Click();
    void BttExport_Click();
    void CmdOK_Click();

    // A control's geometry in twips as last placed: left, top, width, height.
    QRect TwipsGeometry(const QWidget* control) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void CreateControls();
    void Place(QWidget* control, int left, int top, int width, int height);
    void LayOut();
    void KeepMinimumSize();
    void FitOnceFramed();
    void ChoiceClicked();
    void ShowStackOption(bool shown);
    void ClearReport();

    QHash<const QWidget*, QRect> twips_;
    // Whether the chart has rows to show (the last fill found any).
    bool chartHasRows_ = false;
    // Whether the window was fitted to the screen with its title bar and
    // borders known.
    bool fittedInFrame_ = false;
};
