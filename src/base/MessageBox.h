#pragma once

#include <QString>
#include <functional>

// Message boxes are the front end's business; the core only asks for one. The window
// installs a handler that shows a modal box; without one the text goes to stderr.
namespace qp {

enum class MessageIcon { None, Information, Warning, Error, Question };

using MessageBoxHandler = std::function<int(const QString &text, const QString &caption, MessageIcon icon)>;

void SetMessageBoxHandler(MessageBoxHandler handler);
// Returns the button pressed (handler-defined; 0 without a handler).
int ShowMessageBox(const QString &text, const QString &caption, MessageIcon icon);

} // namespace qp
