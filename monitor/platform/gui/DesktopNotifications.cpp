/*
 * Sends notifications over the session bus and remembers, by topic, the id the service answered
 * with, so that the next one of that topic can name it for replacement. The call is asynchronous:
 * a watcher's finished signal, delivered by the event loop, records the id and lowers the count of
 * open answers. Map and count have no lock, so both belong to the application's thread.
 */
#include "platform/gui/DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QStringList>
#include <QVariantMap>

#include "startup/Trace.h"

namespace platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// How long the bus waits for the service's answer; the program never does.
constexpr int kAnswerTimeoutMs = 10000;

// The id the service gave the last notification of each topic.
QHash<QString, uint>& ShownByTopic() {
    static QHash<QString, uint> shown;
    return shown;
}

int& Awaiting() {
    static int awaiting = 0;
    return awaiting;
}

}  // namespace

int NotificationsAwaitingAnswer() { return Awaiting(); }

void ShowDesktopNotification(const DesktopNotification& notification) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kService), QStringLiteral("Notify"));
    QVariantMap hints;
    // The service expects the urgency as a D-Bus byte, hence uchar: an int would travel as another
    // type.
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(static_cast<uchar>(notification.Urgency)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("bytewell"));
    // The id is known only once the answer is in; until a topic has one, 0 asks for a new
    // notification.
    const uint replaces =
        notification.Topic.isEmpty() ? 0u : ShownByTopic().value(notification.Topic, 0u);
    call << QStringLiteral("Bytewell") << replaces << QStringLiteral("bytewell")
         << notification.Summary << notification.Body << QStringList() << hints
         << static_cast<int>(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerTimeoutMs),
                                                QCoreApplication::instance());
    // The answer comes after this function has returned, so the handler holds its own copy of the
    // topic.
    const QString topic = notification.Topic;
    // Lowered once in the handler, on success and on error alike; the early return without a bus
    // comes before it and leaves the count as it was.
    ++Awaiting();
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [topic](QDBusPendingCallWatcher* answered) {
            const QDBusPendingReply<uint> reply = *answered;
            if (reply.isError()) {
                WriteTrace(": Notification not shown: " + reply.error().message().toStdString());
            } else if (!topic.isEmpty()) {
                ShownByTopic().insert(topic, reply.value());
            }
            --Awaiting();
            answered->deleteLater();
        });
}

}  // namespace platform
