// The pieces of the self-update that need no server: the archive's check and the build it
// names, its unpacking, the installation by rename with the executable last, what a start
// finds after a crash at each step, the release signature, the executable kept aside, and
// the FTP client against a server that never answers.
#include "QtTestApplication.h"
#include "ServiceHarness.h"
#include "UpdateRelease.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "update/ArquivosAtualizacao.h"
#include "update/AssinaturaAtualizacao.h"
#include "update/ClienteFtp.h"
#include "update/DescompactaAtualizacao.h"
#include "update/InstalaAtualizacao.h"
#include "update/SubstituiExecutavel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qp;
using namespace qp::update;
using qp::test::ReadFile;
using qp::test::WriteFile;
using qp::test::ZipEntry;

// googletest finds PrintTo through the namespace of its argument. QString is a global type, so
// this stays outside the anonymous namespace below; without it a failed comparison would not show
// the text readably.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QP_TEST_WITH_QT_CORE_APPLICATION();

const QString kExe = QStringLiteral("QuorPelmora");

// Builds a regular-file entry. The mode is what the archive stores, which tests set on purpose to
// see whether the unpacking follows it.
ZipEntry file(const QString &name, const QByteArray &data, unsigned mode = 0644)
{
    return {name, data, ZipEntry::Kind::File, mode};
}
ZipEntry build(const QByteArray &text) { return file("QuorPelmora.build", text); }

