// Verifica_Versao in the service against the real ERP database and a real FTP server
// (active mode): what a required build starts, every way it can fail, and that a failure
// leaves the running executable and the old files as they were.
#include "FtpTestServer.h"
#include "QtTestApplication.h"
#include "ServiceHarness.h"
#include "UpdateRelease.h"
#include "app/ServiceUpdate.h"
#include "base/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qp;
using qp::test::ReadFile;
using qp::test::WaitUntil;
using qp::test::WriteFile;
using qp::test::ZipEntry;

void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QP_TEST_WITH_QT_CORE_APPLICATION();

const QString kUser = QStringLiteral("quorvane");
const QString kPassword = QStringLiteral("segredo-da-atualizacao");
const QString kTitle = QStringLiteral("Atualizando o QuorPelmora para a Versão: 6");

ZipEntry file(const QString &name, const QByteArray &data, unsigned mode = 0644)
{
    return {name, data, ZipEntry::Kind::File, mode};
}

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ftp.start(kUser, kPassword)) << ftp.error().toStdString();
        key = qp::test::MakeReleaseKey(keys.filePath("chave"));
        ASSERT_FALSE(key.publicKey.isEmpty());
        h.writeSettings(true);
        WriteFile(exe(), "executável antigo");
        WriteFile(path("LEIAME.txt"), "leiame antigo");
        h.install.updateUser = kUser;
        h.install.updatePassword = kPassword;
        h.install.updatePort = ftp.port();
        h.install.updatePublicKeyFile = key.publicKey;
    }

    QString path(const QString &name) const { return h.dir.filePath(name); }
    QString exe() const { return path("QuorPelmora"); }

    // The release on the server: bin/QuorPelmora.zip and, when signed, its signature.
    void publish(const std::vector<ZipEntry> &entries, bool sign = true)
    {
        const QString zip = keys.filePath("QuorPelmora.zip");
        ASSERT_TRUE(qp::test::WriteZip(zip, entries));
        if (sign) {
            ASSERT_TRUE(qp::test::SignRelease(key, zip));
        }
        ftp.put("bin/QuorPelmora.zip", ReadFile(zip));
        if (sign)
            ftp.put("bin/QuorPelmora.zip.sig", ReadFile(zip + ".sig"));
    }
    void publishGood() { publish({file("QuorPelmora", "executável novo", 0755), file("LEIAME.txt", "leiame novo")}); }

    void require(const QString &build)
    {
        h.dbs.erpSql().exec("UPDATE sis_Parametros SET Versao_Integracao_Pelmora = " + build);
    }

    // The service (build 5) with the real update, started and through its start-up message.
    app::Service &run()
    {
        h.realVersionCheck = true;
        app::Service &s = h.make();
        QObject::connect(&s, &app::Service::quitRequested, &s, [this] { ++quits; });
        QObject::connect(&s, &app::Service::progressChanged, &s, [this](int, int maximum, int value) {
            progressMaximum = std::max(progressMaximum, maximum);
            progressTop = std::max(progressTop, value);
        });
        s.start();
        EXPECT_TRUE(WaitUntil([&] { return h.startupDone; }));
        EXPECT_TRUE(h.startupConnected);
        return s;
    }

    // Nothing moved: the running executable and the old files in place, nothing recorded.
    void expectUntouched()
    {
        EXPECT_EQ(ReadFile(exe()), "executável antigo");
        EXPECT_EQ(ReadFile(path("LEIAME.txt")), "leiame antigo");
        EXPECT_FALSE(QFileInfo::exists(path("QuorPelmora_001")));
        EXPECT_EQ(IniFile(h.settingsPath()).readString("Update", "Ultimo_Arquivo"), "");
        EXPECT_FALSE(h.service->Reiniciar_Sistema());
        EXPECT_EQ(quits, 0);
        EXPECT_TRUE(h.service->buttonsEnabled());
        EXPECT_TRUE(h.service->pagesEnabled());
        EXPECT_FALSE(h.lines.join('\n').contains(kPassword));
    }

    QTemporaryDir keys;
    qp::test::FtpTestServer ftp;
    qp::test::ReleaseKey key;
    qp::test::ServiceHarness h;
    int quits = 0;
    int progressMaximum = 0;
    int progressTop = 0;
};

