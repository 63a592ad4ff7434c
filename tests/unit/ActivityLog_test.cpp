/*
 * Exercises an activity log that sends a line to a daily file, a screen queue, an optional echo
 * stream and, for errors, a mail sender, and a view buffer that holds the screen's lines. The
 * shared fixture gives each test a fresh log with its own temporary directory and a clock that the
 * test sets by hand. Tests open the daily file explicitly when they need it, log lines, then
 * compare the file's exact bytes and what takePending() returns, which also empties the queue.
 * Screen updates are posted as queued requests, so tests that count them run the event loop
 * themselves or let the log do it. The last tests feed the view buffer directly, without a log.
 */
#include "QtTestApplication.h"
#include "base/Errors.h"
#include "log/ActivityLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <ostream>
#include <stdexcept>

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stand in the namespace of
// QString, the global one; inside the unnamed namespace below it would not be found.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

// Shows a list on one line with its texts quoted, so that trailing spaces can be seen in a
// failure; an empty list prints as "{ }".
void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (const QString &text : list)
        *os << " \"" << text.toStdString() << '"';
    *os << " }";
}

using qp::LogPriority;
using qp::log::ActivityLog;
using qp::log::LogViewBuffer;

namespace {

QP_TEST_WITH_QT_CORE_APPLICATION();

// Returns the raw bytes, with no text conversion, because the tests check the encoding and the CR
// LF endings. A file that cannot be opened gives "<missing>", which keeps it apart from a file
// that exists and is empty.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

class ActivityLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        log.setDirectory(dir.path());
        // The lambda reads the member at each call, so a test moves the log's time just by
        // assigning to `clock`.
        log.setClock([this] { return clock; });
        // With this off, Registra_Log() does not run the event loop, and a test decides when
        // posted requests are delivered.
        log.setProcessEvents(false);
        // Flush requests left from one test must not reach the next.
        QCoreApplication::processEvents();
    }

    QString pathOf(const QDate &date) const { return dir.filePath(ActivityLog::fileNameFor(date)); }

    // Members are destroyed in reverse order: the log goes first, then the clock that its lambda
    // reads, and the directory that holds its open file goes last.
    QTemporaryDir dir;
    QDateTime clock{QDate(2026, 12, 14), QTime(13, 5, 42)};
    ActivityLog log;
};

} // namespace

// Checks that opening a file that already exists appends to it, and that the file and the screen
// differ in encoding but not in prefix or escapes.
TEST_F(ActivityLogTest, FileGetsWindows1252LinesWithPrefixAndCrLf)
{
    QFile existing(pathOf(clock.date()));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("linha anterior\r\n");
    existing.close();

    log.Abre_Arquivo_Log();
    // The name carries the date as two-digit year, month and day: 14/12/2026 gives 261214.
    EXPECT_EQ(log.currentFilePath(), dir.filePath(QStringLiteral("QuorPelmora_Log_261214.txt")));

    log.Registra_Log(QStringLiteral("Integração com Pelmora ativa!"));
    // A null text still makes a line: the prefix with its trailing space and nothing after it.
    log.Registra_Log(QString());
    log.Registra_Log(QStringLiteral("primeira\nsegunda\r\nterceira"));
    // The euro sign exists in Windows-1252, as byte 0x80. The arrow and the emoji do not, and each
    // becomes one '?', although the emoji takes two UTF-16 units in the QString.
    log.Registra_Log(QStringLiteral("€ → \U0001F600 ok"));

    EXPECT_EQ(fileBytes(pathOf(clock.date())), QByteArray("linha anterior\r\n"
                                                          "14/12 13:05 -> Integra\xE7\xE3o com Pelmora ativa!\r\n"
                                                          "14/12 13:05 -> \r\n"
                                                          "14/12 13:05 -> primeira\\nsegunda\\r\\nterceira\r\n"
                                                          "14/12 13:05 -> \x80 ? ? ok\r\n"));

    // The screen gets the same lines as text; a break inside a text stays inside its line.
    EXPECT_EQ(log.takePending(),
              QStringList({QStringLiteral("14/12 13:05 -> Integração com Pelmora ativa!"), QStringLiteral("14/12 13:05 -> "),
                           QStringLiteral("14/12 13:05 -> primeira\\nsegunda\\r\\nterceira"),
                           QStringLiteral("14/12 13:05 -> € → \U0001F600 ok")}));
    // The first takePending() moved the lines out, so a second call finds nothing.
    EXPECT_TRUE(log.takePending().isEmpty());
}