// Turns a thrown Error into its text. An empty result means that f ended normally, so a test
// looking for a reason in it fails when nothing was refused. Other exception types pass through
// and fail the test by themselves.
QString message(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

// An open descriptor of a file, closed at the end of the scope.
class Fd {
public:
    // A failed open leaves -1 here, which the destructor skips. Declare an Fd before the object
    // that reads from it: locals are destroyed in reverse order, so the descriptor then outlives
    // its reader.
    explicit Fd(const QString &path) : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Lends the number to calls that take a plain descriptor; closing it stays with this object.
    operator int() const { return m_fd; }

private:
    int m_fd;
};

mode_t modeOf(const QString &path)
{
    // Zeroed first, so a failed lstat gives mode 0, which matches none of the modes the tests
    // expect. lstat also reports on a symbolic link itself instead of its target.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

ino_t inodeOf(const QString &path)
{
    // Two names with the same inode are one file, which is how the tests tell a hard link from a
    // copy with equal content.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

// googletest builds a new fixture for each test, so each one works in its own temporary directory,
// with the executable, the configuration and the archive side by side in it.
class UpdateArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        paths.executavel = path(kExe);
        paths.configuracao = path("QuorPelmora.ini");
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QString zip() const { return path("pacote.zip"); }

    ConteudoPacote check(const std::vector<ZipEntry> &entries)
    {
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns one.
        EXPECT_TRUE(qp::test::WriteZip(zip(), entries));
        const Fd fd(zip());
        PacoteAtualizacao pacote(fd);
        return pacote.confere(kExe);
    }

    // The running build (its executable, a read-me, a file the release drops) and a
    // release of the next one, unpacked into the staging folder.
    QStringList stage()
    {
        // These three files stand for the three fates in an update: replaced as the executable,
        // replaced as an ordinary file, and left alone because the release does not carry it.
        // novo.dat, which exists only in the archive, is the fourth: added.
        WriteFile(path(kExe), "executável antigo");
        WriteFile(path("LEIAME.txt"), "leiame antigo");
        WriteFile(path("outro.txt"), "não faz parte da versão");
        EXPECT_TRUE(qp::test::WriteZip(zip(), {file(kExe, "executável novo", 0755), file("LEIAME.txt", "leiame novo"),
                                               file("novo.dat", "acrescentado"), build("2")}));
        const Fd fd(zip());
        PacoteAtualizacao pacote(fd);
        const ConteudoPacote c = pacote.confere(kExe);
        criaPastaPrivada(paths.diretorioTemporario());
        pacote.extrai(c.entradas, paths.pastaNovos());
        // The names come from the checked entries and not from the archive's raw list, so
        // QuorPelmora.build is not among the files handed to the installation.
        QStringList names;
        for (const EntradaArquivo &e : c.entradas)
            names << e.nome;
        return names;
    }

    void expectOld()
    {
        // novo.dat must be absent as well: old contents with one added file left behind would
        // still be a mix of two builds.
        EXPECT_EQ(ReadFile(path(kExe)), "executável antigo");
        EXPECT_EQ(ReadFile(path("LEIAME.txt")), "leiame antigo");
        EXPECT_FALSE(existeNome(path("novo.dat")));
        EXPECT_EQ(ReadFile(path("outro.txt")), "não faz parte da versão");
    }
    void expectNew()
    {
        EXPECT_EQ(ReadFile(path(kExe)), "executável novo");
        // Content alone would not do: a new build without its execute permission could not be
        // started.
        EXPECT_TRUE(QFileInfo(path(kExe)).isExecutable());
        EXPECT_EQ(ReadFile(path("LEIAME.txt")), "leiame novo");
        EXPECT_EQ(ReadFile(path("novo.dat")), "acrescentado");
        EXPECT_EQ(ReadFile(path("outro.txt")), "não faz parte da versão");
    }

    QTemporaryDir dir;
    CaminhosAtualizacao paths;
};

struct RefusedCase {
    const char *label;
    std::vector<ZipEntry> entries;
    const char *reason; // part of the message
};

TEST_F(UpdateArchiveTest, RefusesArchivesThatCouldLeaveTheDirectoryOrLackTheExecutableOrTheBuild)
{
    // These two are valid, so a row that adds one bad entry to them can be refused only for that
    // entry.
    const ZipEntry exe = file(kExe, "novo", 0755);
    const ZipEntry two = build("2\n");
    // "bin/../../x" starts inside: the first ".." returns to the root and the second leaves it.
    // Backslashes and drive letters are refused too, although Linux takes them as plain characters
    // in a name. 99999999999999 is beyond a 32-bit integer and gets the same message as text that
    // is no number.
    const std::vector<RefusedCase> cases = {
        {"absolute", {exe, two, file("/etc/cron.d/x", "x")}, "sai do diretório"},
        {"parent", {exe, two, file("../QuorPelmora", "x")}, "sai do diretório"},
        {"parent inside", {exe, two, file("bin/../../x", "x")}, "sai do diretório"},
        {"backslash parent", {exe, two, file("bin\\..\\..\\x", "x")}, "sai do diretório"},
        {"drive", {exe, two, file("C:\\x.dll", "x")}, "sai do diretório"},
        {"symlink", {exe, two, {"lib.so", "/etc/passwd", ZipEntry::Kind::Symlink, 0777}}, "link simbólico"},
        {"no executable", {two, file("LEIAME.txt", "x"), file("QuorPelmora.ini", "x")}, "não contém o executável QuorPelmora"},
        {"executable only as a folder", {two, {"QuorPelmora/", {}, ZipEntry::Kind::Directory, 0755}}, "não contém o executável"},
        {"no build file", {exe}, "não contém QuorPelmora.build"},
        {"build file not at the root", {exe, file("pacote/QuorPelmora.build", "2\n")}, "não contém QuorPelmora.build"},
        {"build not a number", {exe, build("versão 2\n")}, "não começa com um número"},
        {"build empty", {exe, build("")}, "não começa com um número"},
        {"build negative", {exe, build("-3\n")}, "não começa com um número"},
        {"build too large", {exe, build("99999999999999\n")}, "não começa com um número"},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.label);
        const QString error = message([&] { check(c.entries); });
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
    }
    // Here the constructor itself must refuse, before confere is called.
    WriteFile(zip(), "not a zip");
    const Fd fd(zip());
    EXPECT_TRUE(message([&] { PacoteAtualizacao p(fd); }).contains("não foi possível abrir"));
}

TEST_F(UpdateArchiveTest, TheBuildIsTheFirstLineOfTheRootBuildFileWhichIsNeverInstalled)
{
    // The build line has blanks and a carriage return around 17, and a note after it; both must be
    // ignored. The build file under docs says 3, so reading the wrong one would show in versao.
    const ConteudoPacote c = check({{"pacote/", {}, ZipEntry::Kind::Directory, 0755},
                                    file("pacote/QuorPelmora", "novo executável", 0644),
                                    file("pacote/docs/LEIAME.txt", "antigo leiame"),
                                    file("LEIAME.txt", "novo leiame"),
                                    file("ferramenta", "#!/bin/sh\n", 0755),
                                    build(" 17 \r\nnotas da versão\n"),
                                    file("docs/QuorPelmora.build", "3\n")});
    EXPECT_EQ(c.versao, 17);
    QStringList names;
    // A star marks an executable entry. QuorPelmora gets one although it is stored as 0644, and
    // ferramenta gets one from its 0755.
    for (const EntradaArquivo &e : c.entradas)
        names << e.nome + (e.executavel ? "*" : "");
    // Without folders; the later LEIAME.txt replaces the earlier one; no build file.
    EXPECT_EQ(names, QStringList({"QuorPelmora*", "LEIAME.txt", "ferramenta*"}));
}

TEST_F(UpdateArchiveTest, UnpacksEveryFileWithItsPermissionsIntoAPrivateFolder)
{
    ASSERT_TRUE(qp::test::WriteZip(zip(), {file(kExe, "novo", 0644), file("LEIAME.txt", "leia", 0600), build("2"),
                                           file("dados.bin", "CONTEUDO-DANIFICADO")}));
    const Fd fd(zip());
    PacoteAtualizacao pacote(fd);
    const ConteudoPacote c = pacote.confere(kExe);
    int afterFirst = 0;
    // QDir::count includes "." and "..", hence the 2 taken off. A result of 1 also shows that the
    // callback runs once, after the first file: called after each of the three, it would end at 3.
    pacote.extrai(c.entradas, path("novos"), [&] { afterFirst = static_cast<int>(QDir(path("novos")).count()) - 2; });
    EXPECT_EQ(afterFirst, 1);
    EXPECT_EQ(modeOf(path("novos")), 0700u);
    EXPECT_EQ(modeOf(path("novos/" + kExe)), 0755u); // whatever the archive stored
    EXPECT_EQ(modeOf(path("novos/LEIAME.txt")), 0644u);
    EXPECT_EQ(ReadFile(path("novos/dados.bin")), "CONTEUDO-DANIFICADO");
    EXPECT_FALSE(existeNome(path("novos/QuorPelmora.build")));

    // An entry whose bytes no longer match its checksum stops the unpacking.
    ASSERT_TRUE(qp::test::CorruptZip(zip(), "CONTEUDO-DANIFICADO"));
    // The checking of the names still passes on the damaged archive, since confere is called
    // outside message(). The damage shows only when the bytes are unpacked, and the error must
    // name the entry.
    const Fd corrupt(zip());
    PacoteAtualizacao spoilt(corrupt);
    const ConteudoPacote c2 = spoilt.confere(kExe);
    EXPECT_TRUE(message([&] { spoilt.extrai(c2.entradas, path("novos2")); }).contains("dados.bin"));
}

TEST_F(UpdateArchiveTest, InstallsEachFileByRenameWithTheExecutableLast)
{
    const QStringList names = stage();
    // Taken before anything moves, to prove later that the name set aside holds the very file that
    // was running.
    const ino_t oldExe = inodeOf(path(kExe));
    SubstituiExecutavel aside(paths);
    // This has to come before the installation: the rename takes the executable's name away from
    // the old file, and the second link is what keeps that file on disk.
    ASSERT_TRUE(aside.Substitui_Executavel());

    // Starts false, so the check after the installation also fails if the callback is never
    // called.
    bool sawOldExecutable = false;
    Instala_Arquivos(paths, names, [&] {
        // Everything else is in; the old executable still runs under its name.
        EXPECT_EQ(ReadFile(path("LEIAME.txt")), "leiame novo");
        EXPECT_EQ(ReadFile(path("novo.dat")), "acrescentado");
        sawOldExecutable = ReadFile(path(kExe)) == "executável antigo";
    });
    EXPECT_TRUE(sawOldExecutable);
    expectNew();
    EXPECT_EQ(inodeOf(path("QuorPelmora_001")), oldExe); // the old build, linked aside
    EXPECT_EQ(IniFile(paths.configuracao).readString("Update", "Ultimo_Arquivo"), path("QuorPelmora_001"));
}

TEST_F(UpdateArchiveTest, AFailedInstallationPutsTheOldFilesBack)
{
    struct Case {
        const char *label;
        std::function<void()> spoil; // after unpacking, before the installation
        const char *reason;
    };
    // Both rows put a directory where a file must go, which a rename of a file cannot replace. In
    // the first, LEIAME.txt may already be the new one by then, so the old one has to be brought
    // back.
    const std::vector<Case> cases = {
        {"a folder where a file goes, after others are in",
         [&] {
             QDir().mkpath(path("novo.dat"));
             WriteFile(path("novo.dat/dentro"), "x");
         },
         "é um diretório"},
        {"a folder under the executable's name",
         [&] {
             // The file goes first, because mkpath cannot make a directory under a name that a
             // file holds.
             QFile::remove(path(kExe));
             QDir().mkpath(path(kExe));
         },
         "é um diretório"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The row before may have left directories under these names, and stage() could not write
        // its files over them.
        removeCaminho(paths.diretorioTemporario());
        removeCaminho(path("novo.dat"));
        removeCaminho(path(kExe));
        const QStringList names = stage();
        // After stage(), which writes the executable itself and would otherwise meet the obstacle
        // too early.
        c.spoil();
        const QString error = message([&] { Instala_Arquivos(paths, names); });
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
        EXPECT_EQ(ReadFile(path("LEIAME.txt")), "leiame antigo");
        // Asks for a file and not for any name, since in the first row the directory put there by
        // the test may rightly remain.
        EXPECT_FALSE(QFileInfo(path("novo.dat")).isFile());
    }
}

// A crash at each step of the installation, in a child process that dies right there;
// then the start-up clean-up. Always a whole program: the old one with its own files, or
// the new one; and no staging folder left.
TEST_F(UpdateArchiveTest, AStartAfterACrashAtAnyStepFindsOneWholeProgram)
{
    enum class Crash { DuringUnpacking, BeforeTheExecutablesRename, AfterIt };
    struct Case {
        const char *label;
        Crash at;
        bool expectNew;
    };
    const std::vector<Case> cases = {
        {"during unpacking", Crash::DuringUnpacking, false},
        {"others in, before the executable's rename", Crash::BeforeTheExecutablesRename, false},
        {"after the executable's rename", Crash::AfterIt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each row starts from the same old build, without the staging folder, the added file or
        // the aside link of the row before.
        removeCaminho(paths.diretorioTemporario());
        removeCaminho(path("novo.dat"));
        removeCaminho(path("QuorPelmora_001"));
        WriteFile(path(kExe), "executável antigo");
        WriteFile(path("LEIAME.txt"), "leiame antigo");
        WriteFile(path("outro.txt"), "não faz parte da versão");
        ASSERT_TRUE(qp::test::WriteZip(zip(), {file(kExe, "executável novo", 0755), file("LEIAME.txt", "leiame novo"),
                                               file("novo.dat", "acrescentado"), build("2")}));
        // The child works on the same directory while the parent waits. It must leave through
        // _exit in each branch: a normal return would run the destructors, and its copy of the
        // QTemporaryDir would delete the directory the parent is about to examine.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const Fd fd(zip());
            PacoteAtualizacao pacote(fd);
            const ConteudoPacote conteudo = pacote.confere(kExe);
            criaPastaPrivada(paths.diretorioTemporario());
            // The callback comes after the first file, so this crash leaves a staging folder with
            // only part of the release.
            pacote.extrai(conteudo.entradas, paths.pastaNovos(), [&] {
                if (c.at == Crash::DuringUnpacking)
                    ::_exit(0);
            });
            SubstituiExecutavel aside(paths);
            aside.Substitui_Executavel();
            // At this callback the other files are already new and the executable is still old,
            // the one moment when the directory holds a mix.
            Instala_Arquivos(paths, {kExe, "LEIAME.txt", "novo.dat"}, [&] {
                if (c.at == Crash::BeforeTheExecutablesRename)
                    ::_exit(0);
            });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));

        // Plays the next start. The rename of the executable decides the direction: a crash before
        // it goes back to the old files, a crash after it keeps the new ones. The staging folder
        // is still there in all three rows, even after a finished installation, and is removed
        // here.
        const QStringList lines = Limpa_Atualizacao_Interrompida(paths);
        EXPECT_TRUE(lines.join('\n').contains("Pasta temporária de atualização removida")) << lines.join('\n').toStdString();
        EXPECT_FALSE(existeNome(paths.diretorioTemporario()));
        if (c.expectNew)
            expectNew();
        else
            expectOld();
        EXPECT_TRUE(Limpa_Atualizacao_Interrompida(paths).isEmpty()); // nothing left to clean
    }
}

TEST_F(UpdateArchiveTest, OnlyTheMakersSignatureOfTheseBytesIsAccepted)
{
    const qp::test::ReleaseKey key = qp::test::MakeReleaseKey(path("chave"));
    const qp::test::ReleaseKey other = qp::test::MakeReleaseKey(path("outra"));
    // An empty key path would turn the rows below into the "no key configured" case.
    ASSERT_FALSE(key.publicKey.isEmpty());
    ASSERT_FALSE(other.publicKey.isEmpty());
    const QString sig = zip() + ".sig";

    struct Case {
        const char *label;
        std::function<void()> prepare;
        QString publicKey;
        const char *reason; // empty: accepted
    };
    // Each prepare spoils one thing after a good signing. The shortened signature keeps 32 bytes,
    // where Ed25519 needs 64.
    const std::vector<Case> cases = {
        {"signed", [] {}, key.publicKey, ""},
        {"no key configured", [] {}, QString(), "nenhuma chave pública"},
        {"key file missing", [] {}, path("nada.pem"), "ilegível"},
        {"not a public key", [] {}, key.privateKey, "não é uma chave Ed25519"},
        {"signed by another key", [&] { qp::test::SignAsIs(other, zip()); }, key.publicKey, "assinatura inválida"},
        {"archive changed after signing", [&] { WriteFile(zip(), "versão 2 alterada"); }, key.publicKey, "assinatura inválida"},
        {"signature cut short", [&] { WriteFile(sig, ReadFile(sig).left(32)); }, key.publicKey, "assinatura inválida"},
        {"empty signature", [&] { WriteFile(sig, {}); }, key.publicKey, "assinatura inválida"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Written and signed anew for each row, since the rows change the archive or its
        // signature.
        WriteFile(zip(), "versão 2");
        ASSERT_TRUE(qp::test::SignAsIs(key, zip()));
        c.prepare();
        // Opened after prepare, so that the descriptor reads the archive as the row left it.
        const Fd fd(zip());
        QString reason;
        QByteArray digest;
        const bool ok = Confere_Assinatura(c.publicKey, fd, ReadFile(sig), &digest, &reason);
        // An empty reason starts with the terminating zero, which marks the row that must be
        // accepted.
        EXPECT_EQ(ok, *c.reason == 0);
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reason))) << reason.toStdString();
        EXPECT_EQ(digest.size(), ok ? 64 : digest.size());
    }
}

