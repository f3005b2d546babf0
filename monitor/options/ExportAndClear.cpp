// The options dialog's work on the log as a whole: picking the export file's
// folder, the CSV export and the clearing of the database. The CSV itself and
// the clearing are the core's (store/LogCsv.h, store/ClearLog.h); here they meet the dialog's
// controls and the user's answers.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <exception>
#include <memory>

#include "live/Forms.h"
#include "options/FrmOptions.h"
#include "platform/Files.h"
#include "platform/gui/FolderPicker.h"
#include "platform/gui/MessageBox.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "platform/gui/NativeNames.h"
#include "startup/Settings.h"
#include "stats/FrmStats.h"
#include "store/ClearLog.h"
#include "store/ExportTarget.h"
#include "store/LogCsv.h"
#include "store/TrafficDb.h"

namespace {

// "c:" of the Windows original is the user's home folder.
QString HomeFile(const QString& name) { return QDir(QDir::homePath()).filePath(name); }

// A path typed as "~/..." means the home folder, as in a shell.
QString ExpandHome(const QString& path) {
    if (path == QLatin1String("~")) return QDir::homePath();
    if (path.startsWith(QLatin1String("~/"))) return HomeFile(path.mid(2));
    return path;
}

// The file is written as the command line's export writes it
// (platform/Files.h): an export that fails leaves the old file as it was.
std::unique_ptr<platform::WholeFileWriter> OpenExportFile(const QString& path) {
    auto file = std::make_unique<platform::WholeFileWriter>();
    if (!file->Open(NativePath(path))) return nullptr;
    return file;
}

class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

void FrmOptions::BttBrowse_Click() {
    const QString folder = platform::PickFolder(
        QStringLiteral("Select the Directory where the CSV Files have to be saved."),
        QDir::homePath());
    TxtCsvFile->setText(QDir(folder).filePath(QStringLiteral("Bytewell.csv")));
}

bool FrmOptions::ExportLog() {
    const QString typed = TxtCsvFile->text().trimmed();
    const QString path = ExpandHome(typed);
    // The database, its journal and its lock are never replaced by an
    // export, whatever the user answers.
    const QString problem = ArgumentText(
        ExportTargetProblem(NativePath(path), Location().DatabasePath()).c_str());
    if (!problem.isEmpty()) {
        platform::ShowMessage(this, platform::MsgIcon::Critical, QStringLiteral("Failed :-("),
                              QStringLiteral("Export Failed\n") + problem);
        return false;
    }
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isDir()) {
        const platform::MsgAnswer answer = platform::ShowMessage(
            this, platform::MsgIcon::Question, QStringLiteral("Continue ?"),
            typed + QStringLiteral(" already exists !\nOverwrite ?"), platform::MsgButtons::YesNo);
        if (answer != platform::MsgAnswer::Yes) return false;
    }
    const auto failed = [this] {
        platform::ShowMessage(this, platform::MsgIcon::Critical, QStringLiteral("Failed :-("),
                              QStringLiteral("Export Failed"));
        return false;
    };

    // A link is replaced by the file, not written through. A device or pipe
    // of that name is written as it is.
    if (existing.isSymLink()) QFile::remove(path);
    std::unique_ptr<platform::WholeFileWriter> file = OpenExportFile(path);
    bool fallback = false;
    if (!file) {
        fallback = true;
        TxtCsvFile->setText(HomeFile(QStringLiteral("Bytewell.csv")));
        file = OpenExportFile(TxtCsvFile->text());
        if (!file) return failed();
    }

    try {
        platform::DbConnection db = OpenTrafficDb();
        StoreExportFolder(db, TxtCsvFile->text().trimmed().toStdString());
        db.Close();
    } catch (const std::exception&) {
        // Under the user's own name the export goes on without the setting;
        // the fallback file is only of use when the user can find it again.
        if (fallback) return failed();
    }

    std::string csv;
    try {
        platform::DbConnection db = OpenTrafficDb();
        // The session this monitor counts belongs to the export as it does
        // to the statistics window.
        const MonitorState& state = State();
        csv = LogCsv(db, CboChartType->currentIndex(), state.SentTotal - state.SentBase,
                     state.RecvTotal - state.RecvBase);
        db.Close();
    } catch (const std::exception&) {
        return failed();
    }
    if (!file->Write(csv) || !file->Commit())
        return failed();

    // A file written elsewhere than the user typed is named, or it is looked
    // for where it is not.
    QString said = QStringLiteral("Export Succeeded !");
    if (fallback) said += QLatin1Char('\n') + TxtCsvFile->text();
    platform::ShowMessage(this, platform::MsgIcon::Information, QStringLiteral("Success!"), said);
    return true;
}

bool FrmOptions::ClearDatabase() {
    const platform::MsgAnswer answer =
        platform::ShowMessage(this, platform::MsgIcon::Question, QStringLiteral("Are you sure ?"),
                              QStringLiteral("All DATA will be erased !!!!\nAre you sure ?"),
                              platform::MsgButtons::YesNo);
    if (answer != platform::MsgAnswer::Yes) return false;

    bool cleared = true;
    {
        WaitCursor busy;
        try {
            platform::DbConnection db = OpenTrafficDb();
            ClearLog(db);
            db.Close();
        } catch (const std::exception&) {
            cleared = false;
        }
    }
    // The volume left is counted afresh from the emptied log, not from the
    // volume cached before.
    State().LoggedVolumeCache = 0;
    PreviewVolumeCache = 0;
    // An open statistics window shows the log as it is now, not the figures
    // just erased.
    if (FrmStats* stats = StatsForm(); stats && !stats->ChartBusy) stats->FillChart();

    if (cleared) {
        platform::ShowMessage(this, platform::MsgIcon::Information, QStringLiteral("Success !"),
                              QStringLiteral("Cleared Database !"));
    } else {
        platform::ShowMessage(this, platform::MsgIcon::Critical, QStringLiteral("Error."),
                              QStringLiteral("Cleanup failed !"));
    }
    return cleared;
}
