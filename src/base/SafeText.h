#pragma once

#include <QString>
#include <QStringView>

namespace qp {

// A text from outside (a point-of-sale value, a server's message that quotes one) as it
// may be shown on one line of the log, the journal, the status or a mail: control
// characters (C0, DEL, C1) and the Unicode line and paragraph separators are written as
// escapes ("\n", "\r", "\t", "\x1b", "\u2028"), so that no value can end a line, start a
// forged one or drive a terminal. A text without them comes back unchanged.
QString EscapeControls(QStringView text);

// Whether the text holds a character that EscapeControls would write as an escape.
bool HasControls(QStringView text);

} // namespace qp
