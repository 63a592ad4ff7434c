// Verifica_Versao in the service against the real ERP database and a real FTP server that
// requires TLS on both connections: what a required build starts, the build a release
// names, every way the check can fail, that a refused release is neither fetched nor
// reported again, that a failure leaves the running executable and the old files as they
// were, and the transport rule (no login without TLS unless the installation allows it).
#include "FtpTestServer.h"
#include "QtTestApplication.h"
#include "ServiceHarness.h"
#include "UpdateRelease.h"
#include "base/IniFile.h"

#include <QDateTime>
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
const QString kRefused = QStringLiteral("Verifica_Versao(): Atualização para a versão 6 não instalada: ");
const QString kZip = QStringLiteral("/bin/QuorPelmora.zip");

ZipEntry file(const QString &name, const QByteArray &data, unsigned mode = 0644)
{
    return {name, data, ZipEntry::Kind::File, mode};
}

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override { startFtp({}); }

    void startFtp(qp::test::FtpTestServer::Options options)
    {
        ftp = std::make_unique<qp::test::FtpTestServer>();
        ASSERT_TRUE(ftp->start(kUser, kPassword, options)) << ftp->error().toStdString();
        key = qp::test::MakeReleaseKey(keys.filePath("chave" + QString::number(ftp->port())));
        ASSERT_FALSE(key.publicKey.isEmpty());
        h.writeSettings(true);
        WriteFile(exe(), "executável antigo");
        WriteFile(path("LEIAME.txt"), "leiame antigo");
        h.install.updateUser = kUser;
        h.install.updatePassword = kPassword;
        h.install.updatePort = ftp->port();
        h.install.updatePublicKeyFile = key.publicKey;
        h.install.updateCaFile = ftp->caFile();
    }

    QString path(const QString &name) const { return h.dir.filePath(name); }
    QString exe() const { return path("QuorPelmora"); }

    // The release on the server: bin/QuorPelmora.zip naming `build` and its signature
    // (build < 0: signed as it is, without a build file); each publication a second newer.
    void publish(const std::vector<ZipEntry> &entries, int build = 6, bool sign = true)
    {
        const QString zip = keys.filePath("QuorPelmora.zip");
        ASSERT_TRUE(qp::test::WriteZip(zip, entries));
        if (sign) {
            ASSERT_TRUE(build >= 0 ? qp::test::SignRelease(key, zip, build) : qp::test::SignAsIs(key, zip));
        }
        QDir(ftp->root() + "/bin").removeRecursively();
        ftp->put("bin/QuorPelmora.zip", ReadFile(zip));
        if (sign)
            ftp->put("bin/QuorPelmora.zip.sig", ReadFile(zip + ".sig"));
        QFile published(ftp->root() + "/bin/QuorPelmora.zip");
        published.open(QIODevice::ReadWrite);
        published.setFileTime(QDateTime::currentDateTime().addSecs(++publications), QFileDevice::FileModificationTime);
    }
    void publishGood(int build = 6)
    {
        publish({file("QuorPelmora", "executável novo", 0755), file("LEIAME.txt", "leiame novo")}, build);
    }

    void require(const QString &build) { h.dbs.erpSql().exec("UPDATE sis_Parametros SET Versao_Integracao_Pelmora = " + build); }

    // The service (build 5) with the real update, started and through its start-up message.
    app::Service &run()
    {
        h.realVersionCheck = true;
        app::Service &s = h.make();
        QObject::connect(&s, &app::Service::quitRequested, &s, [this] { ++quits; });
        QObject::connect(&s.view(), &app::ServiceView::progressChanged, &s, [this](int, int maximum, int value) {
            progressMaximum = std::max(progressMaximum, maximum);
            progressTop = std::max(progressTop, value);
        });
        s.start();
        EXPECT_TRUE(WaitUntil([&] { return h.startupDone; }));
        EXPECT_TRUE(h.startupConnected);
        return s;
    }
    // The service's `n`-th check has fetched the signature (the checks come every 61
    // import ticks, one at a time).
    bool waitForChecks(int n)
    {
        return WaitUntil([&] { return ftp->retrievals("/bin/QuorPelmora.zip.sig") >= n; }, 60000);
    }
    // Lines that start with `prefix` and contain `part`.
    int linesWith(const QString &prefix, const QString &part = {})
    {
        h.collect();
        int n = 0;
        for (const QString &line : std::as_const(h.lines))
            n += line.startsWith(prefix) && line.contains(part) ? 1 : 0;
        return n;
    }
    QString log()
    {
        h.collect();
        return h.lines.join('\n');
    }

    // Nothing moved: the running executable and the old files in place, nothing recorded,
    // nothing of the download left in the program's folder.
    void expectUntouched()
    {
        EXPECT_EQ(ReadFile(exe()), "executável antigo");
        EXPECT_EQ(ReadFile(path("LEIAME.txt")), "leiame antigo");
        EXPECT_FALSE(QFileInfo::exists(path("QuorPelmora_001")));
        EXPECT_EQ(IniFile(h.settingsPath()).readString("Update", "Ultimo_Arquivo"), "");
        EXPECT_FALSE(h.service->state().Reiniciar_Sistema);
        EXPECT_EQ(quits, 0);
        EXPECT_TRUE(WaitUntil([&] { return h.service->view().buttonsEnabled() && h.service->view().pagesEnabled(); }));
        EXPECT_FALSE(log().contains(kPassword));
        expectNoDownloadLeft();
    }
    void expectNoDownloadLeft()
    {
        for (const char *name : {"QuorPelmora.zip", ".QuorPelmora_atualizacao"}) {
            const QFileInfo left(path(name));
            EXPECT_FALSE(left.exists() || left.isSymLink()) << name;
        }
    }
    void restart()
    {
        h.service.reset();
        h.startupDone = false;
        h.lines.clear();
        quits = 0;
    }

    QTemporaryDir keys;
    std::unique_ptr<qp::test::FtpTestServer> ftp;
    qp::test::ReleaseKey key;
    qp::test::ServiceHarness h;
    int quits = 0;
    int progressMaximum = 0;
    int progressTop = 0;
    int publications = 0;
};

