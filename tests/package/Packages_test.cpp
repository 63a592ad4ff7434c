// The Debian packages made from this build (cpack), as a store's server gets them: what
// the server package holds and with which owners and modes, what it depends on (not the
// window's libraries), its maintainer scripts, lintian's verdict, and, where the machine
// allows a throwaway root (root, a mount namespace, overlayfs), the package installed,
// checked and purged there.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// What one finished command left behind. A code of -1 means that no exit status was obtained, and
// it is also the value before a command has run, so a comparison with 0 or with a chosen status
// cannot succeed by default.
struct Outcome {
    int code = -1;
    QString out;
};

// Runs the program directly, with no shell in between, so the arguments need no quoting. It blocks
// until the program ends or timeoutMs passes (five minutes unless the caller says otherwise). A
// program that cannot be started gives -1 as well, with empty output.
Outcome run(const QString &program, const QStringList &arguments, int timeoutMs = 300000)
{
    QProcess p;
    // readAll() reads standard output only; merging the channels puts error messages into `out`
    // too, which the assertions print when they fail.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        // The second wait lets the killed process end before `p` is destroyed, and what it printed
        // until then is still returned.
        p.kill();
        p.waitForFinished();
        return {-1, QString::fromUtf8(p.readAll())};
    }
    // exitCode() means nothing after a crash, so a program ended by a signal is reported as -1 and
    // not as whatever number is there.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// One line of `dpkg-deb -c`: mode, owner, path.
struct Entry {
    // The mode is kept as the ls-style text, whose first character tells a directory ('d') from a
    // file ('-').
    QString mode;
    QString owner;
    QString path;
};

// The suite's static members carry the packages from SetUpTestSuite to the tests, which only read
// them: a test that needs the contents unpacks them into a temporary directory of its own. The
// server package is required by each test here, the desktop package only where it exists.
class Packages : public ::testing::Test {
protected:
    // The packages are made once for all the tests, from the build under test.
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<QTemporaryDir>();
        // -B sends the packages to the temporary directory instead of the build tree. The result
        // is kept, not asserted here, so that SetUp can show cpack's output when the server
        // package is absent.
        s_made = run(QStringLiteral(QP_CPACK_COMMAND),
                     {"--config", QStringLiteral(QP_BUILD_DIR "/CPackConfig.cmake"), "-B", s_dir->path()});
        // Debian file names put '_' between package name and version, so the prefix with its
        // underscore matches that one package and no other whose name merely begins the same.
        // s_desktop stays empty when the build made no such package.
        for (const QString &name : QDir(s_dir->path()).entryList({"*.deb"}, QDir::Files)) {
            if (name.startsWith("quorpelmora-server_"))
                s_server = s_dir->filePath(name);
            else if (name.startsWith("quorpelmora-desktop_"))
                s_desktop = s_dir->filePath(name);
        }
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test goes on with an
    // empty package path.
    void SetUp() override { ASSERT_FALSE(s_server.isEmpty()) << s_made.out.toStdString(); }

    static std::vector<Entry> contents(const QString &deb)
    {
        std::vector<Entry> entries;
        const Outcome r = run("dpkg-deb", {"-c", deb});
        for (const QString &line : r.out.split('\n', Qt::SkipEmptyParts)) {
            // A listed line splits into mode, owner, size, day, time and path, hence the minimum
            // of six; shorter lines, such as a message from dpkg-deb, are dropped. If the listing
            // fails there are no entries, and the callers' comparisons with the expected paths
            // fail.
            const QStringList f = line.split(QRegularExpression("\\s+"));
            if (f.size() >= 6)
                entries.push_back({f[0], f[1], f.last().mid(1)}); // "./usr/bin/x" -> "/usr/bin/x"
        }
        return entries;
    }
    // Asked for a single field, dpkg-deb prints its value without the name; trimming takes off the
    // final newline.
    static QString field(const QString &deb, const QString &name) { return run("dpkg-deb", {"-f", deb, name}).out.trimmed(); }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline Outcome s_made;
    static inline QString s_server;
    static inline QString s_desktop;
};

