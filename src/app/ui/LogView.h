#pragma once

#include "log/ActivityLog.h"

#include <QPlainTextEdit>

namespace qp::ui {

// Integracao_Log: the on-screen activity log. It shows what its LogViewBuffer holds and
// follows the buffer's rule (more than 200 lines when new ones arrive: the 50 oldest go).
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget *parent = nullptr);

    // The log-flush message: moves the pending lines in, with repainting suspended, then
    // scrolls to the newest line. Empty `pending` still trims.
    void flush(const QStringList &pending);

    const QStringList &lines() const { return m_buffer.lines(); }

private:
    log::LogViewBuffer m_buffer;
};

} // namespace qp::ui