// A text from outside cannot forge a line nor reach a terminal raw: its control characters
// reach the file, the journal's stream, the screen and the mail as escapes, so that every
// physical line of the file starts with its own time; clean texts stay as they are.
TEST_F(ActivityLogTest, ControlCharactersAreShownEscapedEverywhere)
{
    QStringList mails;
    // Returning false means "not sent", which keeps the notice about a sent mail out of the lines
    // expected below.
    log.setMailSender([&mails](const QString &, const QString &body, bool) {
        mails << body;
        return false;
    });
    std::FILE *echo = std::tmpfile();
    ASSERT_NE(echo, nullptr);
    log.setEcho(echo);
    log.Abre_Arquivo_Log();
    // Covers the three forms of escape: \r, \n and \t keep their short names, other characters
    // below 0x100 get two hex digits (\a becomes \x07, U+0085 becomes \x85), and U+2028 gets four.
    const QString forjada = QStringLiteral("NF: 001-1 gerada\r\n02/01 10:22 -> NF: 001-999 gerada corretamente.\x1b[2A\a\x7f\t"
                                           "\u0085\u2028fim");
    const QString escapada = QStringLiteral("NF: 001-1 gerada\\r\\n02/01 10:22 -> NF: 001-999 gerada corretamente.\\x1b[2A"
                                            "\\x07\\x7f\\t\\x85\\u2028fim");
    log.Registra_Erro(forjada);
    // The backslash here is part of the text and is not doubled, so a typed "\n" looks the same in
    // the log as an escaped line break.
    log.Registra_Log(QStringLiteral("Cupom 7 çã € 🙂 \\n"));

    EXPECT_EQ(log.takePending(), QStringList({QStringLiteral("14/12 13:05 -> ") + escapada,
                                              QStringLiteral("14/12 13:05 -> Cupom 7 çã € 🙂 \\n")}));
    EXPECT_EQ(mails, QStringList({escapada}));
    // Two lines that end in "\r\n" split at '\n' into three parts, the last one empty. A break
    // that got through unescaped would add a part.
    const QList<QByteArray> linhas = fileBytes(pathOf(clock.date())).split('\n');
    ASSERT_EQ(linhas.size(), 3);
    EXPECT_EQ(linhas[0], (QStringLiteral("14/12 13:05 -> ") + escapada).toLatin1() + '\r');
    EXPECT_EQ(linhas[2], QByteArray());
    std::rewind(echo);
    char buffer[512] = {};
    const std::size_t read = std::fread(buffer, 1, sizeof buffer, echo);
    std::fclose(echo);
    EXPECT_EQ(QString::fromUtf8(buffer, static_cast<int>(read)),
              QStringLiteral("14/12 13:05 -> ") + escapada + QStringLiteral("\n14/12 13:05 -> Cupom 7 çã € 🙂 \\n\n"));
}

// The file is chosen when it is opened, not when a line is written: a line logged after midnight
// goes to the old day's file, with the new day in its prefix, until Reabre_Arquivo_Log() switches
// files.
TEST_F(ActivityLogTest, LinesGoToTheFileLastOpenedUntilTheMinuteTick)
{
    clock = QDateTime(QDate(2026, 12, 14), QTime(23, 59, 10));
    log.Abre_Arquivo_Log();

    clock = QDateTime(QDate(2026, 12, 15), QTime(0, 0, 30));
    log.Registra_Log(QStringLiteral("antes do relógio"));
    EXPECT_EQ(fileBytes(pathOf(QDate(2026, 12, 14))), QByteArray("15/12 00:00 -> antes do rel\xF3gio\r\n"));

    log.Reabre_Arquivo_Log();
    log.Registra_Log(QStringLiteral("depois"));
    EXPECT_EQ(log.currentFilePath(), pathOf(QDate(2026, 12, 15)));
    EXPECT_EQ(fileBytes(pathOf(QDate(2026, 12, 15))), QByteArray("15/12 00:00 -> depois\r\n"));
    EXPECT_EQ(fileBytes(pathOf(QDate(2026, 12, 14))), QByteArray("15/12 00:00 -> antes do rel\xF3gio\r\n"));
}

