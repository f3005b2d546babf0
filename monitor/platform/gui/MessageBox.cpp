#include "platform/gui/MessageBox.h"

#include <QMessageBox>

namespace platform {
namespace {

MessageHandler& Handler() {
    static MessageHandler handler;
    return handler;
}

QMessageBox::Icon BoxIcon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::Critical:
            return QMessageBox::Critical;
        case MsgIcon::Warning:
            return QMessageBox::Warning;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MsgAnswer ShowMessage(QWidget* parent, MsgIcon icon, const QString& title, const QString& text,
                      MsgButtons buttons) {
    if (Handler()) return Handler()(icon, title, text, buttons);
    const QMessageBox::StandardButtons choice =
        buttons == MsgButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;
    QMessageBox box(BoxIcon(icon), title, QString(), choice, parent);
    // Messages are plain text; a name in them that looks like markup (a file,
    // an adapter) is shown as it is written.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // Every question the monitor asks is about erasing or replacing data: No,
    // the answer that changes nothing, is what a stray Enter gives.
    box.setDefaultButton(buttons == MsgButtons::YesNo ? QMessageBox::No : QMessageBox::Ok);
    const int answer = box.exec();
    if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
    return answer == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
}

void SetMessageHandler(MessageHandler handler) { Handler() = std::move(handler); }

}  // namespace platform