TEST_F(UpdateCheckTest, ANewerRequiredBuildIsFetchedCheckedAndInstalled)
{
    // Links someone may have left where the staging folder goes and where earlier builds
    // kept the archive: nothing is ever written through them.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), path(".QuorPelmora_atualizacao")));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("alvo.zip"), path("QuorPelmora.zip")));
    publishGood();
    require("6");
    app::Service &s = run();
    ASSERT_TRUE(WaitUntil([&] { return s.state().Reiniciar_Sistema; }, 60000)) << log().toStdString();

    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(s.scheduler().importTimer().isActive());
    EXPECT_FALSE(s.view().buttonsEnabled()); // they stay off until the process ends
    const int title = h.lineIndex(kTitle);
    ASSERT_GE(title, 1);
    EXPECT_EQ(h.lines[title - 1], QString(53, u'='));
    EXPECT_GT(h.lineIndex("Conectando em 127.0.0.1:" + QString::number(ftp->port()) + " ...", title), title);
    EXPECT_GT(h.lineIndex("Versão baixada.", title), title);
    EXPECT_FALSE(log().contains(kPassword));

    EXPECT_EQ(ReadFile(exe()), "executável novo");
    EXPECT_TRUE(QFileInfo(exe()).isExecutable());
    EXPECT_EQ(ReadFile(path("LEIAME.txt")), "leiame novo");
    EXPECT_FALSE(QFileInfo::exists(path("QuorPelmora.build")));
    EXPECT_EQ(ReadFile(path("QuorPelmora_001")), "executável antigo");
    EXPECT_EQ(IniFile(h.settingsPath()).readString("Update", "Ultimo_Arquivo"), path("QuorPelmora_001"));
    expectNoDownloadLeft();
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    const qint64 size = QFileInfo(ftp->root() + kZip).size();
    EXPECT_EQ(progressMaximum, size);
    EXPECT_EQ(progressTop, size);
    EXPECT_EQ(ftp->retrievals(kZip), 1);
}

TEST_F(UpdateCheckTest, ARequiredBuildNotNewerDoesNothing)
{
    publishGood();
    for (const char *build : {"5", "4", "NULL"}) {
        SCOPED_TRACE(build);
        restart();
        require(build);
        run();
        EXPECT_EQ(h.lineIndex(kTitle), -1);
        EXPECT_EQ(ftp->logins(), 0);
        expectUntouched();
    }
}

