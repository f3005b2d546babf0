// The tray icon on a StatusNotifier tray (KDE Plasma, Xfce's Status Tray,
// GNOME's AppIndicator extension), on a private session bus of its own with a
// small recording host: the test is the StatusNotifierWatcher the item
// registers with, and reads the item and its menu as a panel does.
//
// The launcher starts dbus-daemon with an address of its own and runs this
// program again under Xvfb on that bus, where the StatusNotifierXcb tests run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QMenu>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <optional>
#include <vector>

#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Tray.h"
#include "live/WindowOps.h"
#include "startup/MonitorState.h"
#include "stats/FrmStats.h"
#include "support/Desktop.h"
#include "support/Fixtures.h"

namespace {

using fixtures::WaitFor;

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

}  // namespace

// The watcher a panel runs: items register with it, and it says that a host
// (the panel) shows them.
class RecordingWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
  public:
    QStringList RegisteredStatusNotifierItems() const {
        QMutexLocker lock(&mutex_);
        QStringList items;
        for (const Item& item : registered_) items << item.service + item.path;
        return items;
    }
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }

    // The bus name and object path of each registered item.
    struct Item {
        QString service;
        QString path;
    };
    std::vector<Item> Registered() const {
        QMutexLocker lock(&mutex_);
        return registered_;
    }

  public slots:
    void RegisterStatusNotifierItem(const QString& serviceOrPath) {
        // An item names its bus name (the object is /StatusNotifierItem) or
        // only its object path on the sender's connection.
        Item item{serviceOrPath, QStringLiteral("/StatusNotifierItem")};
        if (serviceOrPath.startsWith(QLatin1Char('/'))) item = {message().service(), serviceOrPath};
        {
            QMutexLocker lock(&mutex_);
            registered_.push_back(item);
        }
        emit StatusNotifierItemRegistered(item.service + item.path);
    }
    void RegisterStatusNotifierHost(const QString&) {}

  signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

  private:
    mutable QMutex mutex_;
    std::vector<Item> registered_;
};

namespace {

// One entry of an exported menu, as GetLayout lists it.
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    std::vector<MenuNode> children;