// One logged line asks for the time twice, first for the screen and then for the file, so the two
// prefixes may differ by a minute.
TEST_F(ActivityLogTest, ScreenAndFileReadTheClockSeparately)
{
    log.Abre_Arquivo_Log();
    // The counting clock is set after the file is opened, so that the opening does not use up the
    // first reading. Call 1 gives 13:05 and the later ones 13:06.
    int calls = 0;
    log.setClock([&calls] {
        return ++calls == 1 ? QDateTime(QDate(2026, 12, 14), QTime(13, 5, 59, 990))
                            : QDateTime(QDate(2026, 12, 14), QTime(13, 6, 0));
    });
    log.Registra_Log(QStringLiteral("x"));
    EXPECT_EQ(log.takePending(), QStringList{QStringLiteral("14/12 13:05 -> x")});
    EXPECT_EQ(fileBytes(pathOf(clock.date())), QByteArray("14/12 13:06 -> x\r\n"));
}

TEST_F(ActivityLogTest, FailedOpenLeavesTheScreenAndIsRetriedAtTheNextTick)
{
    // The log does not create its directory: a missing one makes the open throw.
    const QString missing = dir.filePath(QStringLiteral("ainda-nao"));
    log.setDirectory(missing);

    EXPECT_THROW(log.Abre_Arquivo_Log(), qp::IoError);
    EXPECT_FALSE(log.isFileOpen());

    // Logging without an open file does not throw; the line still reaches the screen.
    log.Registra_Log(QStringLiteral("só na tela"));
    EXPECT_EQ(log.takePending(), QStringList{QStringLiteral("14/12 13:05 -> só na tela")});

    // Closing the file that is not open is not the fault; the open is, every time.
    EXPECT_THROW(log.Reabre_Arquivo_Log(), qp::IoError);
    EXPECT_FALSE(log.isFileOpen());

    ASSERT_TRUE(QDir().mkpath(missing));
    log.Reabre_Arquivo_Log();
    EXPECT_TRUE(log.isFileOpen());
    log.Registra_Log(QStringLiteral("de volta"));
    // Only the line logged after the reopening is there: the one that went to the screen alone is
    // not written later.
    EXPECT_EQ(fileBytes(QDir(missing).filePath(ActivityLog::fileNameFor(clock.date()))),
              QByteArray("14/12 13:05 -> de volta\r\n"));

    // Once closed, the file stays closed: a further line neither reopens it nor throws.
    log.Fecha_Arquivo_Log();
    EXPECT_FALSE(log.isFileOpen());
    log.Registra_Log(QStringLiteral("fechado"));
    EXPECT_EQ(fileBytes(QDir(missing).filePath(ActivityLog::fileNameFor(clock.date()))),
              QByteArray("14/12 13:05 -> de volta\r\n"));
}

// Each line posts its own flush request, and requests are not merged. The slot takes whatever is
// pending, so late requests must cope with an empty list.
TEST_F(ActivityLogTest, OneQueuedFlushRequestPerLine)
{
    LogViewBuffer view;
    int requests = 0;
    QObject::connect(&log, &ActivityLog::flushRequested, [&] {
        ++requests;
        view.flush(log.takePending());
    });

    log.Registra_Log(QStringLiteral("um"));
    log.Registra_Log(QStringLiteral("dois"));
    log.Registra_Log(QStringLiteral("três"));
    EXPECT_EQ(requests, 0); // posted, not sent
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 3);
    // The first request moved all three; the later ones found nothing pending.
    EXPECT_EQ(view.lines(), QStringList({QStringLiteral("14/12 13:05 -> um"), QStringLiteral("14/12 13:05 -> dois"),
                                         QStringLiteral("14/12 13:05 -> três")}));

    // With event processing on, the call itself delivers its request.
    log.setProcessEvents(true);
    // The fourth request is delivered before Registra_Log() returns, with no processEvents() call
    // in the test.
    log.Registra_Log(QStringLiteral("quatro"));
    EXPECT_EQ(requests, 4);
    EXPECT_EQ(view.lines().size(), 4);
}