// The transfer fails: the application's handler logs the error in the product's words
// with the transfer library's after them, the running build stays, the import goes on.
TEST_F(UpdateCheckTest, DownloadFailuresReachTheHandlerAndChangeNothing)
{
    struct Case {
        const char *label;
        std::function<void()> prepare;
        QString line; // the start of the "* " line
    };
    const QString from = "* Erro baixando bin/QuorPelmora.zip de 127.0.0.1:";
    const std::vector<Case> cases = {
        {"server down", [&] { h.install.updatePort = qp::test::FreePort(); },
         from + "%1: não foi possível conectar ao servidor - "},
        {"wrong password", [&] { h.install.updatePassword = "outra"; },
         from + "%1: usuário ou senha de atualização recusados - "},
        {"certificate nobody vouches for",
         [&] {
             QDir().mkpath(keys.filePath("outra-ac"));
             h.install.updateCaFile = qp::test::MakeTestCertificate(keys.filePath("outra-ac")).certFile;
         },
         from + "%1: o certificado do servidor não foi confirmado - "},
        {"no bin directory", [&] { QDir(ftp->root() + "/bin").removeRecursively(); },
         from + "%1: acesso negado pelo servidor (pasta inexistente ou sem permissão) - "},
        {"signature above 1 KiB", [&] { ftp->put("bin/QuorPelmora.zip.sig", QByteArray(2048, 'x')); },
         "* Erro baixando bin/QuorPelmora.zip.sig de 127.0.0.1:%1: arquivo maior que o limite de 1024 bytes - "},
        {"no archive", [&] { QFile::remove(ftp->root() + kZip); },
         "* QuorPelmora.zip não encontrado em bin no servidor 127.0.0.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        restart();
        publishGood();
        h.install.updatePort = ftp->port();
        h.install.updatePassword = kPassword;
        h.install.updateCaFile = ftp->caFile();
        c.prepare();
        require("6");
        app::Service &s = run();
        const QString line = c.line.contains("%1") ? c.line.arg(h.install.updatePort) : c.line;
        ASSERT_TRUE(WaitUntil([&] { return linesWith(line) == 1; }, 60000)) << log().toStdString();
        EXPECT_GE(h.lineIndex(kTitle), 0);
        EXPECT_TRUE(s.scheduler().importTimer().isActive());
        expectUntouched();
    }
}

// A program that cannot replace itself (a package's, under a unit that keeps /usr
// read-only; here its directory is not there at all) is updated by installing the package:
// one line at err, mailed like any error, per required build, nothing fetched, and the
// status names the build to install until it runs.
TEST_F(UpdateCheckTest, AProgramThatCannotReplaceItselfIsToldToInstallThePackageOfTheBuild)
{
    publishGood();
    require("6");
    h.realVersionCheck = true;
    app::Service &s = h.make(qp::test::ServiceHarness::shortIntervals(), path("ausente/QuorPelmora"));
    s.start();
    ASSERT_TRUE(WaitUntil([&] { return h.startupDone; }));
    const auto said = [&](int build) {
        return QStringLiteral("Verifica_Versao(): Esta instalação é atualizada pelo seu pacote: instale o pacote da versão %1 "
                              "exigida pelo ERP (em execução: 5); o programa não pode se substituir em %2 (No such file or "
                              "directory).")
            .arg(build)
            .arg(path("ausente"));
    };
    ASSERT_TRUE(WaitUntil([&] { return linesWith(said(6)) == 1; })) << log().toStdString();
    EXPECT_EQ(s.log().errorCount(), 1);
    ASSERT_TRUE(WaitUntil([&] {
        return s.status().problems().contains("o ERP exige a versão 6 (em execução: 5): instale o pacote da versão 6");
    })) << s.status().problems().join('\n').toStdString();

    // Checks go on (every 61 ticks) without saying it again; a higher build is said once.
    require("7");
    ASSERT_TRUE(WaitUntil([&] { return linesWith(said(7)) == 1; }, 60000)) << log().toStdString();
    EXPECT_EQ(linesWith(said(6)), 1);
    EXPECT_EQ(s.log().errorCount(), 2);
    EXPECT_EQ(ftp->retrievals(kZip), 0);
    EXPECT_EQ(ftp->retrievals(kZip + ".sig"), 0);
    EXPECT_EQ(linesWith(kTitle), 0);
    EXPECT_TRUE(s.scheduler().importTimer().isActive());
}

// The archive is not the maker's, or not fit to install: refused before anything moves,
// reported (and mailed) once.
TEST_F(UpdateCheckTest, ARefusedArchiveMovesNothing)
{
    struct Case {
        const char *label;
        std::function<void()> prepare;
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"no key configured", [&] { h.install.updatePublicKeyFile.clear(); }, "nenhuma chave pública"},
        {"no signature", [&] { publish({file("QuorPelmora", "x", 0755)}, 6, false); },
         "assinatura ausente: bin/QuorPelmora.zip.sig"},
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
             QByteArray zip = ReadFile(ftp->root() + kZip);
             zip.replace("executável novo", "executável mau!");
             ftp->put("bin/QuorPelmora.zip", zip);
         },
         "assinatura inválida"},
        {"an entry outside the directory",
         [&] {
             publish({file("QuorPelmora", "x", 0755), file("../QuorPelmora.ini", "[Conexao]")});
         },
         "sai do diretório"},
        {"no executable in the archive", [&] { publish({file("LEIAME.txt", "leiame novo")}); },
         "não contém o executável QuorPelmora"},
        {"no build file", [&] { publish({file("QuorPelmora", "x", 0755)}, -1); }, "não contém QuorPelmora.build"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        restart();
        h.install.updatePublicKeyFile = key.publicKey;
        c.prepare();
        require("6");
        run();
        ASSERT_TRUE(WaitUntil([&] { return linesWith(kRefused) == 1; }, 60000)) << log().toStdString();
        EXPECT_EQ(linesWith(kRefused, QString::fromUtf8(c.reason)), 1) << log().toStdString();
        EXPECT_EQ(h.service->log().errorCount(), 1); // reported as an error
        expectUntouched();
    }
}