TEST_F(UpdateArchiveTest, TheExecutableIsLinkedAsideUnderTheFirstFreeNameAndTheLinkUndone)
{
    WriteFile(paths.executavel, "em execução");
    WriteFile(paths.configuracao, "[Update]\nUltimo_Arquivo=\n");
    // _001 cannot be cleared (a directory with something in it); an old _002 file can.
    QDir().mkpath(path("QuorPelmora_001"));
    // The file inside keeps the directory from being removed as an empty one, so the search has to
    // go on to _002.
    WriteFile(path("QuorPelmora_001/x"), "x");
    WriteFile(path("QuorPelmora_002"), "sobra de outra atualização");

    SubstituiExecutavel s(paths);
    ASSERT_TRUE(s.Substitui_Executavel());
    EXPECT_EQ(s.Ultimo_QuorPelmora(), path("QuorPelmora_002"));
    // The same inode proves a hard link to the running file, and that the leftover under this name
    // was replaced.
    EXPECT_EQ(inodeOf(path("QuorPelmora_002")), inodeOf(paths.executavel));
    EXPECT_EQ(ReadFile(paths.executavel), "em execução"); // never without its name
    EXPECT_EQ(IniFile(paths.configuracao).readString("Update", "Ultimo_Arquivo"), path("QuorPelmora_002"));

    // Undoing drops only the second name and empties the setting; the executable was not moved, so
    // nothing has to be renamed back.
    s.Desfaz();
    EXPECT_EQ(ReadFile(paths.executavel), "em execução");
    EXPECT_FALSE(existeNome(path("QuorPelmora_002")));
    EXPECT_EQ(IniFile(paths.configuracao).readString("Update", "Ultimo_Arquivo"), "");
}

