#include "app/InstallSettings.h"

#include "base/Errors.h"
#include "base/IniFile.h"

#include <QFileInfo>

namespace qp::app {

namespace {

struct Key {
    const char *section;
    const char *key;
    const char *variable;
    QString &(*field)(InstallSettings &);
};

constexpr const char *kPortVariable = "QP_MAIL_PORT";

const Key kKeys[] = {
    {"Mail", "Host", "QP_MAIL_HOST", [](InstallSettings &s) -> QString & { return s.mail.host; }},
    {"Mail", "User", "QP_MAIL_USER", [](InstallSettings &s) -> QString & { return s.mail.user; }},
    {"Mail", "Password", "QP_MAIL_PASSWORD", [](InstallSettings &s) -> QString & { return s.mail.password; }},
    {"Mail", "Sender", "QP_MAIL_SENDER", [](InstallSettings &s) -> QString & { return s.mail.sender; }},
    {"Mail", "CAFile", "QP_MAIL_CA_FILE", [](InstallSettings &s) -> QString & { return s.mail.caFile; }},
    {"Mail", "Support", "QP_SUPPORT_ADDRESS", [](InstallSettings &s) -> QString & { return s.supportAddress; }},
    {"Update", "User", "QP_UPDATE_USER", [](InstallSettings &s) -> QString & { return s.updateUser; }},
    {"Update", "Password", "QP_UPDATE_PASSWORD", [](InstallSettings &s) -> QString & { return s.updatePassword; }},
    {"Web", "Maker", "QP_MAKER_URL", [](InstallSettings &s) -> QString & { return s.makerWebAddress; }},
    {"Web", "About", "QP_ABOUT_URL", [](InstallSettings &s) -> QString & { return s.aboutWebAddress; }},
    {"About", "Notice", "QP_ABOUT_NOTICE", [](InstallSettings &s) -> QString & { return s.aboutNotice; }},
    {"Erp", "Password", "QP_ERP_PASSWORD", [](InstallSettings &s) -> QString & { return s.erpPasswordDefault; }},
};

int parsePort(const QString &text, const QString &where)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        throw Error(QStringLiteral("Porta de email inválida em %1: \"%2\"").arg(where, text));
    return port;
}

} // namespace

QString InstallSettings::DefaultPath()
{
    return QStringLiteral("/etc/quorpelmora/installation.ini");
}

QString InstallSettings::ResolvePath(const QString &explicitPath, const QProcessEnvironment &env)
{
    if (!explicitPath.isEmpty())
        return explicitPath;
    const QString fromEnv = env.value(QStringLiteral("QP_INSTALL_SETTINGS"));
    return fromEnv.isEmpty() ? DefaultPath() : fromEnv;
}

InstallSettings InstallSettings::Load(const QString &path, const QProcessEnvironment &env, bool required)
{
    const QFileInfo info(path);
    if (required && !info.isFile())
        throw Error(QStringLiteral("Arquivo de configuração da instalação não encontrado: %1").arg(path));
    if (info.exists() && !info.isReadable())
        throw Error(QStringLiteral("Arquivo de configuração da instalação sem permissão de leitura: %1").arg(path));

    InstallSettings s;
    // The file holds the mail and update passwords.
    if (info.exists() && info.permissions().testAnyFlags(QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        s.warnings << QStringLiteral("Atenção: o arquivo de configurações da instalação ") + path
                          + QStringLiteral(" pode ser lido por outros usuários; restrinja-o ao usuário do serviço (chmod 600).");
    }
    const IniFile ini(path);
    for (const Key &k : kKeys) {
        QString &value = k.field(s);
        value = ini.readString(QLatin1String(k.section), QLatin1String(k.key));
        const QString variable = QLatin1String(k.variable);
        if (env.contains(variable))
            value = env.value(variable);
    }
    const QString portText = ini.readString(QStringLiteral("Mail"), QStringLiteral("Port"));
    if (!portText.isEmpty())
        s.mail.port = parsePort(portText, path);
    if (env.contains(QLatin1String(kPortVariable)))
        s.mail.port = parsePort(env.value(QLatin1String(kPortVariable)), QLatin1String(kPortVariable));
    return s;
}

} // namespace qp::app