TEST_F(Packages, TheServerPackageHoldsTheServiceWithRootOwnedFilesAndNothingOfTheTests)
{
    const std::vector<Entry> entries = contents(s_server);
    // Only files go into the map. Directories are held to a single mode on the spot and are not
    // listed by path.
    QMap<QString, QString> files; // path -> mode
    for (const Entry &e : entries) {
        EXPECT_EQ(e.owner, "root/root") << e.path.toStdString();
        if (!e.mode.startsWith('d'))
            files.insert(e.path, e.mode);
        else
            EXPECT_EQ(e.mode, "drwxr-xr-x") << e.path.toStdString();
    }
    // The whole map is compared, so an extra file fails the test just as a missing one or a
    // changed mode does. A file added to the package has to be added here.
    const QMap<QString, QString> expected = {
        {"/usr/bin/QuorPelmora", "-rwxr-xr-x"},
        {"/usr/lib/systemd/system/quorpelmora.service", "-rw-r--r--"},
        {"/usr/lib/systemd/system/quorpelmora@.service", "-rw-r--r--"},
        {"/usr/lib/sysusers.d/quorpelmora.conf", "-rw-r--r--"},
        {"/usr/share/quorpelmora/QuorPelmora.ini.example", "-rw-r--r--"},
        {"/usr/share/quorpelmora/installation.ini.example", "-rw-r--r--"},
        {"/usr/share/doc/quorpelmora-server/copyright", "-rw-r--r--"},
        {"/usr/share/doc/quorpelmora-server/changelog.gz", "-rw-r--r--"},
        {"/usr/share/man/man1/QuorPelmora.1.gz", "-rw-r--r--"},
    };
    EXPECT_EQ(files, expected);

    // /etc/quorpelmora is made by the maintainer script for the service's user, never
    // shipped (dpkg would own it as root's).
    QTemporaryDir x;
    // -x unpacks the files alone, without running the maintainer scripts or registering anything
    // with dpkg.
    ASSERT_EQ(run("dpkg-deb", {"-x", s_server, x.path()}).code, 0);
    QFile unit(x.filePath("usr/lib/systemd/system/quorpelmora.service"));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    const QByteArray unitText = unit.readAll();
    // The newlines around a setting make it match as a whole line, so a commented-out or longer
    // one does not count. ExecStart ends in a space instead, because further arguments follow it.
    for (const char *line : {"\nExecStart=/usr/bin/QuorPelmora --headless --settings /etc/quorpelmora/QuorPelmora.ini ",
                             "\nUser=quorpelmora\n", "\nConfigurationDirectory=quorpelmora\n", "\nLogsDirectory=quorpelmora\n",
                             "\nRestartPreventExitStatus=2\n", "\nWantedBy=multi-user.target\n"})
        EXPECT_TRUE(unitText.contains(line)) << line;
    QFile users(x.filePath("usr/lib/sysusers.d/quorpelmora.conf"));
    ASSERT_TRUE(users.open(QIODevice::ReadOnly));
    // The "-" leaves the choice of the numeric user id to systemd-sysusers. Home and shell are the
    // ones the installation test reads back with getent.
    EXPECT_TRUE(users.readAll().contains("\nu quorpelmora - \"QuorPelmora service\" /nonexistent /usr/sbin/nologin\n"));

    // The program in the package runs, and is the one without the window.
    const Outcome version = run(x.filePath("usr/bin/QuorPelmora"), {"--version"});
    EXPECT_EQ(version.code, 0) << version.out.toStdString();
    EXPECT_TRUE(version.out.startsWith("QuorPelmora 1.")) << version.out.toStdString();
    // objdump -p names the libraries the executable itself asks for. Finding Qt6Core first shows
    // that the listing worked, so the absence of the window libraries is not just empty output.
    const Outcome needed = run("objdump", {"-p", x.filePath("usr/bin/QuorPelmora")});
    ASSERT_EQ(needed.code, 0) << needed.out.toStdString();
    EXPECT_TRUE(needed.out.contains("libQt6Core.so.6"));
    EXPECT_FALSE(needed.out.contains("libQt6Widgets")) << needed.out.toStdString();
    EXPECT_FALSE(needed.out.contains("libQt6Gui")) << needed.out.toStdString();
}

