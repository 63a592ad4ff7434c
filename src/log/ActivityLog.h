#pragma once

#include "base/LogSink.h"

#include <QDateTime>
#include <QObject>
#include <QRecursiveMutex>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <memory>

namespace qp::log {

// The activity log: every line goes to the daily file at once (one flush per line, or per
// run of published lines) and is queued for the screen, where the window picks the pending
// lines up when the flush request posted for them is handled.
class ActivityLog : public QObject, public LogSink {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // subject, body, forced -> true when a mail was handed to the server
    using MailSender = std::function<bool(const QString &, const QString &, bool)>;

    explicit ActivityLog(QObject *parent = nullptr);
    ~ActivityLog() override;

    // "dd/mm hh:nn -> " + text to the file and the screen; never fails; lets pending
    // events run before it returns (when enabled).
    void Registra_Log(const QString &text) override;
    // Registra_Log, then the e-mail notification; "Email de notificação enviado." when sent.
    // The line has the journal's error priority.
    void Registra_Erro(const QString &text) override;
    // Registra_Log with the priority the echo gives the line in the journal.
    void logAt(LogPriority priority, const QString &text) override;

    // A line kept back while the log is held.
    struct HeldLine {
        QString text;
        bool error = false; // logged with Registra_Erro (mailed) rather than Registra_Log
        LogPriority priority = LogPriority::Info;
    };
    // Holds the log while a database transaction is open: lines are kept back instead of
    // being written, shown or mailed, and no events run, so that nothing the window does
    // and no mail happens inside the transaction. release() ends the hold and hands the
    // lines over; publish() logs them once the transaction has ended.
    void hold();
    QList<HeldLine> release();
    void publish(const QList<HeldLine> &lines);
    bool isHeld() const;
    // Errors reported (logged with Registra_Erro) since construction; held ones count once
    // they are published.
    int errorCount() const;

    // Opens (creating when needed) today's file for appending; throws qp::IoError.
    void Abre_Arquivo_Log();
    void Fecha_Arquivo_Log();
    // The minute tick: closes the file when open and opens the file of the current date.
    // A failed reopen throws qp::IoError and is tried again at the next call.
    void Reabre_Arquivo_Log();
    // One line into the open file, flushed; a failed or impossible write is ignored.
    void Grava_Arquivo_Log(const QString &text);

    // Removes the daily files of this log's directory whose date (in their name) lies more
    // than `keepDays` days before `today`; returns their names. Other files stay whatever
    // their name.
    QStringList removeOldFiles(const QDate &today, int keepDays);

    bool isFileOpen() const;
    QString currentFilePath() const;
    static QString fileNameFor(const QDate &date); // "QuorPelmora_Log_yymmdd.txt"

    // Lines waiting for the screen, in order; taking them empties the list.
    QStringList takePending();

    void setDirectory(const QString &directory); // default: working directory at construction
    QString directory() const;
    void setClock(Clock clock);            // default: local time now
    void setMailSender(MailSender sender); // default: none (no mail)
    void setProcessEvents(bool on);        // default: on
    // Headless: each line also to this stream; when the stream is the systemd journal every
    // line starts with its priority ("<3>" errors, "<4>" warnings, "<6>" the rest).
    void setEcho(std::FILE *stream);
    // Without a window nobody takes the pending lines: with the queue off they are not
    // kept (nor flush requests posted), so a long headless run does not grow. Default: on.
    void setScreenQueue(bool on);

    static QString prefix(const QDateTime &when); // "dd/mm hh:nn -> "

signals:
    // Posted (queued) once per line, or per run of published lines: the window moves the
    // pending lines to its view.
    void flushRequested();

private:
    struct File;
    QDateTime now() const;
    void writeLine(const QString &text, LogPriority priority);
    void writeLines(QList<HeldLine> lines);

    mutable QRecursiveMutex m_lock;
    QStringList m_pending;
    std::unique_ptr<File> m_file;
    QString m_directory;
    Clock m_clock;
    MailSender m_mail;
    bool m_processEvents = true;
    std::FILE *m_echo = nullptr;
    bool m_echoPriorities = false;
    bool m_screenQueue = true;
    bool m_held = false;
    int m_errors = 0;
    QList<HeldLine> m_heldLines;
};

// What the on-screen view holds: at most a little over 200 lines; when it holds more
// than 200 at the moment new lines arrive, its 50 oldest go first.
class LogViewBuffer {
public:
    static constexpr int kMaxLines = 200;
    static constexpr int kTrimLines = 50;

    // Trims (only before appending), then appends the pending lines, each split into
    // its physical lines.
    void flush(const QStringList &pending);
    const QStringList &lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
};

} // namespace qp::log
