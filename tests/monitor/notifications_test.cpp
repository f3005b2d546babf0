// Desktop notifications on a private session bus of their own, with a small
// recording notification service in place of the desktop's: the volume's
// warnings, the first start hidden in the tray, and a bus where no service
// answers.
//
// The launcher starts dbus-daemon with an address of its own and runs this
// program again under Xvfb on that bus, with trayer as the tray, where the
// NotificationsXcb tests run.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <vector>

#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Tray.h"
#include "live/WindowOps.h"
#include "options/FrmOptions.h"
#include "platform/gui/DesktopNotifications.h"
#include "platform/gui/MessageBox.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "startup/gui/MainMdl.h"
#include "store/Quota.h"
#include "support/Desktop.h"
#include "support/Fixtures.h"

namespace {

using fixtures::WaitFor;

constexpr const char* kNotificationsService = "org.freedesktop.Notifications";

}  // namespace

// The desktop's notification service as far as a program sees it: it takes
// each notification, records it and answers with its id, or (silent) takes
// it and never answers.
class RecordingNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Shown {
        QString appName;
        uint replaces = 0;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;
    };
    std::vector<Shown> shown;
    bool silent = false;
    std::vector<QDBusMessage> kept;  // the calls a silent service has not answered

  public slots:
    uint Notify(const QString& appName, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int timeout) {
        const uint id = replaces != 0 ? replaces : static_cast<uint>(shown.size()) + 100;
        shown.push_back({appName, replaces, icon, summary, body, hints, timeout, id});
        if (silent) {
            // Kept waiting until the test answers it.
            setDelayedReply(true);
            kept.push_back(message());
            return 0;
        }
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    void CloseNotification(uint) {}
};

namespace {

// The launcher: a private session bus and a display with a tray.
TEST(NotificationsOnAPrivateBus, RunsTheNotificationTestsUnderXvfbOnTheirOwnBus) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "already on a desktop";
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (!fixtures::DesktopAvailable() || daemon.isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "xvfb-run, dbus-daemon or trayer missing";

    QTemporaryDir busFolder;
    ASSERT_TRUE(busFolder.isValid());
    const QString address =
        QStringLiteral("unix:path=") + busFolder.filePath(QStringLiteral("bus"));
    // A session bus that starts no service of its own: a notification daemon
    // installed on this machine must not take the recording service's place.
    QFile config(busFolder.filePath(QStringLiteral("session.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>%1</listen>"
                     "<policy context=\"default\"><allow send_destination=\"*\"/><allow "
                     "receive_sender=\"*\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n")
                     .arg(address)
                     .toUtf8());
    ASSERT_TRUE(config.flush());
    config.close();
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--config-file=") + config.fileName(),
                       QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return bus.canReadLine(); }, 15000)) << "the bus never came up";

    fixtures::DesktopOptions onTheBus;
    onTheBus.environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    for (const char* desktopChoice : {"XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME"})
        onTheBus.environment.remove(QLatin1String(desktopChoice));
    onTheBus.prepare = fixtures::TrayerInBackground();
    const fixtures::DesktopRun run =
        fixtures::RunOnADesktop(QStringLiteral("NotificationsXcb.*"), onTheBus);
    bus.kill();
    bus.waitForFinished();
    EXPECT_TRUE(fixtures::RanAndPassed(run));
}

QuotaReading Reading(const char* text, QuotaLevel level, bool nothingLeft = false) {
    QuotaReading reading;
    reading.Text = text;
    reading.Level = level;
    reading.NothingLeft = nothingLeft;
    return reading;
}

class NotificationsXcb : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the xcb platform on the private bus";
        connection_.emplace(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                          QStringLiteral("recording-service")));
        ASSERT_TRUE(connection_->isConnected());
        ASSERT_TRUE(connection_->registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                                &service_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(Offer());
        folder_.emplace();
        clock_.emplace(fixtures::At(QStringLiteral("2026-05-20 14:30:00")));
        platform::SetMessageHandler([](platform::MsgIcon, const QString&, const QString&,
                                       platform::MsgButtons) { return platform::MsgAnswer::Ok; });
    }
    void TearDown() override {
        if (!connection_) return;
        StopProgram();
        platform::SetMessageHandler({});
        clock_.reset();
        folder_.reset();
        connection_->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        connection_->unregisterService(QLatin1String(kNotificationsService));
        connection_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("recording-service"));
    }
    bool Offer() { return connection_->registerService(QLatin1String(kNotificationsService)); }
    bool Withdraw() { return connection_->unregisterService(QLatin1String(kNotificationsService)); }

    static void StopProgram() {
        RemoveTrayIcon();
        UnhookWindow();
        UnloadAllForms();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Waits until count notifications were shown and every answer is in.
    bool WaitForShown(std::size_t count) {
        return WaitFor([&] {
            return service_.shown.size() >= count &&
                   (service_.silent || platform::NotificationsAwaitingAnswer() == 0);
        });
    }
    // The window as the tick finds it: the volume left shown in green, so
    // that the next reading is a transition.
    static FrmMain& MonitorAtGreen() {
        FrmMain& form = MainForm();
        form.ShowQuota(Reading("900 MB (90.0 %) Left.", QuotaLevel::Green));
        return form;
    }

    RecordingNotifications service_;
    std::optional<QDBusConnection> connection_;
    std::optional<fixtures::TempProgramFolder> folder_;
    std::optional<fixtures::FixedClock> clock_;
};