TEST_F(UpdateArchiveTest, NoFreeAsideNameMakesNothing)
{
    WriteFile(paths.executavel, "em execução");
    // Blocks the names for 1 to 100, each with a directory that is not empty. If more names were
    // ever tried, this range would have to grow with them.
    for (int n = 1; n <= 100; ++n) {
        QDir().mkpath(paths.nomeReserva(n));
        WriteFile(paths.nomeReserva(n) + "/x", "x");
    }
    SubstituiExecutavel s(paths);
    EXPECT_FALSE(s.Substitui_Executavel());
    EXPECT_EQ(ReadFile(paths.executavel), "em execução");
    // No configuration was written beforehand, so its absence shows that a failed attempt records
    // nothing.
    EXPECT_FALSE(QFileInfo::exists(paths.configuracao));
}

// Keeps what the client reports for the tests to read. An empty failure means that none was
// reported. The client holds a reference to it, so it must be declared first and outlive the
// client.
class Events : public EventosFtp {
public:
    void FtpClientStatus(const QString &t) override { lines << t; }
    void FtpClientWorkBegin(qint64) override {}
    void FtpClientWork(qint64) override {}
    void FtpClientAfterGet() override {}
    void sondado(const SondagemFtp &) override { probed = true; }
    void falhou(const FalhaFtp &f) override { failure = f.mensagem; }
    QStringList lines;
    QString failure;
    bool probed = false;
};

