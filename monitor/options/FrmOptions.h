#pragma once

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QPalette>
#include <QRect>
#include <cstdint>

class QCheckBox;
class QFrame;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabBar;
class QTimer;
class QToolButton;
struct SettingValues;

// The options dialog. It is loaded once, hidden, and stays loaded for the
// whole run: its controls are the live store of most settings.
class FrmOptions : public QDialog {
    Q_OBJECT
  public:
    explicit FrmOptions(QWidget* parent = nullptr);
    ~FrmOptions() override;

    QTabBar* TbPages = nullptr;
    QGroupBox* brGeneral = nullptr;
    QCheckBox* ChkDblClick = nullptr;  // three-state
    QCheckBox* Chkkbits = nullptr;
    QComboBox* CboTransparent = nullptr;
    QLabel* LblTransparent = nullptr;
    QLabel* LblExport2 = nullptr;
    QComboBox* CboChartType = nullptr;
    QLineEdit* TxtCsvFile = nullptr;
    QToolButton* BttBrowse = nullptr;
    QToolButton* BttExport = nullptr;
    // Ticked while the user's autostart entry is there (platform/Autostart.h):
    // read from the file whenever the dialog is shown, written on OK.
    QCheckBox* ChkAutostart = nullptr;
    QLineEdit* txtAdapters = nullptr;
    QListWidget* LstAdapters = nullptr;
    QLabel* lblAttention = nullptr;
    QPushButton* BttClear = nullptr;
    QLabel* lblvolume1 = nullptr;
    QLineEdit* TxtMaxMB = nullptr;
    QLabel* lblvolume2 = nullptr;
    QLineEdit* Txtperiod = nullptr;
    QComboBox* cboPeriodType = nullptr;
    QLabel* lblStartDay = nullptr;
    QLineEdit* TxtStartnthDay = nullptr;
    QLabel* lblpreview = nullptr;
    QLabel* LblStartdate = nullptr;
    QCheckBox* ChkWhatsleft = nullptr;
    QCheckBox* ChkPlayMusic = nullptr;
    // Ticked (the design value): the volume's warnings also show on the
    // desktop as notifications.
    QCheckBox* ChkNotify = nullptr;
    QPushButton* BttOK = nullptr;
    QLabel* LinkToWeb = nullptr;

    std::int16_t DblClickState = 0;
    bool DblClickGuard = false;
    double PreviewVolumeCache = 0;
    QDateTime PreviewStartDate;

    // Removes the last two entries of the window menu (the separator and the
    // Close command), so BttOK is the only way to close the dialog.
    void TrimSystemMenu();

    // Shows the settings start-up has just read in the controls, a page at a
    // time: the live settings, and the maximum, period and start day of the
    // monitor state in their fields. The double-click box steps through its
    // states.
    void ShowStoredSettings();
    // Shows Live().Adapters in LstAdapters (the tick rebuilds the list).
    void LoadAdaptersPage();

    void RefreshPreview();
    // BttOK: validates the text fields, stores the settings, applies them and
    // hides the dialog.
    void BttOK_Click();

    // Leads the user to the export: the dialog is shown on the page it shows,
    // and LblExport2 turns red and bold, flashes for four seconds (bold,
    // regular, bold, regular, a second each) and then looks as it did. The
    // dialog stays responsive meanwhile.
    void DrawAttentionToExport();

    // The work on the log as a whole (ExportAndClear.cpp). BttBrowse picks the
    // folder of the export file into TxtCsvFile. ExportLog (BttExport) writes
    // the summary chosen in CboChartType to the file named in TxtCsvFile and
    // returns whether it did. ClearDatabase (BttClear) erases the log after
    // asking, and returns whether it did.
    void BttBrowse_Click();
    bool ExportLog();
    bool ClearDatabase();

    // The product's web address shown and opened by LinkToWeb.
    static QString WebAddress();

    // A control's design geometry in twips (left, top, width, height), as last placed.
    QRect TwipsGeometry(const QWidget* control) const;

    // Fits the dialog to its screen before it shows, and once more when the
    // window manager has framed it: on a screen too small for it, the dialog
    // is as large as the screen's free area allows and its face scrolls, the
    // control with the focus kept in view.
    void FitToScreen();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QSize DesignSize() const;
    void ScrollTheFace();
    void FitOnceFramed();
    // The dialog is handled a page at a time (General - Export, Adapters,
    // Reset, Volume Left): each page's controls are created, shown with
    // their values and stored into the saved settings by functions of its
    // own.
    void CreateControls();
    void CreateTabStrip();
    void CreateGeneralPage();
    void CreateResetPage();
    void CreateVolumePage();
    void CreateDblClickBox();
    void CreateAdaptersPage();
    void CreateDialogButtons();
    // The pages' lists and the values they start with.
    void LoadGeneralDesign();
    void LoadVolumeDesign();
    void LoadGeneralPage(const SettingValues& values);
    void LoadVolumeChecks(const SettingValues& values);
    void LoadVolumeFields(const SettingValues& values);
    void Place(QWidget* control, int left, int top, int width, int height);
    void SetTwips(QWidget* control, const QRect& twips);
    // Shows the page of that caption and hides the others.
    void ShowPage(const QString& caption);
    void ShowGeneralPage(bool shown);
    void ShowAdaptersPage(bool shown);
    void ShowResetPage(bool shown);
    void ShowVolumePage(bool shown);
    void ArrangeVolumePage(bool preview);
    void FitTexts();
    void TbPages_Click();
    void ChkDblClick_Click();
    void cboPeriodType_Click();
    void ValidateField(QLineEdit* field, bool preview);
    void SelectEntry(QComboBox* list, int index, void (FrmOptions::*clickHandler)());
    void ConnectLiveSettings();
    void StoreLiveSettings();
    // The texts of the three number fields as loaded or last stored. A field
    // whose text still is that is untouched: OK stores its value as it was
    // loaded, and only an edited field is validated.
    void KeepLoadedTexts();
    bool Edited(const QLineEdit* field) const;
    QHash<const QLineEdit*, QString> loadedTexts_;
    void StoreAdapterSelection();

    // OK stores the dialog a page at a time into the values it saves; the
    // autostart entry, a file of its own, is stored first and says whether
    // it could be. The saved values then reach the monitor window.
    bool StoreAutostart();
    void StoreGeneralPage(SettingValues& values) const;
    void StoreAdaptersPage(SettingValues& values) const;
    void StoreVolumePage(SettingValues& values) const;
    void ApplyToMonitorWindow(const SettingValues& values);

    // Set while the controls are being filled from the live settings, so
    // they do not write back a half-filled list.
    bool showingLive_ = false;

    void ExportAttentionStep();

    QTimer* exportAttention_ = nullptr;
    int exportAttentionSeconds_ = 0;
    QPalette exportLabelPalette_;

    QFrame* pagePane_ = nullptr;
    // Everything on the dialog below the tab row moves down by the row's height.
    int tabRowShift_ = 0;
    // The dialog's face in a scroll area, once a screen was too small.
    class QScrollArea* scroller_ = nullptr;
    bool fitOnceFramed_ = false;
    QHash<const QWidget*, QRect> twips_;
    // The width in twips a control needs for its text with the dialog's font.
    QHash<const QWidget*, int> fittedWidth_;
};