// The echo needs no open daily file. It ends its lines with a bare LF and keeps UTF-8, unlike the
// file's CR LF and Windows-1252.
TEST_F(ActivityLogTest, EchoWritesTheScreenLineInUtf8)
{
    std::FILE *echo = std::tmpfile();
    ASSERT_NE(echo, nullptr);
    log.setEcho(echo);
    log.Registra_Log(QStringLiteral("Integração"));
    log.Registra_Log(QStringLiteral("a\nb"));
    // A stream open for both reading and writing must be repositioned between a write and a read;
    // this also takes the reading back to the start.
    std::rewind(echo);
    char buffer[256] = {};
    const std::size_t read = std::fread(buffer, 1, sizeof buffer, echo);
    std::fclose(echo);
    EXPECT_EQ(QByteArray(buffer, static_cast<int>(read)),
              QByteArray("14/12 13:05 -> Integra\xC3\xA7\xC3\xA3o\n14/12 13:05 -> a\\nb\n"));
}

// Under systemd the echo is the journal's stream ($JOURNAL_STREAM names it): each physical
// line carries the journal's level, so that `journalctl -p err` finds the errors. The
// same stream without the variable (a terminal, a file) gets plain lines.
TEST_F(ActivityLogTest, EchoToTheJournalCarriesEachLinesPriority)
{
    std::FILE *echo = std::tmpfile();
    ASSERT_NE(echo, nullptr);
    struct stat st {};
    ASSERT_EQ(::fstat(::fileno(echo), &st), 0);
    // The variable has the form "device:inode". Building it from the temporary file's own numbers
    // makes that file pass for the journal's stream.
    qputenv("JOURNAL_STREAM", QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ':' +
                                  QByteArray::number(static_cast<qulonglong>(st.st_ino)));
    log.setEcho(echo);
    // Removed before the first line is logged, yet the lines below still carry a level: the
    // comparison is made in setEcho(). It also keeps the variable from reaching later tests.
    qunsetenv("JOURNAL_STREAM");
    log.Registra_Log(QStringLiteral("Conectando em x ..."));
    log.logAt(LogPriority::Error, QStringLiteral("Conecta_DB_Quor(): Erro\nsegunda"));
    log.logAt(LogPriority::Warning, QStringLiteral("Atenção"));
    log.Registra_Erro(QStringLiteral("Cliente: 999 não encontrado no Quorvane."));
    // A held line keeps its priority through release() and publish(), so it comes out with <3>
    // like an error logged directly.
    log.hold();
    log.logAt(LogPriority::Error, QStringLiteral("retida"));
    log.publish(log.release());
    std::rewind(echo);
    char buffer[1024] = {};
    const std::size_t read = std::fread(buffer, 1, sizeof buffer, echo);
    std::fclose(echo);
    EXPECT_EQ(QString::fromUtf8(buffer, static_cast<int>(read)),
              QStringLiteral("<6>14/12 13:05 -> Conectando em x ...\n"
                             "<3>14/12 13:05 -> Conecta_DB_Quor(): Erro\\nsegunda\n"
                             "<4>14/12 13:05 -> Atenção\n"
                             "<3>14/12 13:05 -> Cliente: 999 não encontrado no Quorvane.\n"
                             "<3>14/12 13:05 -> retida\n"));
}

