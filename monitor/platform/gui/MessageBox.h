#pragma once

#include <QString>
#include <functional>

class QWidget;

// Modal message boxes, the one place the monitor asks or tells the user.
namespace platform {

enum class MsgIcon { Information, Question, Critical, Warning };
// A Yes/No box has No as its default button.
enum class MsgButtons { Ok, YesNo };
enum class MsgAnswer { Ok, Yes, No };

MsgAnswer ShowMessage(QWidget* parent, MsgIcon icon, const QString& title, const QString& text,
                      MsgButtons buttons = MsgButtons::Ok);

// A test answers the boxes instead of a user; each call is recorded there.
using MessageHandler =
    std::function<MsgAnswer(MsgIcon, const QString& title, const QString& text, MsgButtons)>;
void SetMessageHandler(MessageHandler handler);

}  // namespace platform
