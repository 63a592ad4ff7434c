// The built program updates itself: headless, it finds a newer required build, downloads
// the signed release over TLS from a real FTP server, installs it and becomes the new build
// in the same process, which deletes the executable kept aside at its start. And an
// installation stopped (SIGTERM) or killed (SIGKILL) at each of its steps leaves a whole,
// runnable program under its own name, which the next start completes.
#include "UpdateSite.h"
#include "base/IniFile.h"
#include "log/ActivityLog.h"

#include <QDate>
#include <gtest/gtest.h>

using qp::test::ReadFile;
using qp::test::UpdateSite;

namespace {

// The files the process holds open that lead to `target`.
int openDescriptorsTo(qint64 pid, const QString &target)
{
    int n = 0;
    const QDir fds(QString("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        n += fd.symLinkTarget() == target ? 1 : 0;
    return n;
}

// What the process runs: its executable's name, or that name and " (deleted)" once another
// file has taken the name.
QString runningExecutable(qint64 pid) { return QFile::symLinkTarget(QString("/proc/%1/exe").arg(pid)); }

// `exe --version`: the build it is, or empty when it does not run.
QString versionOf(const QString &exe)
{
    QProcess p;
    p.start(exe, {"--version"});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

const QString kUpdating = QString("Atualizando o QuorPelmora para a Versão: %1").arg(QP_NEXT_BUILD);

TEST(UpdateRestart, HeadlessInstallsTheNewBuildAndBecomesIt)
{
    UpdateSite site;
    ASSERT_TRUE(site.error.isEmpty()) << site.error.toStdString();
    site.publishNextBuild();
    site.require(QP_NEXT_BUILD);
    const auto run = site.start();
    const qint64 pid = run->pid();

    ASSERT_TRUE(run->waitForOutput(kUpdating)) << run->output().toStdString();
    ASSERT_TRUE(run->waitForOutput("Versão baixada.")) << run->output().toStdString();
    // The new build's first start deletes the old one.
    const QString removed = "Executável da versão anterior removido: " + site.dir.filePath("QuorPelmora_001");
    ASSERT_TRUE(run->waitForOutput(removed)) << run->output().toStdString();
    ASSERT_TRUE(qp::test::PollUntil([&] { return run->output().count("Integração com Pelmora ativa!") == 2; }))
        << run->output().toStdString();

    // One process throughout, now running the installed file, started as the old one was.
    EXPECT_TRUE(run->running());
    EXPECT_EQ(runningExecutable(pid), site.exe());
    QFile cmdline(QString("/proc/%1/cmdline").arg(pid));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    EXPECT_EQ(cmdline.readAll().split('\0').mid(1, 3),
              QList<QByteArray>({"--headless", "--settings", QFile::encodeName(site.settingsPath())}));
    EXPECT_EQ(ReadFile(site.exe()), site.nextBuild);
    EXPECT_EQ(ReadFile(site.dir.filePath("LEIAME.txt")), "novidades");
    EXPECT_FALSE(QFileInfo::exists(site.dir.filePath("QuorPelmora_001")));
    EXPECT_FALSE(QFileInfo::exists(site.dir.filePath("QuorPelmora.zip")));
    EXPECT_FALSE(QFileInfo::exists(site.stagingPath()));
    EXPECT_EQ(qp::IniFile(site.settingsPath()).readString("Update", "Ultimo_Arquivo"), "");
    EXPECT_EQ(run->output().count("Encerrando..."), 1); // the old build ended cleanly before the new one began
    EXPECT_FALSE(run->output().contains(UpdateSite::kPassword));
    // Nothing of the old build is held open by the new one: one descriptor on the log file.
    const QString logFile = site.dir.filePath(qp::log::ActivityLog::fileNameFor(QDate::currentDate()));
    EXPECT_EQ(openDescriptorsTo(pid, logFile), 1);
    EXPECT_EQ(run->output().count(kUpdating), 1);

    run->signal(SIGTERM);
    ASSERT_TRUE(run->waitForEnd());
    EXPECT_EQ(run->exitCode(), 0);
}

// The installation held at one of its steps (a test hook), then stopped or killed there.
// A stop lets the step finish and ends the process without restarting it; a kill leaves
// whatever the disk holds. Either way a whole program stands under the executable's name,
// the old build with its own files or the new one with its own, and the next start ends up
// running the new build with nothing of the update left behind.
TEST(UpdateRestart, AnInstallationStoppedOrKilledAtAnyStepLeavesARunnableProgram)
{
    struct Case {
        const char *step;
        int signal;
        bool newBuildAfter; // the new build stands under the name after the signal
        bool filesRestored; // the next start puts the old build's files back
    };
    const std::vector<Case> cases = {
        {"extracao", SIGTERM, true, false},  {"troca", SIGTERM, true, false}, {"trocado", SIGTERM, true, false},
        {"extracao", SIGKILL, false, false}, {"troca", SIGKILL, false, true}, {"trocado", SIGKILL, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.signal == SIGTERM ? " SIGTERM" : " SIGKILL"));
        UpdateSite site;
        ASSERT_TRUE(site.error.isEmpty()) << site.error.toStdString();
        site.publishNextBuild();
        site.require(QP_NEXT_BUILD);
        {
            const auto run = site.start({{"QP_TEST_UPDATE_PAUSE", c.step}});
            ASSERT_TRUE(run->waitForOutput(QString("QP_TEST_PAUSA ") + c.step)) << run->output().toStdString();
            run->signal(c.signal);
            ASSERT_TRUE(run->waitForEnd());
            if (c.signal == SIGTERM) {
                // The step was finished, the forced end waited for it, and no restart came.
                EXPECT_EQ(run->exitCode(), 0) << run->output().toStdString();
                EXPECT_FALSE(run->output().contains("encerramento forçado")) << run->output().toStdString();
                EXPECT_EQ(run->output().count("Integração com Pelmora ativa!"), 1) << run->output().toStdString();
            }
        }
        const QByteArray left = ReadFile(site.exe());
        ASSERT_TRUE(left == (c.newBuildAfter ? site.nextBuild : site.oldBuild));
        EXPECT_EQ(versionOf(site.exe()), versionOf(c.newBuildAfter ? QP_NEXT_BINARY_PATH : QP_BINARY_PATH));

        // The next start: the staging folder goes, the kept-aside executable goes, and the
        // old build (if it is the one) completes the update and becomes the new one.
        const auto next = site.start();
        ASSERT_TRUE(qp::test::PollUntil([&] {
            return runningExecutable(next->pid()) == site.exe() && ReadFile(site.exe()) == site.nextBuild &&
                   !QFileInfo::exists(site.dir.filePath("QuorPelmora_001")) &&
                   qp::IniFile(site.settingsPath()).readString("Update", "Ultimo_Arquivo").isEmpty() &&
                   !QFileInfo::exists(site.stagingPath());
        })) << next->output().toStdString();
        ASSERT_TRUE(next->waitForOutput("Integração com Pelmora ativa!")) << next->output().toStdString();
        const QString output = next->output();
        EXPECT_EQ(output.count("Pasta temporária de atualização removida: " + site.stagingPath()), c.signal == SIGKILL ? 1 : 0)
            << output.toStdString();
        EXPECT_EQ(output.count("Atualização interrompida antes da troca do executável: arquivos anteriores restaurados."),
                  c.filesRestored ? 1 : 0)
            << output.toStdString();
        EXPECT_EQ(ReadFile(site.dir.filePath("LEIAME.txt")), "novidades");
        EXPECT_EQ(next->output().count(kUpdating), c.newBuildAfter ? 0 : 1) << next->output().toStdString();
        next->signal(SIGTERM);
        ASSERT_TRUE(next->waitForEnd());
        EXPECT_EQ(next->exitCode(), 0);
    }
}

} // namespace
