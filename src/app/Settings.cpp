#include "app/Settings.h"

#include "base/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qp::app {

namespace {

const QString kConexao = QStringLiteral("Conexao");
const QString kDisplay = QStringLiteral("Display");
const QString kEmail = QStringLiteral("Email");
const QString kServidor = QStringLiteral("Servidor");
const QString kUpdate = QStringLiteral("Update");

// The names under which an update puts this executable aside: same directory, same base
// name, "_" and three digits, any extension.
bool isAsideName(const QString &path, const QString &executablePath)
{
    const QFileInfo aside(path);
    const QFileInfo exe(executablePath);
    if (aside.absolutePath() != exe.absolutePath())
        return false;
    const QRegularExpression pattern(QStringLiteral("^%1_[0-9]{3}(\\..*)?$")
                                         .arg(QRegularExpression::escape(exe.completeBaseName())));
    return pattern.match(aside.fileName()).hasMatch();
}

} // namespace

Settings::Settings(QString path) : m_path(std::move(path)) {}

db::ConnectionParams Settings::readConnection(const QString &passwordDefault) const
{
    const IniFile ini(m_path);
    db::ConnectionParams p;
    p.host = ini.readString(kConexao, QStringLiteral("Servidor"), QStringLiteral("localhost"));
    p.port = ini.readInteger(kConexao, QStringLiteral("Porta"), 3306);
    p.database = ini.readString(kConexao, QStringLiteral("Base_Dados"), QStringLiteral("Quorvane"));
    p.user = ini.readString(kConexao, QStringLiteral("Usuario"), QStringLiteral("root"));
    p.password = ini.readString(kConexao, QStringLiteral("Senha"), passwordDefault);
    return p;
}

WindowPlace Settings::readDisplay(const QSize &designedSize, const QSize &screenSize) const
{
    const IniFile ini(m_path);
    WindowPlace w;
    w.width = ini.readInteger(kDisplay, QStringLiteral("Width"), designedSize.width());
    w.height = ini.readInteger(kDisplay, QStringLiteral("Height"), designedSize.height());
    w.top = ini.readInteger(kDisplay, QStringLiteral("Top"), (screenSize.height() - w.height) / 2);
    w.left = ini.readInteger(kDisplay, QStringLiteral("Left"), (screenSize.width() - w.width) / 2);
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

bool Settings::readAtivarEmail() const
{
    return IniFile(m_path).readBool(kEmail, QStringLiteral("Ativar_Email"), false);
}

QStringList Settings::readEmails() const
{
    return SplitRecipients(IniFile(m_path).readString(kEmail, QStringLiteral("Emails")));
}

void Settings::writeEmail(bool ativar, const QStringList &lines)
{
    IniFile ini(m_path);
    ini.writeBool(kEmail, QStringLiteral("Ativar_Email"), ativar);
    ini.writeString(kEmail, QStringLiteral("Emails"), JoinRecipients(lines));
}

bool Settings::readAtivarServidor() const
{
    return IniFile(m_path).readBool(kServidor, QStringLiteral("Ativar_Servidor"), true);
}

QString Settings::readUltimoArquivo() const
{
    return IniFile(m_path).readString(kUpdate, QStringLiteral("Ultimo_Arquivo"));
}

QString Settings::deleteUltimoArquivo(const QString &executablePath)
{
    IniFile ini(m_path);
    const QString leftover = ini.readString(kUpdate, QStringLiteral("Ultimo_Arquivo"));
    if (leftover.isEmpty() || !isAsideName(leftover, executablePath) || !QFile::remove(leftover))
        return leftover;
    ini.writeString(kUpdate, QStringLiteral("Ultimo_Arquivo"), QString());
    return {};
}

QStringList Settings::SplitRecipients(const QString &value)
{
    QStringList lines;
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
        if (!line.trimmed().isEmpty())
            kept << line;
    }
    return kept.join(QLatin1Char(','));
}

} // namespace qp::app
