#include "live/Tick.h"

#include <QLabel>
#include <QTimer>
#include <exception>

#include "count/Count.h"
#include "graph/Throughput.h"
#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Tray.h"
#include "options/FrmOptions.h"
#include "platform/gui/MessageBox.h"
#include "startup/Trace.h"
#include "store/TrafficDb.h"

namespace {

// A full layout is at least this many twips high.
constexpr int kFullLayoutTwips = 1000;

// Drawing of the monitor window stays suspended while the labels change, and
// resumes however the changes end. A hidden window draws nothing anyway, and
// walking its widgets twice a second is the cost of an idle tick, so it is
// left alone.
class DrawingSuspended {
  public:
    explicit DrawingSuspended(QWidget& window) : window_(window), shown_(window.isVisible()) {
        if (shown_) window_.setUpdatesEnabled(false);
    }
    ~DrawingSuspended() {
        if (shown_) window_.setUpdatesEnabled(true);
    }
    DrawingSuspended(const DrawingSuspended&) = delete;
    DrawingSuspended& operator=(const DrawingSuspended&) = delete;

  private:
    QWidget& window_;
    bool shown_;
};

void SetScale(FrmMain& form, std::int32_t value) {
    form.DownGraph->SetMax(value);
    form.UpGraph->SetMax(form.DownGraph->Max());
}

void SetLabel(QLabel& label, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (label.text() != shown) label.setText(shown);
}

void SetTip(QWidget& widget, const std::string& text) {
    const QString tip = QString::fromStdString(text);
    if (widget.toolTip() != tip) widget.setToolTip(tip);
}

// A save never overlaps a tick: the timer is off while it runs and runs
// again afterwards if it ran before.
bool SaveWithTimerOff(QTimer& timer) {
    const bool wasActive = timer.isActive();
    timer.stop();
    const bool saved = SaveSessionTraced();
    if (wasActive) timer.start();
    return saved;
}

void RunTick() {
    FrmMain& form = MainForm();
    TickInput input;
    input.IntervalMs = form.TmrCheckit->interval();
    input.Save = [&form] { return SaveWithTimerOff(*form.TmrCheckit); };
    const TickReading reading = FormatTick(CountTick(input), form.Height() >= kFullLayoutTwips);

    if (reading.AdaptersRebuilt && OptionsFormLoaded()) OptionsForm().LoadAdaptersPage();
    {
        DrawingSuspended suspended(form);
        if (reading.Download) SetLabel(*form.lblDownload, *reading.Download);
        if (reading.Upload) SetLabel(*form.LblUpload, *reading.Upload);
        if (reading.ScaleBeforeDownBar) SetScale(form, *reading.ScaleBeforeDownBar);
        form.DownGraph->Update(reading.DownBar);
        if (reading.ScaleBeforeUpBar) SetScale(form, *reading.ScaleBeforeUpBar);
        form.UpGraph->Update(reading.UpBar);
        SetLabel(*form.LblUp, reading.RateText);
    }
    SetTip(*form.DownGraph, reading.DownTip);
    SetTip(*form.UpGraph, reading.UpTip);
    if (reading.Quota) form.ShowQuota(*reading.Quota);
    UpdateTrayTip(QString::fromStdString(reading.TrayTip));
    if (reading.Caption) form.SetCaption(QString::fromStdString(*reading.Caption));
    // Said once, after the tick: the box waits for the user while the
    // timer goes on trying to write.
    if (reading.WriteFailure) {
        const QString text = QString::fromStdString(*reading.WriteFailure);
        QTimer::singleShot(0, [text] {
            platform::ShowMessage(nullptr, platform::MsgIcon::Critical, QStringLiteral("Bytewell"),
                                  text);
        });
    }
}

}  // namespace

void TickMonitor() {
    // A timer slot: nothing may leave it, and the next tick tries again.
    try {
        RunTick();
    } catch (const std::exception& e) {
        WriteTrace(std::string(": Tick failed: ") + e.what());
    } catch (...) {
        WriteTrace(": Tick failed.");
    }
}
