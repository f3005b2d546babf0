#pragma once

#include <QString>

// Notifications through the desktop's notification service (the freedesktop
// Notifications interface on the session bus), when one is present.
namespace platform {

enum class NotificationUrgency { Low = 0, Normal = 1, Critical = 2 };

struct DesktopNotification {
    QString Summary;
    QString Body;
    NotificationUrgency Urgency = NotificationUrgency::Normal;
    // Notifications of one topic replace each other: the last one shown of
    // that topic gives way to the new one. Empty: a notification of its own.
    QString Topic;
};

// Asks the service to show the notification and returns at once: the call
// never waits for an answer, so no bus, no service or a service that never
// answers changes nothing for the caller, and a refusal is only traced.
void ShowDesktopNotification(const DesktopNotification& notification);

// How many notifications still wait for the service's answer (or for the
// bus to give up on it).
int NotificationsAwaitingAnswer();

}  // namespace platform
