#include "log/ActivityLog.h"

#include "base/SafeFile.h"

#include "base/Errors.h"
#include "base/Journal.h"
#include "base/SafeText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <unistd.h>

namespace qp::log {

namespace {

// Physical lines of a text: "\r\n", "\r" and "\n" all end a line.
QStringList physicalLines(const QString &text)
{
    QString normalized = text;
    // The pair must go first: replacing "\r" alone beforehand would turn "a\r\nb" into "a\n\nb"
    // and yield an empty line between the two.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalized.split(QLatin1Char('\n'));
}

// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t utf8SequenceLength(unsigned char lead)
{
    // Tested from the highest lead byte down, so the first match decides: 0xE2 fails the first
    // test and gives 3. Continuation bytes (0x80 to 0xBF) fall through to 1.
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

// The open daily file and the converter into the file's code page.
struct ActivityLog::File {
    File() : cd(iconv_open("WINDOWS-1252", "UTF-8")) {}
    ~File()
    {
        close();
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    void close()
    {
        // Closing twice is harmless: the null stream skips fclose, and the cleared path makes
        // currentFilePath() empty while no file is open.
        if (stream)
            std::fclose(stream);
        stream = nullptr;
        path.clear();
    }

    // The text in Windows-1252; a character that the code page lacks becomes "?".
    QByteArray toCp1252(const QString &text)
    {
        QByteArray in = text.toUtf8();
        if (cd == reinterpret_cast<iconv_t>(-1))
            return text.toLatin1();
        QByteArray out(in.size() + 1, '\0');
        char *inPtr = in.data();
        std::size_t inLeft = static_cast<std::size_t>(in.size());
        char *outPtr = out.data();
        std::size_t outLeft = static_cast<std::size_t>(out.size());
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
                break;
            if (errno == E2BIG)
                break; // cannot happen: one output byte per input character at most
            // EILSEQ or EINVAL: replace the character and go on after it.
            const std::size_t skip = std::min(utf8SequenceLength(static_cast<unsigned char>(*inPtr)), inLeft);
            *outPtr++ = '?';
            --outLeft;
            inPtr += skip;
            inLeft -= skip;
        }
        out.truncate(static_cast<int>(outPtr - out.data()));
        return out;
    }

    std::FILE *stream = nullptr;
    QString path;
    // Holds conversion state between calls, so it is used only under the log's m_lock.
    iconv_t cd;
};

ActivityLog::ActivityLog(QObject *parent) : QObject(parent), m_file(std::make_unique<File>()), m_directory(QDir::currentPath()) {}

// Defaulted here because unique_ptr needs the complete File type to delete it, and the header only
// declares it.
ActivityLog::~ActivityLog() = default;

QString ActivityLog::prefix(const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return QString::asprintf("%02d/%02d %02d:%02d -> ", d.day(), d.month(), t.hour(), t.minute());
}

QString ActivityLog::fileNameFor(const QDate &date)
{
    // Two zero-padded digits per part: 7 March 2025 gives "250307". removeOldFiles parses this
    // same layout, so the two must change together.
    return QStringLiteral("QuorPelmora_Log_%1%2%3.txt")
        .arg(date.year() % 100, 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QDateTime ActivityLog::now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

void ActivityLog::Registra_Log(const QString &text) { writeLine(text, LogPriority::Info); }

void ActivityLog::logAt(LogPriority priority, const QString &text) { writeLine(text, priority); }

// Every line is one physical line: a value from outside (a point-of-sale text, a server's
// message quoting one) cannot end it or start a line of its own, so each line of the
// file, the journal and the screen begins with its own time.
void ActivityLog::writeLine(const QString &raw, LogPriority priority) { writeLines({{EscapeControls(raw), false, priority}}); }

// Lines that are not errors, with one write (and flush) to the file and one to the echo, and
// one flush request: a group's held lines come out at once. The screen's time and the
// file's are read apart, as they always were, once per run of lines.
void ActivityLog::writeLines(QList<HeldLine> lines)
{
    bool processEvents = false;
    {
        QMutexLocker locker(&m_lock);
        if (m_held) {
            m_heldLines.append(lines);
            return;
        }
        processEvents = m_processEvents;
        const QString stamp = prefix(now());
        const QString fileStamp = m_file->stream ? prefix(now()) : QString();
        QByteArray echo;
        QByteArray file;
        for (const HeldLine &l : std::as_const(lines)) {
            const QString text = EscapeControls(l.text);
            const QString line = stamp + text;
            if (m_screenQueue) {
                m_pending.append(line);
            }
            if (m_echo) {
                // The journal reads the level at the start of the line.
                if (m_echoPriorities)
                    echo += JournalPrefix(l.priority);
                echo += line.toUtf8() + '\n';
            }
            if (m_file->stream) {
                file += m_file->toCp1252(fileStamp + text) + "\r\n";
            }
        }
        if (m_screenQueue && !lines.isEmpty()) {
            QMetaObject::invokeMethod(this, &ActivityLog::flushRequested, Qt::QueuedConnection);
        }
        if (!echo.isEmpty()) {
            std::fwrite(echo.constData(), 1, static_cast<std::size_t>(echo.size()), m_echo);
            std::fflush(m_echo);
        }
        // The file is a copy of the screen; a failed write there must not stop the caller.
        if (!file.isEmpty()) {
            std::fwrite(file.constData(), 1, static_cast<std::size_t>(file.size()), m_file->stream);
            std::fflush(m_file->stream);
        }
    }
    if (processEvents && QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void ActivityLog::Registra_Erro(const QString &raw)
{
    const QString text = EscapeControls(raw);
    {
        QMutexLocker locker(&m_lock);
        if (m_held) {
            m_heldLines.append({text, true, LogPriority::Error});
            return;
        }
    }
    writeLine(text, LogPriority::Error);
    MailSender mail;
    {
        // The sender talks to a server: it must not run under the log's lock.
        QMutexLocker locker(&m_lock);
        ++m_errors;
        mail = m_mail;
    }
    if (!mail)
        return;
    bool sent = false;
    try {
        sent = mail(QStringLiteral("Erro ocorrido no QuorPelmora."), text, false);
    } catch (...) {
        sent = false;
    }
    if (sent)
        Registra_Log(QStringLiteral("Email de notificação enviado."));
}

void ActivityLog::hold()
{
    QMutexLocker locker(&m_lock);
    // A flag, not a counter: holds do not nest, and one release() ends them all.
    m_held = true;
}

QList<ActivityLog::HeldLine> ActivityLog::release()
{
    QMutexLocker locker(&m_lock);
    m_held = false;
    QList<HeldLine> lines;
    lines.swap(m_heldLines);
    return lines;
}

void ActivityLog::publish(const QList<HeldLine> &lines)
{
    // Each run of plain lines at once; an error on its own, for its mail.
    for (qsizetype i = 0; i < lines.size();) {
        if (lines[i].error) {
            Registra_Erro(lines[i].text);
            ++i;
            continue;
        }
        qsizetype fim = i;
        while (fim < lines.size() && !lines[fim].error)
            ++fim;
        writeLines(lines.mid(i, fim - i));
        i = fim;
    }
}

int ActivityLog::errorCount() const
{
    QMutexLocker locker(&m_lock);
    return m_errors;
}

bool ActivityLog::isHeld() const
{
    QMutexLocker locker(&m_lock);
    return m_held;
}

void ActivityLog::Abre_Arquivo_Log()
{
    QMutexLocker locker(&m_lock);
    m_file->close();
    const QString path = QDir(m_directory).filePath(fileNameFor(now().date()));
    // Never through a link planted under the day's name; owner-only when made here. The
    // descriptor is not inherited by the restarted executable.
    const int fd = OpenAppendNoFollow(path);
    std::FILE *stream = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (fd >= 0 && !stream)
        ::close(fd);
    if (!stream) {
        const int err = errno;
        throw IoError(QStringLiteral("Erro abrindo o arquivo de log %1: %2")
                          .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(err))));
    }
    m_file->stream = stream;
    m_file->path = path;
}

void ActivityLog::Fecha_Arquivo_Log()
{
    QMutexLocker locker(&m_lock);
    m_file->close();
}

void ActivityLog::Reabre_Arquivo_Log()
{
    // Held across both steps, so no other thread logs while the file is closed and loses its line.
    QMutexLocker locker(&m_lock);
    // Closing a file that is not open is no fault: after a failed reopen the next
    // tick must be able to try again.
    m_file->close();
    Abre_Arquivo_Log();
}

void ActivityLog::Grava_Arquivo_Log(const QString &text)
{
    QMutexLocker locker(&m_lock);
    if (!m_file->stream)
        return;
    const QByteArray bytes = m_file->toCp1252(prefix(now()) + EscapeControls(text)) + "\r\n";
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), m_file->stream);
    std::fflush(m_file->stream);
}

QStringList ActivityLog::removeOldFiles(const QDate &today, int keepDays)
{
    QStringList removed;
    // Zero or a negative number of days turns the cleaning off.
    if (keepDays <= 0)
        return removed;
    static const QRegularExpression daily(QStringLiteral("^QuorPelmora_Log_(\\d\\d)(\\d\\d)(\\d\\d)\\.txt$"));
    const QDate oldest = today.addDays(-keepDays);
    QDir dir(directory());
    const QStringList names = dir.entryList({QStringLiteral("QuorPelmora_Log_*.txt")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QRegularExpressionMatch m = daily.match(name);
        if (!m.hasMatch())
            continue;
        const QDate date(2000 + m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // The limit day itself stays: with today 31 March and 30 days, the file of 1 March is kept
        // and that of 28 February goes. Impossible dates such as month 13 are left alone, and a
        // name is reported only if its removal succeeded.
        if (date.isValid() && date < oldest && dir.remove(name))
            removed << name;
    }
    return removed;
}

bool ActivityLog::isFileOpen() const
{
    QMutexLocker locker(&m_lock);
    return m_file->stream != nullptr;
}

QString ActivityLog::currentFilePath() const
{
    QMutexLocker locker(&m_lock);
    return m_file->path;
}

QStringList ActivityLog::takePending()
{
    QMutexLocker locker(&m_lock);
    QStringList taken;
    taken.swap(m_pending);
    return taken;
}

void ActivityLog::setDirectory(const QString &directory)
{
    QMutexLocker locker(&m_lock);
    // Takes effect at the next open; a file already open stays where it is.
    m_directory = directory;
}

QString ActivityLog::directory() const
{
    QMutexLocker locker(&m_lock);
    return m_directory;
}

void ActivityLog::setClock(Clock clock)
{
    QMutexLocker locker(&m_lock);
    m_clock = std::move(clock);
}

void ActivityLog::setMailSender(MailSender sender)
{
    QMutexLocker locker(&m_lock);
    m_mail = std::move(sender);
}

void ActivityLog::setProcessEvents(bool on)
{
    QMutexLocker locker(&m_lock);
    m_processEvents = on;
}

void ActivityLog::setEcho(std::FILE *stream)
{
    QMutexLocker locker(&m_lock);
    // Null ends the echo. The stream is never closed here, so it must stay open for as long as it
    // is set.
    m_echo = stream;
    m_echoPriorities = IsJournalStream(stream);
}

void ActivityLog::setScreenQueue(bool on)
{
    QMutexLocker locker(&m_lock);
    m_screenQueue = on;
    if (!on)
        m_pending.clear();
}

void LogViewBuffer::flush(const QStringList &pending)
{
    // Checked before appending, so new lines are never trimmed on arrival: 200 held lines stay,
    // while 201 drop to 151 before the new ones are added.
    if (m_lines.size() > kMaxLines)
        m_lines.remove(0, kTrimLines);
    for (const QString &line : pending)
        m_lines.append(physicalLines(line));
}

} // namespace qp::log