TEST_F(Packages, DependenciesComeFromTheProgramAndLeaveOutTheWindow)
{
    EXPECT_EQ(field(s_server, "Package"), "quorpelmora-server");
    // Both packages ship /usr/bin/QuorPelmora, so each must declare the conflict with the other;
    // the desktop side is checked below.
    EXPECT_EQ(field(s_server, "Conflicts"), "quorpelmora-desktop");
    const QString depends = field(s_server, "Depends");
    // These are substring checks: a version bound or a suffix after the library's name still
    // passes.
    for (const char *library : {"libqt6core6", "libmariadb3", "libcurl4", "libzip4", "libssl3", "libsystemd0",
                                "init-system-helpers", "systemd | systemd-standalone-sysusers"})
        EXPECT_TRUE(depends.contains(library)) << library << ": " << depends.toStdString();
    for (const char *window : {"libqt6widgets6", "libqt6gui6", "gtest", "googletest", "mariadb-server", "python3"})
        EXPECT_FALSE(depends.contains(window)) << window << ": " << depends.toStdString();

    // The server package's dependencies have been checked by this point; the skip leaves out only
    // the desktop half.
    if (s_desktop.isEmpty())
        GTEST_SKIP() << "a build without the window makes no desktop package";
    const QString desktopDepends = field(s_desktop, "Depends");
    EXPECT_TRUE(desktopDepends.contains("libqt6widgets6")) << desktopDepends.toStdString();
    EXPECT_EQ(field(s_desktop, "Conflicts"), "quorpelmora-server");
    QStringList paths;
    for (const Entry &e : contents(s_desktop))
        paths << e.path;
    for (const char *path : {"/usr/bin/QuorPelmora", "/usr/share/applications/quorpelmora.desktop",
                             "/usr/share/icons/hicolor/scalable/apps/quorpelmora.svg"})
        EXPECT_TRUE(paths.contains(path)) << path;
    // filter() matches substrings, so one path with "systemd" anywhere in it, such as a unit's
    // folder, fails this.
    EXPECT_TRUE(paths.filter("systemd").isEmpty()) << paths.join('\n').toStdString();
}

TEST_F(Packages, MaintainerScriptsAreSoundAndDoTheirWork)
{
    QTemporaryDir control;
    ASSERT_EQ(run("dpkg-deb", {"-e", s_server, control.path()}).code, 0);
    const struct {
        const char *name;
        QStringList does;
    } scripts[] = {
        {"postinst",
         {"systemd-sysusers", "quorpelmora.conf", "install -d -o quorpelmora -g quorpelmora -m 0700 /etc/quorpelmora", "-m 0600",
          "deb-systemd-helper enable 'quorpelmora.service'", "deb-systemd-invoke try-restart"}},
        {"prerm", {"deb-systemd-invoke stop 'quorpelmora.service'", "'quorpelmora@*.service'"}},
        {"postrm", {"deb-systemd-helper purge 'quorpelmora.service'", "quorpelmora@*.service"}},
    };
    for (const auto &s : scripts) {
        SCOPED_TRACE(s.name);
        const QString path = control.filePath(s.name);
        // Qt keeps one hex digit each for owner, current user, group and others, and 0x7777
        // selects the four. The expected value is 0x7755, that is mode 0755: the user digit
        // repeats the owner's, since the process that unpacked the script is asking.
        EXPECT_EQ(QFileInfo(path).permissions() & 0x7777,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
                      QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::ExeOther);
        // -n parses the script without executing it, so a syntax error shows up while nothing on
        // this machine is changed.
        EXPECT_EQ(run("sh", {"-n", path}).code, 0);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(text.startsWith("#!/bin/sh\n"));
        EXPECT_TRUE(text.contains("\nset -e\n"));
        for (const QString &part : s.does)
            EXPECT_TRUE(text.contains(part)) << part.toStdString();
        // Nothing of the build machine's tooling, and no service of another package touched.
        EXPECT_FALSE(text.contains("mariadb")) << text.toStdString();
    }
}

TEST_F(Packages, LintianFindsNoErrors)
{
    const QString lintian = QStandardPaths::findExecutable("lintian");
    if (lintian.isEmpty())
        GTEST_SKIP() << "lintian is not installed (scripts/install-deps.sh installs it)";
    QStringList debs{s_server};
    if (!s_desktop.isEmpty())
        debs << s_desktop;
    // With --fail-on error, warnings do not affect the exit status. The search for "E: " at the
    // start of a line checks the same verdict in the text; it needs the multiline option, or ^
    // would match only at the very beginning of the output.
    const Outcome r = run(lintian, QStringList{"--fail-on", "error"} + debs, 600000);
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QRegularExpression("^E: ", QRegularExpression::MultilineOption))) << r.out.toStdString();
}