// A port where connections wait in the backlog, never accepted: a server that never says a word.
class SilentServer {
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, which lets the system pick a free one; getsockname then reads back
        // which it was. The kernel completes connections to a listening socket by itself, so the
        // client connects and then waits for a greeting.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_fd, 4);
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &size);
        m_port = ntohs(addr.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

ServidorFtp silentServer(int port)
{
    ServidorFtp server;
    server.host = "127.0.0.1";
    server.porta = port;
    server.usuario = "quorvane";
    // A word that appears nowhere else, so that finding it in a message can only mean the password
    // leaked into it.
    server.senha = "segredo";
    server.tempoRespostaSeg = 1;
    return server;
}

TEST(UpdateFtpClient, AServerThatNeverAnswersEndsTheSessionWithAnErrorInPortuguese)
{
    const SilentServer silent;
    Events events;
    ClienteFtp client(silentServer(silent.port()), events);
    client.inicia("bin", "QuorPelmora.zip", "QuorPelmora.zip.sig");
    // The wait is far longer than the one-second reply limit, leaving room for a slow machine; it
    // ends as soon as the failure arrives.
    ASSERT_TRUE(qp::test::WaitUntil([&] { return !events.failure.isEmpty(); }, 60000));
    EXPECT_FALSE(events.probed);
    // The product's words first, the transfer library's own after them.
    EXPECT_TRUE(events.failure.startsWith("Erro baixando bin/QuorPelmora.zip de 127.0.0.1:" + QString::number(silent.port()) +
                                          ": o servidor não respondeu a tempo - "))
        << events.failure.toStdString();
    EXPECT_FALSE((events.lines.join('\n') + events.failure).contains("segredo"));
}

TEST(UpdateFtpClient, AClientDroppedMidSessionStopsAtOnceAndSaysNothingMore)
{
    const SilentServer silent;
    Events events;
    ServidorFtp server = silentServer(silent.port());
    server.tempoRespostaSeg = 600; // left alone, the session would wait ten minutes
    // On the heap, so that the test can destroy it in the middle of the session.
    auto client = std::make_unique<ClienteFtp>(server, events);
    client->inicia("bin", "QuorPelmora.zip", "QuorPelmora.zip.sig");
    // The first status line shows that the session is under way; dropping the client earlier would
    // not test an interruption.
    ASSERT_TRUE(qp::test::WaitUntil([&] { return !events.lines.isEmpty(); }));
    QElapsedTimer clock;
    clock.start();
    client.reset();
    EXPECT_LT(clock.elapsed(), 10000);
    // Gives any late report time to arrive before checking that the connecting line is still the
    // only one.
    qp::test::Idle(100);
    EXPECT_EQ(events.lines, QStringList("Conectando em 127.0.0.1:" + QString::number(silent.port()) + " ..."));
    EXPECT_TRUE(events.failure.isEmpty());
}

} // namespace
