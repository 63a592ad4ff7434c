// The built program updates itself: headless, it finds a newer required build, downloads
// the signed release from a real FTP server, installs it and becomes the new build in the
// same process, which deletes the executable put aside at its start.
#include "FtpTestServer.h"
#include "TestServer.h"
#include "UpdateRelease.h"
#include "base/IniFile.h"
#include "log/ActivityLog.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>

using qp::test::ReadFile;
using qp::test::WriteFile;
using qp::test::ZipEntry;

namespace {

bool waitForOutput(QProcess &p, QByteArray &out, const QByteArray &text, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!out.contains(text)) {
        if (deadline.hasExpired() || p.state() == QProcess::NotRunning)
            return false;
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    return true;
}

// The files the process holds open that lead to `target`.
int openDescriptorsTo(qint64 pid, const QString &target)
{
    int n = 0;
    const QDir fds(QString("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        n += fd.symLinkTarget() == target ? 1 : 0;
    return n;
}

TEST(UpdateRestart, HeadlessInstallsTheNewBuildAndBecomesIt)
{
    const QString user = "quorvane";
    const QString password = "segredo-ftp";
    qp::test::FtpTestServer ftp;
    ASSERT_TRUE(ftp.start(user, password)) << ftp.error().toStdString();
    QTemporaryDir dir;
    QTemporaryDir release;
    const QString exe = dir.filePath("QuorPelmora");
    ASSERT_TRUE(QFile::copy(QP_BINARY_PATH, exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The release: the next build and a text file, signed.
    const qp::test::ReleaseKey key = qp::test::MakeReleaseKey(release.filePath("chave"));
    const QByteArray next = ReadFile(QP_NEXT_BINARY_PATH);
    ASSERT_FALSE(next.isEmpty());
    const QString zip = release.filePath("QuorPelmora.zip");
    ASSERT_TRUE(qp::test::WriteZip(zip, {{"QuorPelmora", next, ZipEntry::Kind::File, 0755},
                                         {"LEIAME.txt", "novidades", ZipEntry::Kind::File, 0644}}));
    ASSERT_TRUE(qp::test::SignRelease(key, zip));
    ftp.put("bin/QuorPelmora.zip", ReadFile(zip));
    ftp.put("bin/QuorPelmora.zip.sig", ReadFile(zip + ".sig"));

    qp::test::ScratchDatabases dbs;
    const qp::test::ServerParams s = qp::test::serverParams();
    dbs.erpSql().exec(QString("INSERT INTO sis_Parametros (Servidor_Pelmora, Porta_Pelmora, Usuario_Pelmora, "
                              "Senha_Pelmora, DB_Importa_Pelmora, DB_Exporta_Pelmora, Versao_Integracao_Pelmora) "
                              "VALUES ('%1', %2, '%3', '%4', '%5', '%6', %7);"
                              "INSERT INTO sis_Lojas (Id_Loja) VALUES (1)")
                          .arg(s.host)
                          .arg(s.port)
                          .arg(s.user, s.password, dbs.importa, dbs.exporta)
                          .arg(QP_NEXT_BUILD));
    const qp::db::ConnectionParams erp = qp::test::connectionParams(dbs.erp);
    ASSERT_TRUE(WriteFile(dir.filePath("QuorPelmora.ini"),
                          QString("[Conexao]\nServidor=%1\nPorta=%2\nBase_Dados=%3\nUsuario=%4\nSenha=%5\n")
                              .arg(erp.host)
                              .arg(erp.port)
                              .arg(erp.database, erp.user, erp.password)
                              .toUtf8()));
    const QString install = release.filePath("installation.ini");
    ASSERT_TRUE(WriteFile(install, QString("[Update]\nUser=%1\nPassword=%2\nPort=%3\nPublicKeyFile=%4\n")
                                       .arg(user, password)
                                       .arg(ftp.port())
                                       .arg(key.publicKey)
                                       .toUtf8()));
    QFile::setPermissions(install, QFile::ReadOwner | QFile::WriteOwner);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QP_INSTALL_SETTINGS", install);
    env.insert("QP_TIMER_INTERVALS", "200,300,100,100");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.setProgram(exe);
    p.setArguments({"--headless"});
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    const auto stop = qScopeGuard([&] {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    });
    const qint64 pid = p.processId();

    QByteArray out;
    const QByteArray updating = QString("Atualizando o QuorPelmora para a Versão: %1").arg(QP_NEXT_BUILD).toUtf8();
    ASSERT_TRUE(waitForOutput(p, out, updating)) << out.constData();
    ASSERT_TRUE(waitForOutput(p, out, "Versão baixada.")) << out.constData();
    // The new build's first start deletes the old one.
    const QByteArray removed = "Executável da versão anterior removido: " + QFile::encodeName(dir.filePath("QuorPelmora_001"));
    ASSERT_TRUE(waitForOutput(p, out, removed)) << out.constData();
    ASSERT_TRUE(waitForOutput(p, out, "Integração com Pelmora ativa!", 60000)) << out.constData();

    // One process throughout, now running the installed file.
    EXPECT_EQ(p.state(), QProcess::Running);
    EXPECT_EQ(p.processId(), pid);
    EXPECT_EQ(QFileInfo(QString("/proc/%1/exe").arg(pid)).symLinkTarget(), exe);
    EXPECT_EQ(ReadFile(exe), next);
    EXPECT_EQ(ReadFile(dir.filePath("LEIAME.txt")), "novidades");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("QuorPelmora_001")));
    EXPECT_EQ(qp::IniFile(dir.filePath("QuorPelmora.ini")).readString("Update", "Ultimo_Arquivo"), "");
    EXPECT_EQ(out.count("Encerrando..."), 1); // the old build ended cleanly before the new one began
    EXPECT_FALSE(out.contains(password.toUtf8()));
    // Nothing of the old build is held open by the new one: one descriptor on the log file.
    const QString logFile = dir.filePath(qp::log::ActivityLog::fileNameFor(QDate::currentDate()));
    EXPECT_EQ(openDescriptorsTo(pid, logFile), 1);

    // The new build is what the ERP requires: no second update.
    p.waitForReadyRead(1500);
    out += p.readAllStandardOutput();
    EXPECT_EQ(out.count(updating), 1);

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

} // namespace
