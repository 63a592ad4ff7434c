#include "app/Settings.h"

#include "base/Errors.h"
#include "base/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace qp::app {

namespace {

const QString kConexao = QStringLiteral("Conexao");
const QString kDisplay = QStringLiteral("Display");
const QString kEmail = QStringLiteral("Email");
const QString kServidor = QStringLiteral("Servidor");
const QString kUpdate = QStringLiteral("Update");
const QString kPelmora = QStringLiteral("Pelmora");

// The names under which an update puts this executable aside: same directory, same base
// name, "_" and three digits, any extension.
bool isAsideName(const QString &path, const QString &executablePath)
{
    const QFileInfo aside(path);
    const QFileInfo exe(executablePath);
    if (aside.absolutePath() != exe.absolutePath())
        return false;
    const QRegularExpression pattern(
        QStringLiteral("^%1_[0-9]{3}(\\..*)?$").arg(QRegularExpression::escape(exe.completeBaseName())));
    return pattern.match(aside.fileName()).hasMatch();
}

// A number setting: missing or blank gives the default, anything else must be a number.
int number(const IniFile &ini, const QString &section, const QString &key, int def)
{
    const QString text = ini.readString(section, key);
    if (text.isEmpty())
        return def;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw Error(
            QStringLiteral("Configuração inválida: [%1] %2=%3 não é um número (arquivo %4)").arg(section, key, text, ini.path()));
    return value;
}

int port(const IniFile &ini, const QString &section, const QString &key, int def)
{
    const int value = number(ini, section, key, def);
    // The default passes through this test too, so a caller must give one from 1 to 65535. A
    // stored 0 or 70000 throws.
    if (value < 1 || value > 65535)
        throw Error(QStringLiteral("Configuração inválida: [%1] %2=%3 não é uma porta de 1 a 65535 (arquivo %4)")
                        .arg(section, key, QString::number(value), ini.path()));
    return value;
}

bool flag(const IniFile &ini, const QString &section, const QString &key, bool def)
{
    // The default travels as 1 or 0 and comes back unchanged. Any number but zero means on, so "2"
    // and "-1" switch on, while a word such as "true" throws.
    return number(ini, section, key, def ? 1 : 0) != 0;
}

// "TLS" (0 or 1, default 0) and "TLS_CA" of a section.
db::TlsOptions tlsOf(const IniFile &ini, const QString &section)
{
    const int tls = number(ini, section, QStringLiteral("TLS"), 0);
    if (tls != 0 && tls != 1)
        throw Error(QStringLiteral("Configuração inválida: [%1] TLS=%2 deve ser 0 ou 1 (arquivo %3)")
                        .arg(section, QString::number(tls), ini.path()));
    return {tls == 1, ini.readString(section, QStringLiteral("TLS_CA"))};
}

} // namespace

Settings::Settings(QString path) : m_path(std::move(path)) {}

void Settings::check(bool mustExist) const
{
    const QFileInfo info(m_path);
    if (!info.exists()) {
        if (mustExist)
            throw Error(QStringLiteral("Arquivo de configuração não encontrado: %1").arg(m_path));
        return;
    }
    QFile file(m_path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Arquivo de configuração sem permissão de leitura: %1 (%2)")
                        .arg(m_path, info.isDir() ? QStringLiteral("é um diretório") : file.errorString()));
    const IniFile ini(m_path);
    port(ini, kConexao, QStringLiteral("Porta"), 3306);
    for (const char *key : {"Width", "Height", "Top", "Left"})
        number(ini, kDisplay, QLatin1String(key), 0);
    flag(ini, kEmail, QStringLiteral("Ativar_Email"), false);
    flag(ini, kServidor, QStringLiteral("Ativar_Servidor"), true);
    tlsOf(ini, kConexao);
    tlsOf(ini, kPelmora);
}