TEST_F(UpdateCheckTest, ANewerRequiredBuildIsDownloadedCheckedAndInstalled)
{
    publishGood();
    require("6");
    app::Service &s = run();

    EXPECT_TRUE(s.Reiniciar_Sistema());
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(s.importTimer().isActive());
    EXPECT_FALSE(s.buttonsEnabled()); // they stay off until the process ends
    const int title = h.lineIndex(kTitle);
    ASSERT_GE(title, 1);
    EXPECT_EQ(h.lines[title - 1], QString(53, u'='));
    EXPECT_GT(h.lineIndex("Versão baixada.", title), title);
    EXPECT_GE(h.lineIndex("Conectando em 127.0.0.1:" + QString::number(ftp.port()) + " ..."), 0);
    EXPECT_FALSE(h.lines.join('\n').contains(kPassword));

    EXPECT_EQ(ReadFile(exe()), "executável novo");
    EXPECT_TRUE(QFileInfo(exe()).isExecutable());
    EXPECT_EQ(ReadFile(path("LEIAME.txt")), "leiame novo");
    EXPECT_EQ(ReadFile(path("QuorPelmora_001")), "executável antigo");
    EXPECT_EQ(IniFile(h.settingsPath()).readString("Update", "Ultimo_Arquivo"), path("QuorPelmora_001"));
    EXPECT_TRUE(QFileInfo::exists(path("QuorPelmora.zip"))); // stays until the next update
    const qint64 size = QFileInfo(path("QuorPelmora.zip")).size();
    EXPECT_EQ(progressMaximum, size);
    EXPECT_EQ(progressTop, size);
}

TEST_F(UpdateCheckTest, ARequiredBuildNotNewerDoesNothing)
{
    publishGood();
    for (const char *build : {"5", "4", "NULL"}) {
        SCOPED_TRACE(build);
        require(build);
        h.startupDone = false;
        h.lines.clear();
        run();
        EXPECT_EQ(h.lineIndex(kTitle), -1);
        EXPECT_EQ(ftp.logins(), 0);
        expectUntouched();
    }
}

