#include "live/Tick.h"

#include <QLabel>
#include <QTimer>
#include <exception>
#include <optional>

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

// The newest count of the ticks while the monitor window is hidden: nobody
// reads a hidden window's labels, tips and caption, so their texts are made
// once, of the newest count, when the window shows. A volume without a text
// (below zero) keeps the last one that had one, as the labels would.
struct HeldCount {
    std::optional<TickCount> count;
    bool fullLayout = true;
    std::optional<double> received;
    std::optional<double> sent;
};

HeldCount& Held() {
    static HeldCount held;
    return held;
}

void Hold(const TickCount& count, bool fullLayout) {
    HeldCount& held = Held();
    held.count = count;
    held.fullLayout = fullLayout;
    if (count.Received >= 0) held.received = count.Received;
    if (count.Sent >= 0) held.sent = count.Sent;
}

// The tray tip of the newest count, made when the tray asks for it.
std::optional<TickCount>& TipCount() {
    static std::optional<TickCount> count;
    return count;
}

bool& TipFullLayout() {
    static bool full = true;
    return full;
}

QString HeldTrayTip() {
    const std::optional<TickCount>& count = TipCount();
    return count ? QString::fromStdString(FormatTick(*count, TipFullLayout()).TrayTip) : QString();
}

void ShowTexts(FrmMain& form, const TickReading& reading) {
    SetTip(*form.DownGraph, reading.DownTip);
    SetTip(*form.UpGraph, reading.UpTip);
    if (reading.Caption) form.SetCaption(QString::fromStdString(*reading.Caption));
}

void AddBars(FrmMain& form, const TickBars& bars) {
    if (bars.ScaleBeforeDownBar) SetScale(form, *bars.ScaleBeforeDownBar);
    form.DownGraph->Update(bars.DownBar);
    if (bars.ScaleBeforeUpBar) SetScale(form, *bars.ScaleBeforeUpBar);
    form.UpGraph->Update(bars.UpBar);
}

void ShowReading(FrmMain& form, const TickReading& reading) {
    {
        DrawingSuspended suspended(form);
        if (reading.Download) SetLabel(*form.lblDownload, *reading.Download);
        if (reading.Upload) SetLabel(*form.LblUpload, *reading.Upload);
        AddBars(form, reading);
        SetLabel(*form.LblUp, reading.RateText);
    }
    ShowTexts(form, reading);
}

// Hidden, the tick adds its bars (the graphs keep them until they show),
// keeps its count for the labels, and gives the tray its tip, made now only
// when the tray cannot ask for it later.
void HoldReading(FrmMain& form, const TickCount& count, bool fullLayout) {
    AddBars(form, count);
    Hold(count, fullLayout);
    if (TrayTipCanWait()) {
        TipCount() = count;
        TipFullLayout() = fullLayout;
        HoldTrayTip(&HeldTrayTip);
    } else {
        TipCount().reset();
        UpdateTrayTip(QString::fromStdString(FormatTick(count, fullLayout).TrayTip));
    }
}

// What a counted tick shows: in the window when it is shown, else held for
// it, and in the tray, the volume left and a box for a failed write.
void ShowCount(FrmMain& form, const TickCount& count) {
    const bool fullLayout = form.Height() >= kFullLayoutTwips;

    if (count.AdaptersRebuilt && OptionsFormLoaded()) OptionsForm().LoadAdaptersPage();
    if (form.isVisible()) {
        const TickReading reading = FormatTick(count, fullLayout);
        ShowReading(form, reading);
        UpdateTrayTip(QString::fromStdString(reading.TrayTip));
    } else {
        HoldReading(form, count, fullLayout);
    }
    if (count.Quota) form.ShowQuota(*count.Quota);
    // Said once, after the tick: the box waits for the user while the
    // timer goes on trying to write.
    if (count.WriteFailure) {
        const QString text = QString::fromStdString(*count.WriteFailure);
        QTimer::singleShot(0, [text] {
            platform::ShowMessage(nullptr, platform::MsgIcon::Critical, QStringLiteral("Bytewell"),
                                  text);
        });
    }
}

void RunTick() {
    FrmMain& form = MainForm();
    TickInput input;
    input.IntervalMs = form.TmrCheckit->interval();
    input.Save = [&form] { return SaveWithTimerOff(*form.TmrCheckit); };
    ShowCount(form, CountTick(input));
}

}  // namespace

void ShowHeldReading() {
    HeldCount& held = Held();
    if (!held.count) return;
    TickCount count = *held.count;
    count.Received = held.received.value_or(-1);
    count.Sent = held.sent.value_or(-1);
    const TickReading reading = FormatTick(count, held.fullLayout);
    held = HeldCount{};
    FrmMain& form = MainForm();
    if (reading.Download) SetLabel(*form.lblDownload, *reading.Download);
    if (reading.Upload) SetLabel(*form.LblUpload, *reading.Upload);
    SetLabel(*form.LblUp, reading.RateText);
    ShowTexts(form, reading);
}

void ShowCountedApart(const CountedApart& counted) {
    if (!counted.Last) return;
    FrmMain& form = MainForm();
    for (std::size_t i = 0; i + 1 < counted.Bars.size(); ++i) AddBars(form, counted.Bars[i]);
    // The volumes the earlier ticks held, which the last one keeps unless it
    // has its own.
    HeldCount& held = Held();
    if (counted.Received) held.received = counted.Received;
    if (counted.Sent) held.sent = counted.Sent;
    ShowCount(form, *counted.Last);
}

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