// Only a release newer than the running build and not older than the required one
// installs. Any other is refused with one line naming both builds, and while the server's
// file stays as it is, later checks neither fetch it again nor say it again.
TEST_F(UpdateCheckTest, TheBuildTheReleaseNamesDecidesAndARefusedReleaseIsNotFetchedAgain)
{
    struct Case {
        const char *label;
        int build;
        const char *required;
        QString line;
    };
    const std::vector<Case> cases = {
        {"older than the running build", 4, "6", "o arquivo traz a versão 4; exigida: 6, em execução: 5"},
        {"the running build", 5, "6", "o arquivo traz a versão 5; exigida: 6, em execução: 5"},
        {"newer, but older than required", 6, "7", "o arquivo traz a versão 6; exigida: 7, em execução: 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        restart();
        startFtp({}); // a fresh server: its counts start at zero
        publishGood(c.build);
        require(c.required);
        app::Service &s = run();
        const QString refused = QStringLiteral("Verifica_Versao(): Atualização para a versão %1 não instalada: ").arg(c.required);
        ASSERT_TRUE(WaitUntil([&] { return linesWith(refused) == 1; }, 60000)) << log().toStdString();
        EXPECT_EQ(linesWith(refused + c.line), 1) << log().toStdString();
        // Two more checks: the third has come, so the second has ended.
        ASSERT_TRUE(waitForChecks(3));
        EXPECT_EQ(ftp->retrievals(kZip), 1);
        EXPECT_EQ(linesWith(refused), 1);
        EXPECT_EQ(h.countLines("Atualizando o QuorPelmora para a Versão: " + QString(c.required)), 1);
        EXPECT_EQ(s.log().errorCount(), 1);
        expectUntouched();
    }

    // The right build published: the next check fetches and installs it, once.
    publishGood(7);
    ASSERT_TRUE(WaitUntil([&] { return h.service->state().Reiniciar_Sistema; }, 60000)) << log().toStdString();
    EXPECT_EQ(ReadFile(exe()), "executável novo");
    EXPECT_EQ(ftp->retrievals(kZip), 2);
    EXPECT_EQ(quits, 1);
}

TEST_F(UpdateCheckTest, AnArchiveAboveItsCapIsRefusedWithoutBeingFetched)
{
    h.install.updateMaxArchiveMB = 1;
    QByteArray big(1536 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7919) >> 3);
    publish({file("QuorPelmora", big, 0755)});
    require("6");
    run();
    ASSERT_TRUE(WaitUntil([&] { return linesWith(kRefused) == 1; }, 60000)) << log().toStdString();
    EXPECT_EQ(linesWith(kRefused, " bytes, acima do limite de 1048576 bytes"), 1) << log().toStdString();
    EXPECT_EQ(ftp->retrievals(kZip), 0);
    expectUntouched();
}