TEST_F(NotificationsXcb, EachWarningShowsOnceAndTakesThePlaceOfTheOneBefore) {
    FrmMain& form = MonitorAtGreen();
    EXPECT_TRUE(OptionsForm().ChkNotify->isChecked()) << "on by design";
    struct Case {
        QuotaReading reading;
        const char* summary;  // of the notification it shows; none shows nothing
        uchar urgency;
    };
    const Case cases[] = {
        {Reading("290 MB (29.0 %) Left.", QuotaLevel::Orange), "Less than 30 % of the volume left",
         1},
        {Reading("280 MB (28.0 %) Left.", QuotaLevel::Orange), nullptr, 0},
        {Reading("140 MB (14.0 %) Left.", QuotaLevel::Red), "Less than 15 % of the volume left", 1},
        {Reading("0 MB Left.", QuotaLevel::Red, true), "No volume left", 2},
        {Reading("-5 MB Left.", QuotaLevel::Red, true), nullptr, 0},
    };
    std::vector<RecordingNotifications::Shown> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reading.Text);
        form.ShowQuota(c.reading);
        if (c.summary == nullptr) continue;
        ASSERT_TRUE(WaitForShown(expected.size() + 1));
        const RecordingNotifications::Shown& shown = service_.shown.back();
        EXPECT_EQ(shown.appName, QStringLiteral("Bytewell"));
        EXPECT_EQ(shown.icon, QStringLiteral("bytewell"));
        EXPECT_EQ(shown.summary, QLatin1String(c.summary));
        EXPECT_EQ(shown.body.toStdString(), c.reading.Text);
        EXPECT_EQ(shown.hints.value(QStringLiteral("urgency")).value<uchar>(), c.urgency);
        EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(),
                  QStringLiteral("bytewell"));
        EXPECT_EQ(shown.timeout, -1);
        // The first one is new; each later one replaces the one before.
        EXPECT_EQ(shown.replaces, expected.empty() ? 0u : expected.back().id);
        expected.push_back(shown);
    }
    // Bus messages arrive in order: a warning sent between them would be here.
    form.ShowQuota(Reading("900 MB (90.0 %) Left.", QuotaLevel::Green));
    form.ShowQuota(Reading("100 MB (10.0 %) Left.", QuotaLevel::Red));
    ASSERT_TRUE(WaitForShown(expected.size() + 1));
    EXPECT_EQ(service_.shown.size(), expected.size() + 1);
}

TEST_F(NotificationsXcb, TheOptionTurnsThemOffAndTheSoundStaysItsOwn) {
    FrmMain& form = MonitorAtGreen();
    OptionsForm().ChkNotify->setChecked(false);
    EXPECT_EQ(Live().Notify, 0);
    form.ShowQuota(Reading("290 MB (29.0 %) Left.", QuotaLevel::Orange));
    form.ShowQuota(Reading("140 MB (14.0 %) Left.", QuotaLevel::Red));
    form.ShowQuota(Reading("0 MB Left.", QuotaLevel::Red, true));
    OptionsForm().ChkNotify->setChecked(true);
    form.ShowQuota(Reading("900 MB (90.0 %) Left.", QuotaLevel::Green));
    form.ShowQuota(Reading("290 MB (29.0 %) Left.", QuotaLevel::Orange));
    ASSERT_TRUE(WaitForShown(1));
    ASSERT_EQ(service_.shown.size(), 1u) << "shown while the option was off";
    EXPECT_EQ(service_.shown[0].summary, QStringLiteral("Less than 30 % of the volume left"));
}