// Daily files older than the days kept go, by the date in their name; today's, recent ones
// and files that only look alike stay.
TEST_F(ActivityLogTest, OldDailyFilesAreRemovedByTheDateInTheirName)
{
    // The names sit around the limit: the day before it, the day itself and the day after. 991301
    // has month 13 and is no date, ".bak" follows a valid name, and the last has another prefix;
    // those three must stay.
    const QStringList names = {"QuorPelmora_Log_260914.txt", "QuorPelmora_Log_260915.txt", "QuorPelmora_Log_260916.txt",
                               "QuorPelmora_Log_261214.txt", "QuorPelmora_Log_991301.txt", "QuorPelmora_Log_250101.txt.bak",
                               "Outro_Log_250101.txt"};
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(log.removeOldFiles(QDate(2026, 12, 14), 0).isEmpty()); // 0 keeps them all
    // 90 days before 14/12/2026 is 15/09/2026: that day's file stays.
    EXPECT_EQ(log.removeOldFiles(QDate(2026, 12, 14), 90), QStringList({"QuorPelmora_Log_260914.txt"}));
    QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, QStringList({"Outro_Log_250101.txt", "QuorPelmora_Log_250101.txt.bak", "QuorPelmora_Log_260915.txt",
                                 "QuorPelmora_Log_260916.txt", "QuorPelmora_Log_261214.txt", "QuorPelmora_Log_991301.txt"}));
}

// Without a view to collect them, queued lines would grow for as long as the program runs; with
// the queue off, neither lines nor requests are kept.
TEST_F(ActivityLogTest, WithoutAScreenQueueNothingPilesUp)
{
    int requests = 0;
    QObject::connect(&log, &ActivityLog::flushRequested, [&] { ++requests; });
    log.Registra_Log(QStringLiteral("antes"));
    log.setScreenQueue(false); // drops what was waiting too
    for (int i = 0; i < 1000; ++i) {
        log.Registra_Log(QStringLiteral("linha"));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.takePending().isEmpty());
    // The single request is the one posted by "antes" before the queue was turned off: its line
    // was dropped, but the posted event still arrives. The 1000 later lines post none.
    EXPECT_EQ(requests, 1);
}

TEST_F(ActivityLogTest, RegistraErroLogsTheMailOnlyWhenSent)
{
    enum class Sender { None, Sends, Refuses, Throws };
    const struct {
        Sender sender;
        // The case without a sender must come first, since it sets none and would otherwise run
        // with the sender of the case before it.
        bool notice;
    } cases[] = {{Sender::None, false}, {Sender::Sends, true}, {Sender::Refuses, false}, {Sender::Throws, false}};

    for (const auto &c : cases) {
        QStringList calls;
        if (c.sender != Sender::None) {
            log.setMailSender([&calls, s = c.sender](const QString &subject, const QString &body, bool forced) {
                calls << subject << body << (forced ? QStringLiteral("forced") : QStringLiteral("normal"));
                // The exception must not leave Registra_Erro(): the error line stays logged, and
                // the result is the same as for a refused mail.
                if (s == Sender::Throws)
                    throw std::runtime_error("smtp down");
                return s == Sender::Sends;
            });
        }
        log.Registra_Erro(QStringLiteral("Grava_Parcela(): Erro gravando parcela do cupom: x"));

        QStringList expected{QStringLiteral("14/12 13:05 -> Grava_Parcela(): Erro gravando parcela do cupom: x")};
        if (c.notice)
            expected << QStringLiteral("14/12 13:05 -> Email de notificação enviado.");
        EXPECT_EQ(log.takePending(), expected) << static_cast<int>(c.sender);
        if (c.sender != Sender::None) {
            EXPECT_EQ(calls, QStringList({QStringLiteral("Erro ocorrido no QuorPelmora."),
                                          QStringLiteral("Grava_Parcela(): Erro gravando parcela do cupom: x"),
                                          QStringLiteral("normal")}));
        }
    }
}

