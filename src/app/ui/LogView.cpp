#include "app/ui/LogView.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>

namespace qp::ui {

LogView::LogView(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("Integracao_Log"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void LogView::flush(const QStringList &pending)
{
    // The buffer drops its oldest lines only before appending; the document mirrors it
    // by removing the same blocks and appending the new ones, so a selection or scroll
    // position elsewhere in the view survives a flush.
    using Buffer = log::LogViewBuffer;
    const qsizetype before = m_buffer.lines().size();
    const qsizetype dropped = before > Buffer::kMaxLines ? std::min<qsizetype>(Buffer::kTrimLines, before) : 0;
    m_buffer.flush(pending);
    const QStringList added = m_buffer.lines().mid(before - dropped);

    setUpdatesEnabled(false);
    QTextCursor cursor(document());
    if (dropped > 0) {
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(dropped));
        cursor.removeSelectedText();
    }
    if (!added.isEmpty()) {
        cursor.movePosition(QTextCursor::End);
        const QString text = added.join(QLatin1Char('\n'));
        cursor.insertText(before - dropped > 0 ? QLatin1Char('\n') + text : text);
    }
    setUpdatesEnabled(true);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

} // namespace qp::ui