TEST_F(NotificationsXcb, NoServiceOrOneThatNeverAnswersChangesNothingForTheMonitor) {
    FrmMain& form = MonitorAtGreen();
    ASSERT_TRUE(Withdraw());
    form.ShowQuota(Reading("290 MB (29.0 %) Left.", QuotaLevel::Orange));
    EXPECT_EQ(form.WhatsLeftColour(), kQuotaOrange) << "the label went on as before";

    // A service that takes the call and keeps it: the call returned before
    // the service even saw it (the service answers on this same thread).
    ASSERT_TRUE(Offer());
    service_.silent = true;
    form.ShowQuota(Reading("140 MB (14.0 %) Left.", QuotaLevel::Red));
    EXPECT_TRUE(service_.shown.empty());
    EXPECT_EQ(form.WhatsLeftColour(), kQuotaRed);
    ASSERT_TRUE(WaitForShown(1));
    EXPECT_EQ(service_.shown[0].summary, QStringLiteral("Less than 15 % of the volume left"));

    // The unanswered call holds nothing up: the next warning goes out, and
    // an answer that comes late is taken.
    service_.silent = false;
    form.ShowQuota(Reading("0 MB Left.", QuotaLevel::Red, true));
    ASSERT_TRUE(WaitFor([&] { return service_.shown.size() == 2; }));
    EXPECT_EQ(service_.shown[1].summary, QStringLiteral("No volume left"));
    EXPECT_GT(platform::NotificationsAwaitingAnswer(), 0);
    ASSERT_EQ(service_.kept.size(), 1u);
    ASSERT_TRUE(connection_->send(service_.kept[0].createReply(QVariant::fromValue(7u))));
    EXPECT_TRUE(WaitFor([] { return platform::NotificationsAwaitingAnswer() == 0; }));
}

TEST_F(NotificationsXcb, TheFirstStartInTheTraySaysWhereTheIconIsAndOnlyOnce) {
    ASSERT_TRUE(WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "trayer never came up";
    folder_->ClearSettings();
    ASSERT_TRUE(Main({}, folder_->Folder()));
    ASSERT_TRUE(TrayIconShown());
    EXPECT_FALSE(MainForm().isVisible()) << "hidden in the tray";
    ASSERT_TRUE(WaitForShown(1));
    const RecordingNotifications::Shown first = service_.shown[0];
    EXPECT_EQ(first.summary, QStringLiteral("Bytewell is counting"));
    // An XEmbed tray (trayer) reports the double click.
    EXPECT_TRUE(first.body.contains(QStringLiteral("tray"))) << first.body.toStdString();
    EXPECT_TRUE(first.body.contains(QStringLiteral("Double-click the icon")))
        << first.body.toStdString();
    EXPECT_EQ(first.hints.value(QStringLiteral("urgency")).value<uchar>(), 0);
    EXPECT_EQ(folder_->Setting(QStringLiteral("FirstStart")),
              QStringLiteral("2026-05-20 14:30:00"));
    StopProgram();

    // The next start says nothing: the warning after it is the next thing shown.
    clock_->Set(fixtures::At(QStringLiteral("2026-05-21 09:00:00")));
    ASSERT_TRUE(Main({}, folder_->Folder()));
    MonitorAtGreen().ShowQuota(Reading("290 MB (29.0 %) Left.", QuotaLevel::Orange));
    ASSERT_TRUE(WaitForShown(2));
    EXPECT_EQ(service_.shown.size(), 2u);
    EXPECT_EQ(service_.shown[1].summary, QStringLiteral("Less than 30 % of the volume left"));
    EXPECT_EQ(folder_->Setting(QStringLiteral("FirstStart")), QStringLiteral("2026-05-20 14:30:00"))
        << "stored once";
}

TEST_F(NotificationsXcb, AFirstStartWithNotificationsTurnedOffSaysNothing) {
    ASSERT_TRUE(WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    folder_->ClearSettings();
    folder_->SetSetting(QStringLiteral("Notify"), QStringLiteral("0"));
    ASSERT_TRUE(Main({}, folder_->Folder()));
    EXPECT_FALSE(folder_->Setting(QStringLiteral("FirstStart")).isNull());
    OptionsForm().ChkNotify->setChecked(true);
    MonitorAtGreen().ShowQuota(Reading("290 MB (29.0 %) Left.", QuotaLevel::Orange));
    ASSERT_TRUE(WaitForShown(1));
    EXPECT_EQ(service_.shown.size(), 1u);
    EXPECT_EQ(service_.shown[0].summary, QStringLiteral("Less than 30 % of the volume left"));
}

}  // namespace

#include "notifications_test.moc"
