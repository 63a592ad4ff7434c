// The window started where there is no display (over SSH, from a service): a clear line
// that points at --headless and exit status 2, not the platform's abort.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(NoDisplay, TheWindowSaysToUseHeadlessAndExitsWithStatus2)
{
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    env.insert("QP_INSTALL_SETTINGS", "");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    QFile settings(dir.filePath("QuorPelmora.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.close();
    p.start(QP_BINARY_PATH, {"--settings", settings.fileName()});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(p.exitCode(), 2) << err.toStdString();
    EXPECT_TRUE(err.startsWith("QuorPelmora: não há uma tela gráfica disponível para a janela")) << err.toStdString();
    EXPECT_TRUE(err.contains("use QuorPelmora --headless")) << err.toStdString();
    EXPECT_FALSE(err.contains("Reinstalling")) << err.toStdString();
}

} // namespace
