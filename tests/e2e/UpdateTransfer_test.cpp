// The import never waits for the update: the built program, headless, fetching its
// release from a real FTP server that trickles the bytes, goes on importing the sales that
// come in; the transfer ends at its time limit with nothing left behind, and `--status`
// tells the truth meanwhile.
#include "QueueSeed.h"
#include "UpdateSite.h"

#include <gtest/gtest.h>

using qp::test::ReadFile;
using qp::test::UpdateSite;

namespace {

TEST(UpdateTransfer, ImportsGoOnDuringASlowDownloadWhichEndsAtItsLimit)
{
    constexpr int kLimitSeconds = 45;
    UpdateSite site({.tls = true, .bytesPerSecond = 4096}, QString("TimeLimit=%1\n").arg(kLimitSeconds));
    ASSERT_TRUE(site.error.isEmpty()) << site.error.toStdString();
    site.publishNextBuild();
    site.require(QP_NEXT_BUILD);
    const auto run = site.start();

    // The archive's download has begun (the release is megabytes: at this rate it lasts hours).
    ASSERT_TRUE(qp::test::PollUntil([&] { return site.ftp.retrievals("/bin/QuorPelmora.zip") == 1; }))
        << run->output().toStdString();
    qp::test::QueueOneSale(site.dbs.exportaSql(), 4711, 1);
    ASSERT_TRUE(qp::test::PollUntil([&] { return site.dbs.erpSql().value("SELECT COUNT(*) FROM fis_Notas_Saidas") == "1"; }))
        << run->output().toStdString();
    const QString limit = QString("* Erro baixando bin/QuorPelmora.zip de %1:%2: tempo limite da atualização (%3 s) esgotado")
                              .arg(qp::test::connectionParams(site.dbs.erp).host)
                              .arg(site.ftp.port())
                              .arg(kLimitSeconds);
    // `--status` once the cycle that imported it has ended: the service is well and says so.
    std::pair<int, QString> status;
    ASSERT_TRUE(qp::test::PollUntil([&] {
        status = site.status();
        return status.first == 0 && status.second.contains("Último ciclo de importação: ") &&
               !status.second.contains("Último ciclo de importação: nunca");
    })) << status.second.toStdString();
    EXPECT_TRUE(status.second.contains("Situação: OK")) << status.second.toStdString();
    // All of that while the download was still under way.
    EXPECT_FALSE(run->output().contains(limit)) << run->output().toStdString();
    EXPECT_FALSE(run->output().contains("Versão baixada."));

    ASSERT_TRUE(run->waitForOutput(limit, (kLimitSeconds + 60) * 1000)) << run->output().toStdString();
    EXPECT_EQ(run->output().count(limit), 1);
    EXPECT_TRUE(qp::test::PollUntil([&] { return !QFileInfo::exists(site.stagingPath()); }));
    EXPECT_EQ(ReadFile(site.exe()), site.oldBuild);
    EXPECT_EQ(ReadFile(site.dir.filePath("LEIAME.txt")), "leiame antigo");

    // The next check fetches again; a stop in the middle of it ends the process cleanly,
    // without the forced end, and the half-downloaded archive goes with it.
    ASSERT_TRUE(qp::test::PollUntil([&] { return site.ftp.retrievals("/bin/QuorPelmora.zip") == 2; }))
        << run->output().toStdString();
    run->signal(SIGTERM);
    ASSERT_TRUE(run->waitForEnd());
    EXPECT_EQ(run->exitCode(), 0) << run->output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(site.stagingPath()));
    EXPECT_EQ(ReadFile(site.exe()), site.oldBuild);
}

} // namespace
