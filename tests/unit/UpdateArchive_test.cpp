// The pieces of the self-update that need no server: the archive's check and its
// all-or-nothing installation, the release signature, the executable put aside and back,
// and the FTP client's time limits against a server that never answers.
#include "UpdateRelease.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "update/AssinaturaAtualizacao.h"
#include "update/ClienteFtp.h"
#include "update/DescompactaAtualizacao.h"
#include "update/SubstituiExecutavel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qp;
using namespace qp::update;
using qp::test::ReadFile;
using qp::test::WriteFile;
using qp::test::ZipEntry;

void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

const QString kExe = QStringLiteral("QuorPelmora");

ZipEntry file(const QString &name, const QByteArray &data, unsigned mode = 0644)
{
    return {name, data, ZipEntry::Kind::File, mode};
}

QString message(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

class UpdateArchiveTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QString zip() const { return path("QuorPelmora.zip"); }

    QTemporaryDir dir;
};

struct RefusedCase {
    const char *label;
    std::vector<ZipEntry> entries;
    const char *reason; // part of the message
};

TEST_F(UpdateArchiveTest, RefusesArchivesThatCouldLeaveTheDirectoryOrLackTheExecutable)
{
    const ZipEntry exe = file(kExe, "novo", 0755);
    const std::vector<RefusedCase> cases = {
        {"absolute", {exe, file("/etc/cron.d/x", "x")}, "sai do diretório"},
        {"parent", {exe, file("../QuorPelmora", "x")}, "sai do diretório"},
        {"parent inside", {exe, file("bin/../../x", "x")}, "sai do diretório"},
        {"backslash parent", {exe, file("bin\\..\\..\\x", "x")}, "sai do diretório"},
        {"drive", {exe, file("C:\\x.dll", "x")}, "sai do diretório"},
        {"symlink", {exe, {"lib.so", "/etc/passwd", ZipEntry::Kind::Symlink, 0777}}, "link simbólico"},
        {"no executable", {file("LEIAME.txt", "x"), file("QuorPelmora.ini", "x")}, "não contém o executável QuorPelmora"},
        {"executable only as a folder", {{"QuorPelmora/", {}, ZipEntry::Kind::Directory, 0755}}, "não contém o executável"},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(qp::test::WriteZip(zip(), c.entries));
        const QString error = message([&] { Confere_Arquivo(zip(), kExe); });
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
    }
    WriteFile(zip(), "not a zip");
    EXPECT_TRUE(message([&] { Confere_Arquivo(zip(), kExe); }).contains("não foi possível abrir"));
}

TEST_F(UpdateArchiveTest, InstallsEveryFileWithoutFoldersReplacingOldOnes)
{
    ASSERT_TRUE(qp::test::WriteZip(zip(), {{"pacote/", {}, ZipEntry::Kind::Directory, 0755},
                                           file("pacote/QuorPelmora", "novo executável", 0644),
                                           file("pacote/docs/LEIAME.txt", "antigo leiame"),
                                           file("LEIAME.txt", "novo leiame"),
                                           file("ferramenta", "#!/bin/sh\n", 0755)}));
    WriteFile(path("LEIAME.txt"), "leiame instalado");
    WriteFile(path("outro.txt"), "não faz parte da versão");

    const std::vector<EntradaArquivo> entries = Confere_Arquivo(zip(), kExe);
    ASSERT_EQ(entries.size(), 3u); // the later LEIAME.txt replaces the earlier one
    Descompacta_Arquivo(zip(), entries, dir.path(), path(".QuorPelmora_atualizacao"));

    EXPECT_EQ(ReadFile(path(kExe)), "novo executável");
    EXPECT_EQ(ReadFile(path("LEIAME.txt")), "novo leiame");
    EXPECT_EQ(ReadFile(path("outro.txt")), "não faz parte da versão");
    EXPECT_TRUE(QFileInfo(path(kExe)).isExecutable()); // whatever the archive stored
    EXPECT_TRUE(QFileInfo(path("ferramenta")).isExecutable());
    EXPECT_FALSE(QFileInfo(path("LEIAME.txt")).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(path("pacote")));
    EXPECT_FALSE(QFileInfo::exists(path(".QuorPelmora_atualizacao")));
}

TEST_F(UpdateArchiveTest, AFailedInstallationLeavesTheOldFiles)
{
    struct Case {
        const char *label;
        std::function<void()> spoil; // after the check, before the installation
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"an entry that does not match its checksum", [&] { qp::test::CorruptZip(zip(), "CONTEUDO-DANIFICADO"); },
         "dados.bin"},
        {"a directory where a file goes, after others are in place",
         [&] {
             QDir().mkpath(path("zz.txt"));
             WriteFile(path("zz.txt/dentro"), "x");
         },
         "é um diretório"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QDir(path("zz.txt")).removeRecursively();
        WriteFile(path("LEIAME.txt"), "leiame antigo");
        QFile::remove(path(kExe));
        QFile::remove(path("dados.bin"));
        ASSERT_TRUE(qp::test::WriteZip(zip(), {file(kExe, "novo", 0755), file("LEIAME.txt", "leiame novo"),
                                               file("dados.bin", "CONTEUDO-DANIFICADO"), file("zz.txt", "último")}));
        const std::vector<EntradaArquivo> entries = Confere_Arquivo(zip(), kExe);
        c.spoil();
        const QString error =
            message([&] { Descompacta_Arquivo(zip(), entries, dir.path(), path(".QuorPelmora_atualizacao")); });
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
        EXPECT_EQ(ReadFile(path("LEIAME.txt")), "leiame antigo");
        EXPECT_FALSE(QFileInfo::exists(path(kExe)));
        EXPECT_FALSE(QFileInfo::exists(path("dados.bin")));
        EXPECT_FALSE(QFileInfo::exists(path(".QuorPelmora_atualizacao")));
    }
}