// The download fails: the application's handler logs the error, the running build stays,
// and the import goes on.
TEST_F(UpdateCheckTest, DownloadFailuresReachTheHandlerAndChangeNothing)
{
    struct Case {
        const char *label;
        std::function<void()> prepare;
        const char *line; // part of the "* " line
    };
    const std::vector<Case> cases = {
        {"server down", [&] { h.install.updatePort = qp::test::FreePort(); }, "Erro baixando bin/QuorPelmora.zip"},
        {"wrong password", [&] { h.install.updatePassword = "outra"; }, "Erro baixando bin/QuorPelmora.zip"},
        {"no bin directory", [] {}, "Erro baixando bin/QuorPelmora.zip"},
        {"no archive", [&] { QDir().mkpath(ftp.root() + "/bin"); }, "QuorPelmora.zip não encontrado em bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QDir(ftp.root() + "/bin").removeRecursively();
        h.install.updatePort = ftp.port();
        h.install.updatePassword = kPassword;
        h.startupDone = false;
        h.lines.clear();
        c.prepare();
        require("6");
        app::Service &s = run();
        EXPECT_GE(h.lineIndex(kTitle), 0);
        bool logged = false;
        for (const QString &line : std::as_const(h.lines))
            logged = logged || (line.startsWith("* ") && line.contains(QString::fromUtf8(c.line)));
        EXPECT_TRUE(logged) << h.lines.join('\n').toStdString();
        EXPECT_TRUE(s.importTimer().isActive());
        expectUntouched();
        EXPECT_FALSE(QFileInfo::exists(path("QuorPelmora.zip")));
    }
}

// The archive is not the maker's, or not fit to install: refused before anything moves.
TEST_F(UpdateCheckTest, ARefusedArchiveMovesNothing)
{
    struct Case {
        const char *label;
        std::function<void()> prepare;
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"no key configured", [&] { h.install.updatePublicKeyFile.clear(); }, "nenhuma chave pública"},
        {"no signature", [&] { publish({file("QuorPelmora", "x", 0755)}, false); }, "assinatura ausente"},
        {"signed by someone else",
         [&] {
             publishGood();
             const qp::test::ReleaseKey other = qp::test::MakeReleaseKey(keys.filePath("outra"));
             h.install.updatePublicKeyFile = other.publicKey;
         },
         "assinatura inválida"},
        {"archive changed on the server",
         [&] {
             publishGood();
             QByteArray zip = ReadFile(ftp.root() + "/bin/QuorPelmora.zip");
             zip.replace("executável novo", "executável mau!");
             ftp.put("bin/QuorPelmora.zip", zip);
         },
         "assinatura inválida"},
        {"an entry outside the directory",
         [&] { publish({file("QuorPelmora", "x", 0755), file("../QuorPelmora.ini", "[Conexao]")}); },
         "sai do diretório"},
        {"no executable in the archive", [&] { publish({file("LEIAME.txt", "leiame novo")}); },
         "não contém o executável QuorPelmora"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QDir(ftp.root() + "/bin").removeRecursively();
        h.install.updatePublicKeyFile = key.publicKey;
        h.startupDone = false;
        h.lines.clear();
        c.prepare();
        require("6");
        run();
        const QString refused = "Verifica_Versao(): Atualização para a versão 6 não instalada: ";
        bool logged = false;
        for (const QString &line : std::as_const(h.lines))
            logged = logged || (line.startsWith(refused) && line.contains(QString::fromUtf8(c.reason)));
        EXPECT_TRUE(logged) << h.lines.join('\n').toStdString();
        EXPECT_EQ(h.service->log().errorCount(), 1); // reported as an error
        expectUntouched();
    }
}

TEST_F(UpdateCheckTest, ARefusalIsMailedOncePerBuildAndTriedAgainAtTheNextCheck)
{
    publish({file("QuorPelmora", "x", 0755)}, false);
    require("6");
    app::Service &s = run();
    const QString refused = "Verifica_Versao(): Atualização para a versão 6 não instalada: assinatura ausente: " +
                            path("QuorPelmora.zip.sig");
    // The 61st import tick checks again (the ticks are 20 ms here).
    ASSERT_TRUE(WaitUntil([&] { return h.countLines(refused) >= 2; }, 60000)) << h.lines.join('\n').toStdString();
    EXPECT_EQ(s.log().errorCount(), 1);
    EXPECT_GE(ftp.logins(), 2);

    // Published properly now: the next check installs it.
    QDir(ftp.root() + "/bin").removeRecursively();
    publishGood();
    ASSERT_TRUE(WaitUntil([&] { return s.Reiniciar_Sistema(); }, 60000));
    EXPECT_EQ(ReadFile(exe()), "executável novo");
}

TEST_F(UpdateCheckTest, TheFirstAsideNameTakenTheSecondIsUsedAndRecorded)
{
    QDir().mkpath(path("QuorPelmora_001"));
    WriteFile(path("QuorPelmora_001/ocupado"), "x");
    publishGood();
    require("6");
    app::Service &s = run();
    EXPECT_TRUE(s.Reiniciar_Sistema());
    EXPECT_EQ(ReadFile(path("QuorPelmora_002")), "executável antigo");
    EXPECT_EQ(IniFile(h.settingsPath()).readString("Update", "Ultimo_Arquivo"), path("QuorPelmora_002"));
    EXPECT_EQ(ReadFile(exe()), "executável novo");
}

TEST_F(UpdateCheckTest, AFailedExtractionLeavesTheOldFilesAndRestoresTheExecutable)
{
    // A file of the release cannot take its place (a directory holds its name); the
    // files before it are already in when that shows.
    QDir().mkpath(path("zz.dat"));
    WriteFile(path("zz.dat/x"), "x");
    publish({file("QuorPelmora", "executável novo", 0755), file("LEIAME.txt", "leiame novo"), file("zz.dat", "dados")});
    require("6");
    run();
    const QString prefix = "Erro descompactando " + path("QuorPelmora.zip") + " - ";
    bool logged = false;
    for (const QString &line : std::as_const(h.lines))
        logged = logged || (line.startsWith(prefix) && line.contains("zz.dat"));
    EXPECT_TRUE(logged) << h.lines.join('\n').toStdString();
    expectUntouched();
    EXPECT_TRUE(h.service->importTimer().isActive());
}

} // namespace