// While held, a line has no outside effect at all; publish() then does what logging would have
// done, mails and event processing included.
TEST_F(ActivityLogTest, AHeldLogKeepsLinesAndMailsBackUntilTheyArePublished)
{
    QStringList mails;
    log.setMailSender([&mails](const QString &, const QString &body, bool) {
        mails << body;
        return true;
    });
    log.setProcessEvents(true);
    int eventos = 0;
    QTimer janela;
    // A timer with interval 0 fires whenever the event loop runs, so `eventos` shows whether the
    // log processed events.
    janela.setInterval(0);
    QObject::connect(&janela, &QTimer::timeout, [&eventos] { ++eventos; });
    janela.start();
    log.Abre_Arquivo_Log();

    log.hold();
    log.Registra_Log(QStringLiteral("Processando Cupom: 7"));
    log.Registra_Erro(QStringLiteral("Erro Gerando NF do cupom: 7 - Data inválida: x"));
    // Nothing written, shown or mailed, and no event ran.
    EXPECT_TRUE(log.takePending().isEmpty());
    EXPECT_TRUE(mails.isEmpty());
    EXPECT_EQ(eventos, 0);
    // Empty rather than "<missing>": the file was opened before the hold, but nothing was written
    // to it.
    EXPECT_EQ(fileBytes(pathOf(clock.date())), QByteArray());

    const auto linhas = log.release();
    // Two lines, not three: the notice about the mail appears only when publish() sends it.
    ASSERT_EQ(linhas.size(), 2);
    EXPECT_FALSE(log.isHeld());
    log.publish(linhas);
    EXPECT_EQ(log.takePending(), QStringList({QStringLiteral("14/12 13:05 -> Processando Cupom: 7"),
                                              QStringLiteral("14/12 13:05 -> Erro Gerando NF do cupom: 7 - Data inválida: x"),
                                              QStringLiteral("14/12 13:05 -> Email de notificação enviado.")}));
    EXPECT_EQ(mails, QStringList{QStringLiteral("Erro Gerando NF do cupom: 7 - Data inválida: x")});
    EXPECT_GT(eventos, 0);

    // Released without publishing: the lines are gone.
    log.hold();
    log.Registra_Erro(QStringLiteral("de novo"));
    // Dropping the returned lines discards the error and its mail, which is why `mails` still has
    // one entry below.
    log.release();
    log.Registra_Log(QStringLiteral("depois"));
    EXPECT_EQ(log.takePending(), QStringList{QStringLiteral("14/12 13:05 -> depois")});
    EXPECT_EQ(mails.size(), 1);
}

// A flush first drops the 50 oldest lines if the view holds more than 200, then appends without a
// further check. So 230 + 10 gives 180 + 10 = 190, while 150 + 100 stays at 250 until the next
// flush.
TEST(LogViewBuffer, TrimsOnlyBeforeAppending)
{
    const struct {
        int held;
        int pending;
        int after;
    } cases[] = {{230, 10, 190}, {150, 100, 250}, {200, 1, 201}, {201, 0, 151}, {0, 3, 3}};

    for (const auto &c : cases) {
        LogViewBuffer view;
        QStringList first, more;
        for (int i = 0; i < c.held; ++i)
            first << QString::number(i);
        for (int i = 0; i < c.pending; ++i)
            more << QStringLiteral("novo %1").arg(i);
        // The view is empty here, so this flush trims nothing, and even 230 lines all stay; only
        // the next one can trim.
        view.flush(first);
        view.flush(more);
        EXPECT_EQ(view.lines().size(), c.after) << c.held << " + " << c.pending;
        if (c.pending > 0) {
            EXPECT_EQ(view.lines().last(), more.last());
        }
    }

    LogViewBuffer view;
    QStringList many;
    for (int i = 0; i < 230; ++i)
        many << QString::number(i);
    view.flush(many);
    view.flush({});
    EXPECT_EQ(view.lines().first(), QStringLiteral("50")); // the oldest went
}

// LF, CR LF and a lone CR each end a line, and CR LF counts as one break, so no empty line appears
// between "c" and "d". Only the first piece keeps the time prefix, and a line with nothing after
// its prefix stays whole.
TEST(LogViewBuffer, SplitsPendingLinesIntoPhysicalLines)
{
    LogViewBuffer view;
    view.flush(
        {QStringLiteral("14/12 13:05 -> a\nb"), QStringLiteral("14/12 13:05 -> c\r\nd\re"), QStringLiteral("14/12 13:05 -> ")});
    EXPECT_EQ(view.lines(),
              QStringList({QStringLiteral("14/12 13:05 -> a"), QStringLiteral("b"), QStringLiteral("14/12 13:05 -> c"),
                           QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("14/12 13:05 -> ")}));
}
