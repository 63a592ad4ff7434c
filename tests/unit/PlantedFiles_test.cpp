// The daily log and the status file lie where others may plant a name first (the working
// directory, the settings file's directory): a link planted there is never written through,
// a pipe never holds the service, and the files are the owner's alone whatever the umask.
#include "QtTestApplication.h"
#include "app/StatusTracker.h"
#include "base/Errors.h"
#include "log/ActivityLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace qp;

namespace {

QP_TEST_WITH_QT_CORE_APPLICATION();

QByteArray bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class PlantedFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldUmask = ::umask(022); // the usual one of a desktop session and of a one-shot command
        log.setDirectory(dir.path());
        log.setProcessEvents(false);
        log.setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(13, 5)); });
        victim = dir.filePath("alvo.txt");
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("intacto\n");
    }
    void TearDown() override { ::umask(oldUmask); }

    QString logPath() const { return dir.filePath(log::ActivityLog::fileNameFor(QDate(2026, 12, 14))); }

    QTemporaryDir dir;
    mode_t oldUmask = 0;
    log::ActivityLog log;
    QString victim;
};

TEST_F(PlantedFilesTest, TheLogFileIsNeverOpenedThroughALinkOrAPipe)
{
    const struct {
        const char *name;
        std::function<void(const QString &)> plant;
    } cases[] = {
        {"a link to a file", [this](const QString &p) { ASSERT_TRUE(QFile::link(victim, p)); }},
        {"a link to nowhere", [this](const QString &p) { ASSERT_TRUE(QFile::link(dir.filePath("novo.txt"), p)); }},
        // Opening a pipe for writing would wait for a reader: the service would hang here.
        {"a pipe", [](const QString &p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(logPath());
        c.plant(logPath());
        EXPECT_THROW(log.Abre_Arquivo_Log(), IoError);
        EXPECT_FALSE(log.isFileOpen());
        log.Registra_Log("linha");
        EXPECT_EQ(bytes(victim), "intacto\n");
        EXPECT_FALSE(QFile::exists(dir.filePath("novo.txt")));
    }
}

TEST_F(PlantedFilesTest, TheLogFileIsTheOwnersAloneWhenMade)
{
    log.Abre_Arquivo_Log();
    log.Registra_Log("linha");
    EXPECT_EQ(modeOf(logPath()), 0600u);
    EXPECT_TRUE(bytes(logPath()).endsWith("linha\r\n"));

    // One that exists is appended to, its mode as its owner left it.
    log.Fecha_Arquivo_Log();
    ASSERT_EQ(::chmod(QFile::encodeName(logPath()).constData(), 0640), 0);
    log.Abre_Arquivo_Log();
    log.Registra_Log("outra");
    EXPECT_EQ(modeOf(logPath()), 0640u);
    EXPECT_TRUE(bytes(logPath()).endsWith("linha\r\n14/12 13:05 -> outra\r\n"));
}

TEST_F(PlantedFilesTest, TheStatusFileReplacesALinkAndIsTheOwnersAlone)
{
    const QString statusPath = dir.filePath("QuorPelmora.ini.status");
    ASSERT_TRUE(QFile::link(victim, statusPath));
    app::StatusTracker tracker(statusPath);
    tracker.setFileEnabled(true);
    tracker.update({});
    EXPECT_EQ(bytes(victim), "intacto\n");
    EXPECT_FALSE(QFileInfo(statusPath).isSymLink());
    EXPECT_EQ(modeOf(statusPath), 0600u);
    EXPECT_TRUE(bytes(statusPath).startsWith("{")) << bytes(statusPath).toStdString();
    // Nothing left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2) // the victim and the status
        << QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).join(' ').toStdString();
}

} // namespace
