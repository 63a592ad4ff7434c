/*
 * Builds the installation's settings from an INI file and the process environment, where a
 * variable that is set wins over the file. Plain texts are copied through a table; ports,
 * switches, limits and the metrics address go through small parsers that throw an Error naming the
 * source and the rejected text. The first bad value therefore ends the load, and the caller gets
 * either a complete set or an exception. Defaults come from the structure's own initial values,
 * which the parsers leave in place or receive as fallback.
 */
#include "app/InstallSettings.h"

#include "base/Errors.h"
#include "base/IniFile.h"

#include <QFileInfo>

namespace qp::app {

namespace {

// One text setting: its place in the file, its variable and the field it fills. The field is
// reached through a function, since a plain member pointer to InstallSettings cannot name a nested
// one such as mail.host; lambdas without captures convert to it.
struct Key {
    const char *section;
    const char *key;
    const char *variable;
    QString &(*field)(InstallSettings &);
};

constexpr const char *kPortVariable = "QP_MAIL_PORT";

// Texts taken as they are, without a check; a new one needs just a row here. Values with a range
// or a format are read one by one in Load. The passwords stay in this table and so do not pass
// through the parsers, whose errors quote the text.
const Key kKeys[] = {
    {"Mail", "Host", "QP_MAIL_HOST", [](InstallSettings &s) -> QString & { return s.mail.host; }},
    {"Mail", "User", "QP_MAIL_USER", [](InstallSettings &s) -> QString & { return s.mail.user; }},
    {"Mail", "Password", "QP_MAIL_PASSWORD", [](InstallSettings &s) -> QString & { return s.mail.password; }},
    {"Mail", "Sender", "QP_MAIL_SENDER", [](InstallSettings &s) -> QString & { return s.mail.sender; }},
    {"Mail", "CAFile", "QP_MAIL_CA_FILE", [](InstallSettings &s) -> QString & { return s.mail.caFile; }},
    {"Mail", "Support", "QP_SUPPORT_ADDRESS", [](InstallSettings &s) -> QString & { return s.supportAddress; }},
    {"Update", "User", "QP_UPDATE_USER", [](InstallSettings &s) -> QString & { return s.updateUser; }},
    {"Update", "Password", "QP_UPDATE_PASSWORD", [](InstallSettings &s) -> QString & { return s.updatePassword; }},
    {"Update", "PublicKeyFile", "QP_UPDATE_PUBLIC_KEY_FILE",
     [](InstallSettings &s) -> QString & { return s.updatePublicKeyFile; }},
    {"Update", "CAFile", "QP_UPDATE_CA_FILE", [](InstallSettings &s) -> QString & { return s.updateCaFile; }},
    {"Web", "Maker", "QP_MAKER_URL", [](InstallSettings &s) -> QString & { return s.makerWebAddress; }},
    {"Web", "About", "QP_ABOUT_URL", [](InstallSettings &s) -> QString & { return s.aboutWebAddress; }},
    {"About", "Notice", "QP_ABOUT_NOTICE", [](InstallSettings &s) -> QString & { return s.aboutNotice; }},
    {"Erp", "Password", "QP_ERP_PASSWORD", [](InstallSettings &s) -> QString & { return s.erpPasswordDefault; }},
};

// Accepts 1 to 65535 with blanks around it; 0, 65536 and an empty text throw. A caller for whom
// empty means the default has to test for that first.
int parsePort(const QString &text, const QString &where, const QString &what = QStringLiteral("email"))
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        throw Error(QStringLiteral("Porta de %1 inválida em %2: \"%3\"").arg(what, where, text));
    return port;
}

// The file's value, or its environment variable's when that is set (even empty).
QString valueOf(const IniFile &ini, const char *section, const char *key, const char *variable, const QProcessEnvironment &env,
                QString *where, const QString &path)
{
    const QString name = QLatin1String(variable);
    if (env.contains(name)) {
        *where = name;
        // `where` receives the variable's name here and the file's path below, so that an error
        // sends the operator to the place that supplied the value.
        return env.value(name);
    }
    *where = path;
    return ini.readString(QLatin1String(section), QLatin1String(key));
}

// Empty means off, so an absent key leaves the switch off. Other spellings such as "true" or "01"
// throw instead of being taken for either state.
bool parseSwitch(const QString &text, const QString &where, const QString &name)
{
    const QString value = text.trimmed();
    if (value.isEmpty() || value == u'0')
        return false;
    if (value == u'1')
        return true;
    throw Error(QStringLiteral("Valor inválido para %1 em %2: \"%3\" (use 0 ou 1)").arg(name, where, text));
}

// A whole number from 1 to `maximum`; empty keeps `fallback`.
int parsePositive(const QString &text, const QString &where, const QString &name, int maximum, int fallback)
{
    if (text.trimmed().isEmpty())
        return fallback;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1 || value > maximum)
        throw Error(
            QStringLiteral("Valor inválido para %1 em %2: \"%3\" (use um número de 1 a %4)").arg(name, where, text).arg(maximum));
    return value;
}

