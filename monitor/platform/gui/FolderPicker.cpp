/*
 * Asks for a folder through the installed handler or, with none set, Qt's directory dialog, and
 * turns an empty answer into the default path.
 */
#include "platform/gui/FolderPicker.h"

#include <QDir>
#include <QFileDialog>

namespace platform {
namespace {

FolderPickerHandler& Handler() {
    static FolderPickerHandler handler;
    return handler;
}

}  // namespace

QString PickFolder(const QString& title, const QString& defaultPath) {
    const QString chosen = Handler()
                               ? Handler()(title)
                               : QFileDialog::getExistingDirectory(nullptr, title, QDir::homePath(),
                                                                   QFileDialog::ShowDirsOnly);
    return chosen.isEmpty() ? defaultPath : chosen;
}

// An empty function brings the dialog back, since PickFolder tests the handler at each call.
void SetFolderPickerHandler(FolderPickerHandler handler) { Handler() = std::move(handler); }

}  // namespace platform