// The build number is chosen when the build is configured (-DQP_BUILD_NUMBER=N, what
// `QP_BUILD_NUMBER=N scripts/package.sh` passes): the program's fourth version number and
// the packages' version alike, so that apt sees the next build as an upgrade.
TEST(BuildNumber, IsTheProgramsAndThePackagesFourthNumber)
{
    QTemporaryDir dir;
    // Only configures, without building. Each number gets its own build directory, so no cached
    // value from an earlier call can answer for a later one.
    const auto configure = [&](const QString &number) {
        return run(QP_CMAKE_COMMAND, {"-S", QP_SOURCE_DIR, "-B", dir.filePath(number), "-DQP_BUILD_NUMBER=" + number,
                                      "-DQP_BUILD_TESTS=OFF", "-DQP_BUILD_BENCH=OFF", "-DQP_BUILD_GUI=OFF"});
    };
    // An unreadable file gives an empty string, which makes the check on its text fail.
    const auto text = [&](const QString &path) {
        QFile f(dir.filePath(path));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The leading zeros must be gone everywhere: copied as written into C++, 0042 would be an
    // octal literal, 4 * 8 + 2 = 34.
    const Outcome made = configure("0042");
    ASSERT_EQ(made.code, 0) << made.out.toStdString();
    EXPECT_TRUE(text("0042/CPackConfig.cmake").contains("set(CPACK_PACKAGE_VERSION \"1.0.0.42\")"));
    EXPECT_TRUE(text("0042/src/generated/BuildVersion.h").contains("kVersionBuild = 42;"));
    EXPECT_TRUE(text("0042/packaging/changelog").startsWith("quorpelmora (1.0.0.42) stable;"));
    // dpkg compares runs of digits as numbers, so 42 is above 9, although as text "42" would sort
    // before "9".
    EXPECT_EQ(run("dpkg", {"--compare-versions", "1.0.0.42", "gt", "1.0.0.9"}).code, 0);

    // Beyond what the program can hold (an unsigned 16-bit build), or no number: refused.
    for (const char *wrong : {"0", "65536", "2a", "-3"}) {
        // Just below the range, just above it (65535 + 1), a number with a letter, and a signed
        // one. The message is checked too, because configuring could also fail for some unrelated
        // reason.
        const Outcome refused = configure(wrong);
        EXPECT_NE(refused.code, 0) << wrong;
        EXPECT_TRUE(refused.out.contains("QP_BUILD_NUMBER must be a whole number from 1 to 65535")) << refused.out.toStdString();
    }
}

// The package installed into a copy-on-write root of this machine (its own mount namespace,
// so nothing reaches the machine itself), as an administrator installs it: the user, the
// directories and files with their owners and modes, the unit enabled; then purged, which
// leaves what the administrator added and says so.
TEST_F(Packages, InstallsIntoAThrowawayRootAndPurgesClean)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing into a throwaway root needs root";
    // Even root may be denied a mount namespace, in a container for example, so running `true` in
    // one tries it out first.
    if (run("unshare", {"-m", "--propagation", "private", "true"}).code != 0)
        GTEST_SKIP() << "this machine allows no mount namespace; the package was checked from its contents";
    QTemporaryDir work;
    QFile script(work.filePath("install.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Upper and work directories must share a filesystem for overlayfs, hence one tmpfs for both.
    // A refused mount exits with 77, which the test turns into a skip. The quoted 'IN' keeps the
    // outer shell from expanding anything, so each $(...) runs inside the chroot. Results are
    // printed as key=value lines, while dpkg's output goes to a log shown only on failure. set -e
    // is lifted around --status, whose non-zero exit is expected.
    script.write(R"SH(set -e
deb=$1 base=$2
mkdir -p "$base"
mount -t tmpfs tmpfs "$base" || exit 77
mkdir -p "$base/upper" "$base/work" "$base/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$base/upper,workdir=$base/work" "$base/root" || exit 77
mount -t proc proc "$base/root/proc"
mount --rbind /dev "$base/root/dev"
mkdir -p "$base/root/tmp/paquete"
cp "$deb" "$base/root/tmp/paquete/server.deb"
chroot "$base/root" /bin/sh -s <<'IN'
set -e
id quorpelmora >/dev/null 2>&1 && { echo "preexisting=yes"; exit 1; }
dpkg -i /tmp/paquete/server.deb >/tmp/paquete/dpkg.log 2>&1 || { cat /tmp/paquete/dpkg.log; exit 1; }
echo "user=$(getent passwd quorpelmora | cut -d: -f1,6,7)"
echo "etc=$(stat -c '%U:%G %a' /etc/quorpelmora)"
for f in QuorPelmora.ini installation.ini; do echo "$f=$(stat -c '%U:%G %a' /etc/quorpelmora/$f)"; done
echo "log=$(stat -c '%U:%G %a' /var/log/quorpelmora)"
echo "enabled=$(readlink /etc/systemd/system/multi-user.target.wants/quorpelmora.service || true)"
echo "version=$(QuorPelmora --version)"
set +e
setpriv --reuid=quorpelmora --regid=quorpelmora --clear-groups QuorPelmora --status >/tmp/paquete/status.txt 2>&1
echo "status=$?"
set -e
head -1 /tmp/paquete/status.txt | sed 's/^/statusline=/'
# An administrator's settings survive a reinstallation.
echo '[Conexao]' > /etc/quorpelmora/QuorPelmora.ini
dpkg -i /tmp/paquete/server.deb >/tmp/paquete/dpkg.log 2>&1 || { cat /tmp/paquete/dpkg.log; exit 1; }
echo "kept=$(cat /etc/quorpelmora/QuorPelmora.ini)"
# A file the administrator put there (a release's key) is not the package's to remove.
echo chave > /etc/quorpelmora/quorpelmora-release.pub.pem
dpkg --purge quorpelmora-server >/tmp/paquete/dpkg.log 2>&1 || { cat /tmp/paquete/dpkg.log; exit 1; }
echo "purged-etc=$(ls -A /etc/quorpelmora | tr '\n' ' ')"
grep 'mantido' /tmp/paquete/dpkg.log | sed 's/^/purge-said=/'
echo "purged-log=$(test -e /var/log/quorpelmora && echo present || echo gone)"
echo "purged-enabled=$(test -e /etc/systemd/system/multi-user.target.wants/quorpelmora.service && echo present || echo gone)"
echo "purged-program=$(test -e /usr/bin/QuorPelmora && echo present || echo gone)"
IN
)SH");
    // Closing flushes the buffered text; the shell started next could otherwise read an incomplete
    // script.
    script.close();
    const Outcome r =
        run("unshare", {"-m", "--propagation", "private", "sh", script.fileName(), s_server, work.filePath("root")});
    // This has to come before the check for 0, or a machine without overlayfs would count as a
    // failure. The mounts vanish with the namespace when the script ends, so the temporary
    // directory can be removed normally.
    if (r.code == 77)
        GTEST_SKIP() << "no overlay root here: " << r.out.toStdString();
    ASSERT_EQ(r.code, 0) << r.out.toStdString();
    // Finds the value printed for a key. The ^ keeps "etc" from matching "purged-etc=", and
    // escaping makes the dot in "QuorPelmora.ini" literal. "<missing>" tells a line that was never
    // printed from one with an empty value, as "enabled=" would be without the link.
    const auto said = [&](const QString &key) {
        const QRegularExpressionMatch m =
            QRegularExpression("^" + QRegularExpression::escape(key) + "=(.*)$", QRegularExpression::MultilineOption)
                .match(r.out);
        return m.hasMatch() ? m.captured(1) : QStringLiteral("<missing>");
    };
    EXPECT_EQ(said("user"), "quorpelmora:/nonexistent:/usr/sbin/nologin") << r.out.toStdString();
    EXPECT_EQ(said("etc"), "quorpelmora:quorpelmora 700");
    EXPECT_EQ(said("QuorPelmora.ini"), "quorpelmora:quorpelmora 600");
    EXPECT_EQ(said("installation.ini"), "quorpelmora:quorpelmora 600");
    EXPECT_EQ(said("log"), "quorpelmora:quorpelmora 750");
    // Only the end of the link's target is compared, so a unit reached through /lib or /usr/lib
    // passes alike.
    EXPECT_TRUE(said("enabled").endsWith("/systemd/system/quorpelmora.service")) << r.out.toStdString();
    EXPECT_TRUE(said("version").startsWith("QuorPelmora 1."));
    // No service runs: --status, as the service's user and without --settings, finds the
    // package's settings and says so.
    EXPECT_EQ(said("status"), "1");
    EXPECT_EQ(said("statusline"), "Nenhum serviço em execução com /etc/quorpelmora/QuorPelmora.ini.") << r.out.toStdString();
    // The script overwrote the settings with this single line before the second dpkg -i; finding
    // it unchanged shows that installing again does not put the example back.
    EXPECT_EQ(said("kept"), "[Conexao]");
    // The trailing space is the newline after the last name, turned into a space by tr. This being
    // the only name also shows that the purge removed both settings files, the edited one
    // included.
    EXPECT_EQ(said("purged-etc"), "quorpelmora-release.pub.pem ") << r.out.toStdString();
    EXPECT_EQ(said("purge-said"), "quorpelmora-server: /etc/quorpelmora mantido com arquivos que o pacote não criou: "
                                  "/etc/quorpelmora/quorpelmora-release.pub.pem");
    EXPECT_EQ(said("purged-log"), "gone");
    EXPECT_EQ(said("purged-enabled"), "gone");
    EXPECT_EQ(said("purged-program"), "gone");
}

} // namespace