    QString Label() const {
        if (properties.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
            return QStringLiteral("-");
        return properties.value(QStringLiteral("label")).toString();
    }
    const MenuNode* Find(const QString& label) const {
        for (const MenuNode& child : children)
            if (child.Label() == label) return &child;
        return nullptr;
    }
};

MenuNode ReadNode(const QDBusArgument& argument) {
    MenuNode node;
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        node.children.push_back(ReadNode(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

QStringList Labels(const MenuNode& node) {
    QStringList labels;
    for (const MenuNode& child : node.children) labels << child.Label();
    return labels;
}

// The launcher: a private session bus and a display for the tests below.
TEST(StatusNotifierOnAPrivateBus, RunsTheStatusNotifierTestsUnderXvfbOnTheirOwnBus) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "already on a desktop";
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (!fixtures::DesktopAvailable() || daemon.isEmpty())
        GTEST_SKIP() << "xvfb-run or dbus-daemon missing";

    QTemporaryDir busFolder;
    ASSERT_TRUE(busFolder.isValid());
    const QString address =
        QStringLiteral("unix:path=") + busFolder.filePath(QStringLiteral("bus"));
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address"), QStringLiteral("--address=") + address});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return bus.canReadLine(); }, 15000)) << "the bus never came up";

    fixtures::DesktopOptions onTheBus;
    onTheBus.environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    for (const char* desktopChoice : {"XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME"})
        onTheBus.environment.remove(QLatin1String(desktopChoice));
    const fixtures::DesktopRun run =
        fixtures::RunOnADesktop(QStringLiteral("StatusNotifierXcb.*"), onTheBus);
    bus.kill();
    bus.waitForFinished();
    EXPECT_TRUE(fixtures::RanAndPassed(run));
}

// The host's side of the bus: the watcher, and calls to the item as a panel
// makes them. Qt asks the watcher with calls that block the program's thread,
// so the watcher answers from a thread of its own; the item answers on the
// program's thread, so every call to it waits with the event loop running.
class Host {
  public:
    Host()
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                    QStringLiteral("recording-host"))) {
        watcher.moveToThread(&watcherThread_);
        watcherThread_.start();
    }
    ~Host() {
        // Its bus side goes in its own thread, and it comes back to be destroyed.
        QThread* home = QThread::currentThread();
        QMetaObject::invokeMethod(
            &watcher,
            [this, home] {
                connection_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
                watcher.moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
        connection_.unregisterService(QLatin1String(kWatcherService));
        QDBusConnection::disconnectFromBus(QStringLiteral("recording-host"));
        watcherThread_.quit();
        watcherThread_.wait();
    }
    bool Start() {
        if (!connection_.isConnected()) return false;
        // The object's bus side is made in the object's own thread.
        bool exported = false;
        QMetaObject::invokeMethod(
            &watcher,
            [&] {
                exported = connection_.registerObject(QStringLiteral("/StatusNotifierWatcher"),
                                                      &watcher, QDBusConnection::ExportAllContents);
            },
            Qt::BlockingQueuedConnection);
        return exported && connection_.registerService(QLatin1String(kWatcherService)) &&
               connection_.registerService(
                   QStringLiteral("org.kde.StatusNotifierHost-%1").arg(::getpid()));
    }

    QDBusMessage Call(const QString& path, const char* interface, const char* method,
                      const QVariantList& arguments = {}) {
        const RecordingWatcher::Item item = watcher.Registered().back();
        QDBusMessage call = QDBusMessage::createMethodCall(
            item.service, path, QLatin1String(interface), QLatin1String(method));
        call.setArguments(arguments);
        return connection_.call(call, QDBus::BlockWithGui, 10000);
    }
    QVariantMap ItemProperties() {
        const QDBusMessage reply =
            Call(watcher.Registered().back().path, "org.freedesktop.DBus.Properties", "GetAll",
                 {QLatin1String(kItemInterface)});
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        return qdbus_cast<QVariantMap>(reply.arguments().value(0));
    }
    QString MenuPath() {
        return ItemProperties().value(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    }
    // The whole menu as the panel shows it, after telling the item that it opens.
    std::optional<MenuNode> OpenMenu() {
        const QString menu = MenuPath();
        Call(menu, kMenuInterface, "AboutToShow", {0});
        Call(menu, kMenuInterface, "Event",
             {0, QStringLiteral("opened"), QVariant::fromValue(QDBusVariant(0)), 0u});
        const QDBusMessage reply = Call(menu, kMenuInterface, "GetLayout", {0, -1, QStringList()});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return std::nullopt;
        return ReadNode(reply.arguments().at(1).value<QDBusArgument>());
    }
    void MenuEvent(int id, const char* event) {
        Call(MenuPath(), kMenuInterface, "Event",
             {id, QLatin1String(event), QVariant::fromValue(QDBusVariant(0)), 0u});
    }
    void Activate() {
        Call(watcher.Registered().back().path, kItemInterface, "Activate", {10, 10});
    }

    RecordingWatcher watcher;

  private:
    QThread watcherThread_;
    QDBusConnection connection_;
};

class StatusNotifierXcb : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        // Up before the first icon: Qt chooses the StatusNotifier protocol
        // when a watcher with a host is on the bus.
        host_ = new Host;
        if (!host_->Start()) {
            delete host_;
            host_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
    }
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the xcb platform on the private bus";
        ASSERT_NE(host_, nullptr) << "the watcher could not take its name on the bus";
        folder_.emplace();
        State().DebugMode = true;
        const size_t before = host_->watcher.Registered().size();
        FrmMain& form = MainForm();
        ASSERT_TRUE(AddTrayIcon());
        HookWindow(&form);
        SetUpSystemMenu(&form);
        ASSERT_TRUE(WaitFor([&] { return host_->watcher.Registered().size() > before; }))
            << "the item never registered";
    }
    void TearDown() override {
        if (!folder_) return;
        RemoveTrayIcon();
        UnhookWindow();
        UnloadAllForms();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        folder_.reset();
    }
    QString Trace() const { return folder_->TraceText(); }

    static Host* host_;
    std::optional<fixtures::TempProgramFolder> folder_;
};

Host* StatusNotifierXcb::host_ = nullptr;

TEST_F(StatusNotifierXcb, TheItemExportsTheTrayMenuWithEveryItem) {
    EXPECT_TRUE(TrayIconShown());
    EXPECT_TRUE(TrayClicksComeAsActivate());
    const QVariantMap properties = host_->ItemProperties();
    ASSERT_FALSE(properties.isEmpty()) << "the item answers no GetAll";
    const QString menuPath = host_->MenuPath();
    EXPECT_FALSE(menuPath.isEmpty());
    EXPECT_NE(menuPath, QStringLiteral("/NO_DBUSMENU")) << "the item exports no menu";

    const std::optional<MenuNode> menu = host_->OpenMenu();
    ASSERT_TRUE(menu.has_value()) << "GetLayout gave no menu";
    // DBusMenu writes the mnemonic with "_" where Qt writes "&".
    EXPECT_EQ(Labels(*menu), (QStringList{"Monitor _On", "_Volume Statistics...", "_Reset Counters",
                                          "O_ptions...", "_Help", "-", "E_xit"}));
    const MenuNode* help = menu->Find(QStringLiteral("_Help"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(Labels(*help), (QStringList{"Help", "Support (Online)", "FAQ (Online)", "_About"}));
    for (const MenuNode& item : menu->children)
        EXPECT_NE(item.properties.value(QStringLiteral("enabled"), true), false)
            << item.Label().toStdString();

    // Opening it did the tray message's first half: the trace and the bold
    // item (the double click's action, which DBusMenu has no way to show).
    EXPECT_TRUE(Trace().contains(QStringLiteral(": Before.")));
    EXPECT_EQ(MainForm().MP_IconPopup->defaultAction(), MainForm().MP_ShowLog);
    host_->MenuEvent(0, "closed");
    EXPECT_TRUE(
        WaitFor([&] { return Trace().contains(QStringLiteral(": Impossible after shutdown.")); }));
    EXPECT_LT(Trace().indexOf(QStringLiteral(": Before.")),
              Trace().indexOf(QStringLiteral(": Back.")));

    State().DblClickShowsStats = true;
    ASSERT_TRUE(host_->OpenMenu().has_value());
    EXPECT_EQ(MainForm().MP_IconPopup->defaultAction(), MainForm().MP_ShoWAll);
    host_->MenuEvent(0, "closed");

    // The window's own menu keeps to its commands: the tray offers the rest.
    QStringList systemItems;
    for (QAction* action : MainForm().SystemMenu()->actions())
        systemItems << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(systemItems, (QStringList{"Move", "Hide", "Mini/Maxi Monitor.", "-", "Exit"}));
}

// Panels end a menu differently: the close before the click, after it, or
// (Xfce's) no close at all. The item runs, and each menu's end is traced once.
TEST_F(StatusNotifierXcb, AnItemClickedInThePanelsMenuRunsHoweverThePanelEndsTheMenu) {
    struct Case {
        const char* name;
        bool closeBefore;
        bool closeAfter;
    };
    const Case cases[] = {{"closed, then clicked", true, false},
                          {"clicked, then closed", false, true},
                          {"clicked, never closed", false, false}};
    bool shown = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<MenuNode> menu = host_->OpenMenu();
        ASSERT_TRUE(menu.has_value());
        // The menu follows what its first item would do next.
        ASSERT_FALSE(menu->children.empty());
        const MenuNode* monitor = &menu->children.front();
        EXPECT_EQ(monitor->Label(), !shown ? (&c == cases ? QStringLiteral("Monitor _On")
                                                          : QStringLiteral("Monitor _On."))
                                           : QStringLiteral("Monitor _Off."));
        if (c.closeBefore) host_->MenuEvent(0, "closed");
        host_->MenuEvent(monitor->id, "clicked");
        if (c.closeAfter) host_->MenuEvent(0, "closed");
        shown = !shown;
        EXPECT_TRUE(WaitFor([&] { return MainForm().isVisible() == shown; }));
        const int opened = static_cast<int>(&c - cases) + 1;
        EXPECT_TRUE(WaitFor([&] {
            return Trace().count(QStringLiteral(": Impossible after shutdown.")) == opened;
        })) << Trace().toStdString();
        EXPECT_EQ(Trace().count(QStringLiteral(": Before.")), opened);
        EXPECT_EQ(Trace().count(QStringLiteral(": Back.")), opened);
        EXPECT_GT(Trace().lastIndexOf(QStringLiteral(": Back.")),
                  Trace().lastIndexOf(QStringLiteral(": Before.")));
    }
}

// A panel sends the click and the close in either order; Exit shuts the
// program down with its trace in order either way.
TEST_F(StatusNotifierXcb, ExitFromThePanelsMenuShutsDown) {
    const std::optional<MenuNode> menu = host_->OpenMenu();
    ASSERT_TRUE(menu.has_value());
    const MenuNode* exit = menu->Find(QStringLiteral("E_xit"));
    ASSERT_NE(exit, nullptr);
    host_->MenuEvent(exit->id, "clicked");
    EXPECT_TRUE(WaitFor([] { return ShutDownDone(); }));
    EXPECT_TRUE(State().ExitChosen);
    EXPECT_FALSE(MainFormLoaded());
    const QString trace = Trace();
    for (const char* line : {": Before.", ": Exit chosen from popup menu.", "App Shutdown sequence",
                             ": All forms unloaded.", ": Back."}) {
        EXPECT_TRUE(trace.contains(QLatin1String(line))) << line << "\n" << trace.toStdString();
    }
    EXPECT_LT(trace.indexOf(QStringLiteral(": Exit chosen")),
              trace.indexOf(QStringLiteral(": Back.")));
    EXPECT_FALSE(trace.contains(QStringLiteral(": Impossible after shutdown.")));
}

// No double click arrives from such a panel: Activate, its click, does what
// the double click does in every mode.
TEST_F(StatusNotifierXcb, ActivateDoesWhatTheDoubleClickDoes) {
    FrmMain& form = MainForm();
    State().DblClickShowsStats = false;
    host_->Activate();
    EXPECT_TRUE(WaitFor([&] { return form.isVisible(); })) << "the monitor was not shown";
    host_->Activate();
    EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); })) << "the monitor was not hidden";

    State().DblClickShowsStats = true;
    host_->Activate();
    EXPECT_TRUE(WaitFor([] { return StatsForm() && StatsForm()->isVisible(); }))
        << "the statistics window was not shown";
    EXPECT_FALSE(form.isVisible());
    host_->Activate();
    EXPECT_TRUE(WaitFor([] { return !StatsForm() || !StatsForm()->isVisible(); }))
        << "the statistics window was not closed";
}

}  // namespace

#include "statusnotifier_test.moc"
