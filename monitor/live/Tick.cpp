#include "live/Tick.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <cmath>
#include <exception>
#include <limits>

#include "Version.h"
#include "graph/Throughput.h"
#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Tray.h"
#include "options/FrmOptions.h"
#include "platform/Clock.h"
#include "platform/Db.h"
#include "platform/Locale.h"
#include "startup/MonitorState.h"
#include "startup/Trace.h"
#include "store/Quota.h"
#include "store/TrafficDb.h"

namespace {

// A session is saved before its unsaved volume of either direction passes
// this, so its byte counts fit the Log table's 32-bit columns.
constexpr double kVolumeCap = 2000000000.0;
constexpr double kKbitFactor = 8.192;
// Captions at most this long get the program's name and version.
constexpr int kShortCaption = 14;
constexpr int kLongRateLine = 53;
// A Height() of this many twips or more is the full layout.
constexpr int kFullLayoutTwips = 1000;

QString FN(const QLocale& locale, double value, int decimals) {
    return locale.toString(value, 'f', decimals);
}

std::int32_t RoundToInt(double value) {
    const double rounded = std::nearbyint(value);
    if (!(rounded > std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (!(rounded < std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

// The table of the current tick; kept between ticks so a steady table is read
// without allocating.
std::vector<platform::IfRow>& TableRows() {
    static std::vector<platform::IfRow> rows;
    return rows;
}

// Drawing of the monitor window stays suspended while the labels change, and
// resumes however the changes end.
class DrawingSuspended {
  public:
    explicit DrawingSuspended(QWidget& window) : window_(window) {
        window_.setUpdatesEnabled(false);
    }
    ~DrawingSuspended() { window_.setUpdatesEnabled(true); }
    DrawingSuspended(const DrawingSuspended&) = delete;
    DrawingSuspended& operator=(const DrawingSuspended&) = delete;

  private:
    QWidget& window_;
};

// A save never overlaps a tick: the timer is off while it runs. Returns
// whether the session was written.
bool SaveWithTimerOff(QTimer& timer) {
    const bool wasActive = timer.isActive();
    timer.stop();
    bool saved = false;
    try {
        saved = SaveSession();
    } catch (const std::exception& e) {
        WriteTrace(QStringLiteral(": Saving the session failed: ") +
                   QString::fromLocal8Bit(e.what()));
    }
    if (wasActive) timer.start();
    return saved;
}

void SetScale(FrmMain& form, double value) {
    form.DownGraph->SetMax(value);
    form.UpGraph->SetMax(form.DownGraph->Max());
}

void SetGraphTip(Throughput& graph, bool kbit, const QLocale& locale) {
    const QString tip =
        QStringLiteral("Graph Max: ") +
        (kbit ? FN(locale, graph.Max() * kKbitFactor, 0) : QString::number(graph.Max()));
    if (graph.toolTip() != tip) graph.setToolTip(tip);
}

void SetLabel(QLabel& label, const QString& text) {
    if (label.text() != text) label.setText(text);
}

void RunTick() {
    MonitorState& s = State();
    FrmMain& form = MainForm();
    FrmOptions& options = OptionsForm();
    const QLocale locale = UserLocale();
    std::vector<platform::IfRow>& rows = TableRows();

    // The table, the adapter list and the sums of the selected rows.
    if (platform::GetIfTable(rows)) {
        s.RecvTotal = 0;
        s.SentTotal = 0;
        QListWidget& list = *options.LstAdapters;
        if (static_cast<std::size_t>(list.count()) != rows.size()) {
            try {
                RefreshAdapterList(rows);
            } catch (const std::exception& e) {
                WriteTrace(QStringLiteral(": Refreshing the adapter list failed: ") +
                           QString::fromLocal8Bit(e.what()));
            }
        }
        const std::size_t counted = std::min(rows.size(), static_cast<std::size_t>(list.count()));
        for (std::size_t i = 0; i < counted; ++i) {
            if (list.item(static_cast<int>(i))->isSelected()) {
                s.RecvTotal += static_cast<double>(rows[i].InOctets);
                s.SentTotal += static_cast<double>(rows[i].OutOctets);
            }
        }
        // A first sample (of the run, after a save, or after ticks with
        // nothing selected) is the session's baseline: it shows 0 KB, and the
        // volume left is not charged with the counters' whole history.
        if (s.RecvPrev == 0 && s.SentPrev == 0) {
            s.RecvBase = s.RecvTotal;
            s.SentBase = s.SentTotal;
        }
    }

    const bool kbit = options.Chkkbits->checkState() != Qt::Unchecked;
    const double factor = kbit ? kKbitFactor : 1.0;
    const QString unit = kbit ? QStringLiteral(" Kbps.") : QStringLiteral(" kBps.");
    QString volumeText;
    {
        // The labels, the caption and the rate line, drawn once at the end.
        DrawingSuspended suspended(form);

        if (s.RecvTotal - s.RecvBase >= 0)
            SetLabel(*form.lblDownload, FormatVolume(s.RecvTotal - s.RecvBase));
        if (s.SentTotal - s.SentBase >= 0)
            SetLabel(*form.LblUpload, FormatVolume(s.SentTotal - s.SentBase));
        const double volume = (s.RecvTotal + s.SentTotal) - s.SentBase - s.RecvBase;
        if (volume >= 0) volumeText = FormatVolume(volume);

        if (form.Height() >= kFullLayoutTwips) {
            QString caption = volumeText;
            if (caption.size() <= kShortCaption) {
                caption +=
                    QStringLiteral(" - Bytewell %1.%2").arg(version::kMajor).arg(version::kMinor);
            }
            form.SetCaption(caption);
        }

        const double seconds = form.TmrCheckit->interval() / 1000.0;
        QString rateText;
        if (s.RecvTotal - s.RecvPrev <= 0 || s.RecvPrev <= 0) {
            rateText =
                QStringLiteral("D: ") +
                (kbit ? QStringLiteral("0,0 Kbps. (Avg: ") : QStringLiteral("0,0 kBps. (Avg: ")) +
                FN(locale, s.AvgDown * factor, 1) + QStringLiteral(" - Max: ") +
                FN(locale, s.MaxDown * factor, 1) + QStringLiteral(")");
            form.DownGraph->Update(0);
        } else {
            const double rate = ((s.RecvTotal - s.RecvPrev) / 1000.0) / seconds;
            if (rate > 0.5) s.AvgDown = (s.AvgDown * s.SampleCount + rate) / (s.SampleCount + 1);
            s.SampleCount += 1;
            if (s.MaxDown < rate) s.MaxDown = rate;
            const double scale = form.DownGraph->Max();
            if (rate > scale + 1) {
                if (rate < 4 * s.AvgDown) SetScale(form, rate + 10);
            } else if (s.AvgDown < scale / 8 && scale > 5 && s.AvgDown > 5) {
                SetScale(form, std::nearbyint(double(s.AvgDown)) + 1);
            }
            form.DownGraph->Update(RoundToInt(rate));
            rateText = QStringLiteral("D: ") + FN(locale, rate * factor, 1) + unit +
                       QStringLiteral(" (Avg: ") + FN(locale, s.AvgDown * factor, 1) +
                       QStringLiteral(" - Max: ") + FN(locale, s.MaxDown * factor, 1) +
                       QStringLiteral(")");
        }
        volumeText += QStringLiteral(" - Avg: ") + FN(locale, s.AvgDown * factor, 1) + unit;

        if (s.SentTotal - s.SentPrev <= 0 || s.SentPrev <= 0) {
            form.UpGraph->Update(0);
            rateText = QStringLiteral("U: 0,0 - ") + rateText;
        } else {
            const double up = ((s.SentTotal - s.SentPrev) / 1000.0) / seconds;
            rateText = QStringLiteral("U: ") + FN(locale, up * factor, 1) + QStringLiteral(" - ") +
                       rateText;
            if (up > s.MaxUp + 1 && s.MaxUp < 4 * s.AvgDown) {
                s.MaxUp = up;
                if (s.MaxUp > form.DownGraph->Max() + 1) SetScale(form, s.MaxUp + 1);
            }
            form.UpGraph->Update(RoundToInt(up));
        }

        if (rateText.size() > kLongRateLine) {
            const qsizetype cut = rateText.indexOf(QStringLiteral("- Max:"));
            if (cut > 0) rateText = rateText.left(cut - 1) + QStringLiteral(")");
        }
        SetLabel(*form.LblUp, rateText);
    }

    // The first sample of a session takes the baselines. Both sides must
    // lack a previous sample: an interface that has only sent so far still
    // has its upload counted.
    if (s.RecvPrev == 0 && s.SentPrev == 0) {
        s.SessionStart = platform::Now();
        s.RecvBase = s.RecvPrev = s.RecvTotal;
        s.SentBase = s.SentPrev = s.SentTotal;
    }

    // Session boundaries. After a save at midnight or at the cap this
    // tick's totals stay the previous sample, so the traffic until the next
    // tick belongs to the new session instead of being dropped by a new
    // baseline. A failed save leaves the session unsaved; it is tried again on
    // the next tick with nothing counted twice.
    bool ranBackwards = false;
    if (s.RecvPrev <= s.RecvTotal && s.SentPrev <= s.SentTotal) {
        const QDateTime now = platform::Now();
        if (now.time().hour() == 0 && now.time().minute() == 0 &&
            s.SessionStart.date().daysTo(now.date()) != 0) {
            SaveWithTimerOff(*form.TmrCheckit);
        }
        s.RecvPrev = s.RecvTotal;
        s.SentPrev = s.SentTotal;
    } else {
        // The session ends with its last good totals; the next tick takes new
        // baselines from whatever the table then holds.
        ranBackwards = true;
        s.RecvTotal = s.RecvPrev;
        s.SentTotal = s.SentPrev;
        SaveWithTimerOff(*form.TmrCheckit);
    }

    if (s.SentTotal - s.SentBase > kVolumeCap || s.RecvTotal - s.RecvBase > kVolumeCap) {
        if (SaveWithTimerOff(*form.TmrCheckit) && !ranBackwards) {
            s.RecvPrev = s.RecvTotal;
            s.SentPrev = s.SentTotal;
        }
    }

    // Graph tooltips.
    SetGraphTip(*form.DownGraph, kbit, locale);
    SetGraphTip(*form.UpGraph, kbit, locale);

    // Volume left, tray tip and the mini layout's caption.
    const bool mini = form.Height() < kFullLayoutTwips;
    if (options.ChkWhatsleft->checkState() != Qt::Unchecked) {
        QString left;
        try {
            left = VolumeLeftText(QVariant(s.MaxMB), s.PeriodLength, QString::number(s.PeriodType),
                                  s.LoggedVolumeCache, true, s.StartDay);
            SetLabel(*form.lblwhatsLeft, left);
        } catch (const std::exception& e) {
            WriteTrace(QStringLiteral(": Computing the volume left failed: ") +
                       QString::fromLocal8Bit(e.what()));
            left = form.lblwhatsLeft->text();
        }
        SetTrayTip(volumeText + QStringLiteral(" - ") + left);
        if (mini) {
            // A used-up volume has no percentage part: its text is shown whole.
            const qsizetype paren = left.indexOf(QLatin1Char('('));
            if (paren >= 0) {
                form.SetCaption(volumeText + QStringLiteral(" - ") + left.left(paren) +
                                QStringLiteral("Left."));
            } else if (!left.isEmpty()) {
                form.SetCaption(volumeText + QStringLiteral(" - ") + left);
            } else {
                form.SetCaption(volumeText);
            }
        }
    } else {
        SetTrayTip(volumeText);
        if (mini) form.SetCaption(volumeText);
    }
}

}  // namespace

QString FormatVolume(double bytes) {
    const QLocale locale = UserLocale();
    if (bytes < 1048576.0) return FN(locale, bytes / 1024.0, 1) + QStringLiteral(" KB");
    return FN(locale, bytes / 1048576.0, 2) + QStringLiteral(" MB");
}

void RefreshAdapterList(const std::vector<platform::IfRow>& rows) {
    // Everything is read before the list is touched, so a failing database
    // leaves the list as it was.
    std::vector<bool> selected(rows.size(), false);
    {
        DbConnection db = OpenTrafficDb();
        DbRecordset count = db.OpenRecordset(QStringLiteral(
            "select count(*) as cntAdapters from settings where settingname like 'Adapter%';"));
        const bool all =
            count.IsEOF() || count.Field(QStringLiteral("cntadapters")).toLongLong() == 0;
        count.Close();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (all) {
                selected[i] = true;
                continue;
            }
            DbRecordset row =
                db.OpenRecordset(QStringLiteral("select * from settings where settingname=?;"),
                                 {QStringLiteral("Adapter%1").arg(i)});
            selected[i] = !row.IsEOF();
            row.Close();
        }
        db.Close();
    }

    QListWidget& list = *OptionsForm().LstAdapters;
    list.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromLatin1(rows[i].Descr), &list);
        item->setSelected(selected[i]);
    }
}

void TickMonitor() {
    // A timer slot: nothing may leave it, and the next tick tries again.
    try {
        RunTick();
    } catch (const std::exception& e) {
        WriteTrace(QStringLiteral(": Tick failed: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        WriteTrace(QStringLiteral(": Tick failed."));
    }
}