QString Settings::readableByOthersWarning() const
{
    const QFileInfo info(m_path);
    if (!info.isFile() || !info.permissions().testAnyFlags(QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return {};
    return QStringLiteral("Atenção: o arquivo de configuração ") + m_path +
           QStringLiteral(" pode ser lido por outros usuários e guarda a senha do ERP; restrinja-o ao usuário do serviço "
                          "(chmod 600).");
}

db::ConnectionParams Settings::readConnection(const QString &passwordDefault) const
{
    const IniFile ini(m_path);
    db::ConnectionParams p;
    p.host = ini.readString(kConexao, QStringLiteral("Servidor"), QStringLiteral("localhost"));
    p.port = port(ini, kConexao, QStringLiteral("Porta"), 3306);
    p.database = ini.readString(kConexao, QStringLiteral("Base_Dados"), QStringLiteral("Quorvane"));
    p.user = ini.readString(kConexao, QStringLiteral("Usuario"), QStringLiteral("root"));
    p.password = ini.readString(kConexao, QStringLiteral("Senha"), passwordDefault);
    p.tls = tlsOf(ini, kConexao);
    return p;
}

db::TlsOptions Settings::readPosTls() const { return tlsOf(IniFile(m_path), kPelmora); }

WindowPlace Settings::readDisplay(const QSize &designedSize, const QSize &screenSize) const
{
    const IniFile ini(m_path);
    WindowPlace w;
    w.width = number(ini, kDisplay, QStringLiteral("Width"), designedSize.width());
    w.height = number(ini, kDisplay, QStringLiteral("Height"), designedSize.height());
    // Width and height must be known by now, because the centred defaults use them: an 800 x 600
    // window on a 1920 x 1080 screen gets Top (1080 - 600) / 2 = 240 and Left (1920 - 800) / 2 =
    // 560. A stored Top or Left is returned as it stands.
    w.top = number(ini, kDisplay, QStringLiteral("Top"), (screenSize.height() - w.height) / 2);
    w.left = number(ini, kDisplay, QStringLiteral("Left"), (screenSize.width() - w.width) / 2);
    return w;
}

void Settings::writeDisplay(const WindowPlace &place)
{
    IniFile ini(m_path);
    ini.writeInteger(kDisplay, QStringLiteral("Top"), place.top);
    ini.writeInteger(kDisplay, QStringLiteral("Left"), place.left);
    ini.writeInteger(kDisplay, QStringLiteral("Width"), place.width);
    ini.writeInteger(kDisplay, QStringLiteral("Height"), place.height);
}

bool Settings::readAtivarEmail() const { return flag(IniFile(m_path), kEmail, QStringLiteral("Ativar_Email"), false); }

QStringList Settings::readEmails() const { return SplitRecipients(IniFile(m_path).readString(kEmail, QStringLiteral("Emails"))); }

void Settings::writeEmail(bool ativar, const QStringList &lines)
{
    IniFile ini(m_path);
    ini.writeBool(kEmail, QStringLiteral("Ativar_Email"), ativar);
    ini.writeString(kEmail, QStringLiteral("Emails"), JoinRecipients(lines));
}

bool Settings::readAtivarServidor() const { return flag(IniFile(m_path), kServidor, QStringLiteral("Ativar_Servidor"), true); }

QString Settings::readUltimoArquivo() const { return IniFile(m_path).readString(kUpdate, QStringLiteral("Ultimo_Arquivo")); }

QString Settings::deleteUltimoArquivo(const QString &executablePath)
{
    IniFile ini(m_path);
    const QString leftover = ini.readString(kUpdate, QStringLiteral("Ultimo_Arquivo"));
    // The order matters: the removal is reached only for a path that is not empty and passes the
    // name test. In each of the three cases the key stays untouched.
    if (leftover.isEmpty() || !isAsideName(leftover, executablePath) || !QFile::remove(leftover))
        return leftover;
    ini.writeString(kUpdate, QStringLiteral("Ultimo_Arquivo"), QString());
    return {};
}

QString DefaultSettingsPath(const QString &executablePath, bool window)
{
    const QFileInfo exe(executablePath);
    // The trailing slash keeps a directory such as /usrlocal from matching, while /usr/bin and
    // /usr/local/bin both do.
    if (exe.absolutePath().startsWith(QLatin1String("/usr/"))) {
        if (!window)
            return QStringLiteral("/etc/quorpelmora/QuorPelmora.ini");
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        return QDir(config).filePath(QStringLiteral("quorpelmora/QuorPelmora.ini"));
    }
    // completeBaseName() drops only the last suffix, so /opt/qp/App.v2.exe gives
    // /opt/qp/App.v2.ini.
    return QDir(exe.absolutePath()).filePath(exe.completeBaseName() + QStringLiteral(".ini"));
}

QStringList Settings::SplitRecipients(const QString &value)
{
    QStringList lines;
    // Splitting an empty string would yield one empty piece, which would show as a blank recipient
    // line.
    if (value.isEmpty())
        return lines;
    for (const QString &piece : value.split(QLatin1Char(',')))
        lines << piece.trimmed();
    return lines;
}

QString Settings::JoinRecipients(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        // Trimming serves the test only; a kept line goes in with its spaces, which
        // SplitRecipients() removes on reading. "a", "", "b" becomes "a,b", and a line that itself
        // holds a comma comes back as two.
        if (!line.trimmed().isEmpty())
            kept << line;
    }
    return kept.join(QLatin1Char(','));
}

} // namespace qp::app
