#pragma once

#include <QString>
#include <functional>

// How the agent asks or tells the operator anything outside its dialogs. The
// options and answers are the standard message-box values (buttons in bits 0-3,
// icon in bits 4-7, default button in bits 8-9; OK 1, Cancel 2, Abort 3, Retry 4,
// Ignore 5, Yes 6, No 7). ui/ installs the real box; tests and the simulator
// install a scripted operator.
namespace MessageBoxButtons {
enum : qint16 { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
}

using MessageBoxHandler = std::function<qint16(const QString& text, qint16 options, const QString& title)>;

// Shows the text and answers the code of the button pressed. An empty title
// becomes the executable's name without extension.
qint16 ShowMessageBox(const QString& text, qint16 options = 0, const QString& title = QString());

// Installs the handler (an empty one restores the default). Answers the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The codes of the buttons the options offer, left to right ("OK" for a set above 5).
QList<qint16> MessageBoxButtonCodes(qint16 options);
// The code of the default button the options choose.
qint16 MessageBoxDefaultCode(qint16 options);