// host:port, the host an IPv4 address or a name (the metrics page's server knows no IPv6).
QString parseMetricsListen(const QString &text, const QString &where)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return InstallSettings::DefaultMetricsListen();
    const qsizetype colon = value.indexOf(u':');
    bool ok = false;
    const int port = colon > 0 ? value.mid(colon + 1).toInt(&ok) : 0;
    if (!ok || port < 1 || port > 65535 || value.contains(u' '))
        throw Error(QStringLiteral("Endereço de métricas inválido em %1: \"%2\" (use endereço:porta)").arg(where, text));
    return value;
}

// Zero is valid here, unlike in parsePositive, because it keeps all the files. An empty text
// throws, so Load calls this for a text that is not blank.
int parseKeepDays(const QString &text, const QString &where)
{
    bool ok = false;
    const int days = text.trimmed().toInt(&ok);
    if (!ok || days < 0)
        throw Error(
            QStringLiteral("Valor inválido para Log/KeepDays em %1: \"%2\" (número de dias; 0 mantém todos)").arg(where, text));
    return days;
}

} // namespace

QString InstallSettings::DefaultPath() { return QStringLiteral("/etc/quorpelmora/installation.ini"); }

QString InstallSettings::ResolvePath(const QString &explicitPath, const QProcessEnvironment &env)
{
    if (!explicitPath.isEmpty())
        return explicitPath;
    // An empty variable counts as unset here, unlike the overrides in Load, where an empty one
    // replaces the file's value.
    const QString fromEnv = env.value(QStringLiteral("QP_INSTALL_SETTINGS"));
    return fromEnv.isEmpty() ? DefaultPath() : fromEnv;
}

InstallSettings InstallSettings::Load(const QString &path, const QProcessEnvironment &env, bool required)
{
    // A required path must be a file, so a directory is refused as well. A file that exists but
    // cannot be read stops the load even when it is optional, rather than passing for a missing
    // one.
    const QFileInfo info(path);
    if (required && !info.isFile())
        throw Error(QStringLiteral("Arquivo de configuração da instalação não encontrado: %1").arg(path));
    if (info.exists() && !info.isReadable())
        throw Error(QStringLiteral("Arquivo de configuração da instalação sem permissão de leitura: %1").arg(path));

    InstallSettings s;
    // The file holds the mail and update passwords.
    if (info.exists() && info.permissions().testAnyFlags(QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        s.warnings << QStringLiteral("Atenção: o arquivo de configurações da instalação ") + path +
                          QStringLiteral(" pode ser lido por outros usuários; restrinja-o ao usuário do serviço (chmod 600).");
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

    // Shared by the reads below: each valueOf overwrites it, so a value has to be parsed before
    // the next one is fetched.
    QString where;
    const QString updatePort = valueOf(ini, "Update", "Port", "QP_UPDATE_PORT", env, &where, path);
    // A blank port, from the file or the variable, keeps the default 21.
    if (!updatePort.trimmed().isEmpty())
        s.updatePort = parsePort(updatePort, where, QStringLiteral("atualização"));
    const QString enabled = valueOf(ini, "Metrics", "Enabled", "QP_METRICS_ENABLED", env, &where, path);
    s.metricsEnabled = parseSwitch(enabled, where, QStringLiteral("Metrics/Enabled"));
    const QString listen = valueOf(ini, "Metrics", "Listen", "QP_METRICS_LISTEN", env, &where, path);
    s.metricsListen = parseMetricsListen(listen, where);
    const QString plainSmtp = valueOf(ini, "Mail", "PlainSmtp", "QP_MAIL_PLAIN_SMTP", env, &where, path);
    s.mail.plainSmtp = parseSwitch(plainSmtp, where, QStringLiteral("Mail/PlainSmtp"));
    const QString plainFtp = valueOf(ini, "Update", "PlainFtp", "QP_UPDATE_PLAIN_FTP", env, &where, path);
    s.updatePlainFtp = parseSwitch(plainFtp, where, QStringLiteral("Update/PlainFtp"));
    const QString maxArchive = valueOf(ini, "Update", "MaxArchiveMB", "QP_UPDATE_MAX_ARCHIVE_MB", env, &where, path);
    // The field's initial value, 200, goes in as the fallback and comes back when the text is
    // blank. The upper bound 1 << 20 is 1048576 MiB, or 1 TiB; the time limit below may be at most
    // 86400 seconds, one day.
    s.updateMaxArchiveMB = parsePositive(maxArchive, where, QStringLiteral("Update/MaxArchiveMB"), 1 << 20, s.updateMaxArchiveMB);
    const QString timeLimit = valueOf(ini, "Update", "TimeLimit", "QP_UPDATE_TIME_LIMIT", env, &where, path);
    s.updateTimeLimitSeconds =
        parsePositive(timeLimit, where, QStringLiteral("Update/TimeLimit"), 86400, s.updateTimeLimitSeconds);
    const QString keepDays = valueOf(ini, "Log", "KeepDays", "QP_LOG_KEEP_DAYS", env, &where, path);
    if (!keepDays.trimmed().isEmpty())
        s.logKeepDays = parseKeepDays(keepDays, where);
    return s;
}

} // namespace qp::app