TEST_F(UpdateCheckTest, WithoutTlsNoLoginUnlessPlainFtpIsAllowed)
{
    startFtp({.tls = false});
    publishGood();
    require("6");
    run();
    ASSERT_TRUE(WaitUntil(
        [&] { return linesWith("* Erro baixando bin/QuorPelmora.zip de 127.0.0.1:", "o servidor não aceita TLS") == 1; }, 60000))
        << log().toStdString();
    EXPECT_EQ(ftp->logins(), 0);
    expectUntouched();

    // Allowed explicitly: plain FTP (active mode), with a warning at every check.
    restart();
    h.install.updatePlainFtp = true;
    app::Service &s = run();
    ASSERT_TRUE(WaitUntil([&] { return s.state().Reiniciar_Sistema; }, 60000)) << log().toStdString();
    EXPECT_EQ(h.countLines("Atenção: atualização por FTP sem criptografia ([Update] PlainFtp=1): a senha de atualização e o "
                           "arquivo trafegam sem proteção."),
              1);
    EXPECT_EQ(ReadFile(exe()), "executável novo");
}

TEST_F(UpdateCheckTest, TheFirstAsideNameTakenTheSecondIsUsedAndRecorded)
{
    QDir().mkpath(path("QuorPelmora_001"));
    WriteFile(path("QuorPelmora_001/ocupado"), "x");
    publishGood();
    require("6");
    app::Service &s = run();
    ASSERT_TRUE(WaitUntil([&] { return s.state().Reiniciar_Sistema; }, 60000)) << log().toStdString();
    EXPECT_EQ(ReadFile(path("QuorPelmora_002")), "executável antigo");
    EXPECT_EQ(IniFile(h.settingsPath()).readString("Update", "Ultimo_Arquivo"), path("QuorPelmora_002"));
    EXPECT_EQ(ReadFile(exe()), "executável novo");
}

TEST_F(UpdateCheckTest, AFailedInstallationLeavesTheOldFilesAndTheExecutable)
{
    // A file of the release cannot take its place (a directory holds its name); the
    // files before it are already in when that shows.
    QDir().mkpath(path("zz.dat"));
    WriteFile(path("zz.dat/x"), "x");
    publish({file("QuorPelmora", "executável novo", 0755), file("LEIAME.txt", "leiame novo"), file("zz.dat", "dados")});
    require("6");
    run();
    const QString prefix = "Erro descompactando " + path(".QuorPelmora_atualizacao/QuorPelmora.zip") + " - ";
    ASSERT_TRUE(WaitUntil([&] { return linesWith(prefix, "zz.dat") == 1; }, 60000)) << log().toStdString();
    expectUntouched();
    EXPECT_TRUE(h.service->scheduler().importTimer().isActive());
}

// The window's restart starts the new build with the arguments this one was given.
TEST_F(UpdateCheckTest, TheRestartKeepsTheArguments)
{
    const QString marker = path("argumentos");
    publish({file("QuorPelmora", QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(marker).toUtf8(), 0755)});
    require("6");
    const QStringList arguments = {"--settings", h.settingsPath(), "--install-settings", path("instalacao.ini")};
    h.restartArguments = arguments;
    app::Service &s = run();
    ASSERT_TRUE(WaitUntil([&] { return s.state().Reiniciar_Sistema; }, 60000)) << log().toStdString();
    h.service.reset();
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(marker).count('\n') == arguments.size(); }));
    EXPECT_EQ(QString::fromUtf8(ReadFile(marker)), arguments.join('\n') + '\n');
}

} // namespace