TEST_F(UpdateArchiveTest, OnlyTheMakersSignatureOfTheseBytesIsAccepted)
{
    const qp::test::ReleaseKey key = qp::test::MakeReleaseKey(path("chave"));
    const qp::test::ReleaseKey other = qp::test::MakeReleaseKey(path("outra"));
    ASSERT_FALSE(key.publicKey.isEmpty());
    ASSERT_FALSE(other.publicKey.isEmpty());
    const QString sig = zip() + ".sig";

    struct Case {
        const char *label;
        std::function<void()> prepare;
        QString publicKey;
        const char *reason; // empty: accepted
    };
    const std::vector<Case> cases = {
        {"signed", [] {}, key.publicKey, ""},
        {"no key configured", [] {}, QString(), "nenhuma chave pública"},
        {"key file missing", [] {}, path("nada.pem"), "ilegível"},
        {"not a public key", [] {}, key.privateKey, "não é uma chave Ed25519"},
        {"no signature", [&] { QFile::remove(sig); }, key.publicKey, "assinatura ausente"},
        {"signed by another key", [&] { qp::test::SignRelease(other, zip()); }, key.publicKey, "assinatura inválida"},
        {"archive changed after signing", [&] { WriteFile(zip(), "versão 2 alterada"); }, key.publicKey,
         "assinatura inválida"},
        {"signature cut short", [&] { WriteFile(sig, ReadFile(sig).left(32)); }, key.publicKey, "assinatura inválida"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(zip(), "versão 2");
        ASSERT_TRUE(qp::test::SignRelease(key, zip()));
        c.prepare();
        QString reason;
        const bool ok = Confere_Assinatura(c.publicKey, zip(), sig, &reason);
        EXPECT_EQ(ok, *c.reason == 0);
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reason))) << reason.toStdString();
    }
}

TEST_F(UpdateArchiveTest, TheExecutableGoesAsideUnderTheFirstFreeNameAndComesBack)
{
    CaminhosAtualizacao paths{path(kExe), path("QuorPelmora.ini")};
    WriteFile(paths.executavel, "em execução");
    WriteFile(paths.configuracao, "[Update]\nUltimo_Arquivo=\n");
    // _001 cannot be cleared (a directory with something in it); an old _002 file can.
    QDir().mkpath(path("QuorPelmora_001"));
    WriteFile(path("QuorPelmora_001/x"), "x");
    WriteFile(path("QuorPelmora_002"), "sobra de outra atualização");

    SubstituiExecutavel s(paths);
    ASSERT_TRUE(s.Substitui_Executavel());
    EXPECT_EQ(s.Ultimo_QuorPelmora(), path("QuorPelmora_002"));
    EXPECT_EQ(ReadFile(path("QuorPelmora_002")), "em execução");
    EXPECT_FALSE(QFileInfo::exists(paths.executavel));
    EXPECT_EQ(IniFile(paths.configuracao).readString("Update", "Ultimo_Arquivo"), path("QuorPelmora_002"));

    WriteFile(paths.executavel, "meia instalação");
    ASSERT_TRUE(s.Restaura_Executavel());
    EXPECT_EQ(ReadFile(paths.executavel), "em execução");
    EXPECT_FALSE(QFileInfo::exists(path("QuorPelmora_002")));
    EXPECT_EQ(IniFile(paths.configuracao).readString("Update", "Ultimo_Arquivo"), "");
}

TEST_F(UpdateArchiveTest, NoFreeAsideNameMovesNothing)
{
    CaminhosAtualizacao paths{path(kExe), path("QuorPelmora.ini")};
    WriteFile(paths.executavel, "em execução");
    for (int n = 1; n <= 100; ++n) {
        QDir().mkpath(paths.nomeReserva(n));
        WriteFile(paths.nomeReserva(n) + "/x", "x");
    }
    SubstituiExecutavel s(paths);
    EXPECT_FALSE(s.Substitui_Executavel());
    EXPECT_EQ(ReadFile(paths.executavel), "em execução");
    EXPECT_FALSE(QFileInfo::exists(paths.configuracao));
}

class SilentEvents : public EventosFtp {
public:
    void FtpClientStatus(const QString &t) override { lines << t; }
    void FtpClientWorkBegin(qint64) override {}
    void FtpClientWork(qint64) override {}
    void FtpClientAfterGet() override {}
    QStringList lines;
};

// A server that takes the connection and never says a word must not hold the service.
TEST(UpdateFtpClient, AServerThatNeverAnswersEndsWithinTheTimeLimit)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0); // connections wait in the backlog, never accepted
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &size), 0);

    QTemporaryDir dir;
    SilentEvents events;
    ServidorFtp server;
    server.host = "127.0.0.1";
    server.porta = ntohs(addr.sin_port);
    server.usuario = "quorvane";
    server.senha = "segredo";
    server.tempoRespostaSeg = 1;
    ClienteFtp client(server, events);
    QElapsedTimer clock;
    clock.start();
    const QString error = message([&] { client.baixa("bin", "QuorPelmora.zip", dir.filePath("a.zip")); });
    EXPECT_FALSE(error.isEmpty());
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a.zip")));
    EXPECT_FALSE(events.lines.join('\n').contains("segredo"));
    ::close(fd);
}

} // namespace
