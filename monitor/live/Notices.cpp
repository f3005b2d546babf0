/*
 * Builds the monitor's desktop notifications and hands them to platform::ShowDesktopNotification,
 * unless Live().Notify is 0. The volume warnings share one topic and take their body from the
 * quota reading, while the message about the tray icon words its instruction by how the tray
 * reports clicks.
 */
#include "live/Notices.h"

#include <QString>

#include "live/Tray.h"
#include "platform/gui/DesktopNotifications.h"
#include "startup/Settings.h"
#include "store/Quota.h"

namespace {

const QString kQuotaTopic = QStringLiteral("volume left");

}  // namespace

void TellQuotaNotice(QuotaNotice notice, const QuotaReading& reading) {
    if (notice == QuotaNotice::None || Live().Notify == 0) return;
    platform::DesktopNotification told;
    told.Topic = kQuotaTopic;
    told.Body = QString::fromStdString(reading.Text);
    switch (notice) {
        case QuotaNotice::ThirtyLeft:
            told.Summary = QStringLiteral("Less than 30 % of the volume left");
            break;
        case QuotaNotice::FifteenLeft:
            told.Summary = QStringLiteral("Less than 15 % of the volume left");
            break;
        case QuotaNotice::NothingLeft:
            told.Summary = QStringLiteral("No volume left");
            // Only a used-up volume sets an urgency here; the 30 % and 15 % warnings keep the
            // notification's default.
            told.Urgency = platform::NotificationUrgency::Critical;
            break;
        case QuotaNotice::None:
            return;
    }
    platform::ShowDesktopNotification(told);
}

// Add the tray icon before calling this: without one TrayClicksComeAsActivate answers false, and
// the text says Double-click whatever the tray.
void TellCountingInTheTray() {
    if (Live().Notify == 0) return;
    // A StatusNotifier tray turns a double click into nothing; its panel
    // sends a single click instead.
    const QString click =
        TrayClicksComeAsActivate() ? QStringLiteral("Click") : QStringLiteral("Double-click");
    platform::ShowDesktopNotification(
        {QStringLiteral("Bytewell is counting"),
         QStringLiteral("Bytewell counts your network traffic from its icon in the panel's "
                        "tray (notification area). %1 the icon for the monitor window, "
                        "right-click it for the menu.")
             .arg(click),
         platform::NotificationUrgency::Low, QString()});
}
