/*
 * Keeps one process-wide handler and passes message box requests to it, or prints them when none
 * is set.
 */
#include "base/MessageBox.h"

#include <cstdio>

namespace qp {
namespace {
MessageBoxHandler &handler()
{
    // Built on first use, so static initialisation order does not matter.
    static MessageBoxHandler h;
    return h;
}
} // namespace

void SetMessageBoxHandler(MessageBoxHandler h) { handler() = std::move(h); }

int ShowMessageBox(const QString &text, const QString &caption, MessageIcon icon)
{
    if (handler()) {
        return handler()(text, caption, icon);
    }
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    return 0;
}

} // namespace qp
