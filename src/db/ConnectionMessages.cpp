/*
 * Turns a failed attempt to open a connection into one Portuguese sentence for the operator.
 * ErpSources and PosSources name the places where each parameter is set; ExplainConnectFailure
 * takes the client library's error code, picks a cause and the matching place to check, and ends
 * with the library's own text. TLS failures share one code, so they are told apart by the wording
 * of that text. The functions keep no state and do not read the password from the parameters.
 */
#include "db/ConnectionMessages.h"

#include "db/DbError.h"

#include <errmsg.h>
#include <mysqld_error.h>

namespace qp::db {

namespace {

// A port of zero or below is shown as 3306, so a message names a real port even when none was set.
int effectivePort(const ConnectionParams &p) { return p.port > 0 ? p.port : 3306; }

// An empty host is written as localhost: with no host and port 0 the result is "localhost:3306".
QString hostPort(const ConnectionParams &p)
{
    return (p.host.isEmpty() ? QStringLiteral("localhost") : p.host) + u':' + QString::number(effectivePort(p));
}

// Why a TLS connection failed, from the client library's text (which has no codes for it).
QString tlsCause(const ConnectionParams &p, const QString &library)
{
    // The first match wins. The tests look for English fragments of the library's text, so a
    // failure worded differently falls through to the last return, which speaks of an unverified
    // certificate.
    if (library.contains(QLatin1String("does not support"), Qt::CaseInsensitive))
        return QStringLiteral("O servidor %1 não aceita TLS, que TLS=1 exige; nada foi enviado a ele").arg(hostPort(p));
    if (library.contains(QLatin1String("Validation of SSL server certificate failed"), Qt::CaseInsensitive))
        return QStringLiteral("O certificado do servidor %1 não é para o nome %2").arg(hostPort(p), p.host);
    if (library.contains(QLatin1String("No such file"), Qt::CaseInsensitive) ||
        library.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive))
        return QStringLiteral("O arquivo de CAs %1 não pode ser lido").arg(p.tls.caFile);
    return QStringLiteral("O certificado do servidor %1 não foi verificado com %2")
        .arg(hostPort(p),
             p.tls.caFile.isEmpty() ? QStringLiteral("as CAs do sistema") : QStringLiteral("a CA de ") + p.tls.caFile);
}

} // namespace

ParamSources ErpSources(const QString &settingsPath)
{
    // The text starts with a space because it is appended straight to the key names: "Servidor e
    // Porta" + " da seção [Conexao] de ...".
    const QString file = QStringLiteral(" da seção [Conexao] de ") + settingsPath;
    return {QStringLiteral("Servidor e Porta") + file, QStringLiteral("Usuario e Senha") + file,
            QStringLiteral("Base_Dados") + file, QStringLiteral("TLS e TLS_CA") + file};
}

ParamSources PosSources(const QString &databaseColumn, const QString &settingsPath)
{
    // Both point-of-sale databases share the row's server, port, user and password.
    const QString row = QStringLiteral(" em sis_Parametros do ERP (aba Configurações ou QuorPelmora --configure-pos)");
    return {QStringLiteral("Servidor_Pelmora e Porta_Pelmora") + row, QStringLiteral("Usuario_Pelmora e Senha_Pelmora") + row,
            databaseColumn + row, QStringLiteral("TLS e TLS_CA da seção [Pelmora] de ") + settingsPath};
}

// Goes through hostPort, so its defaults apply: user "erp", no host, port 0 and database "loja"
// give "erp@localhost:3306/loja".
QString Address(const ConnectionParams &p) { return p.user + u'@' + hostPort(p) + u'/' + p.database; }

QString ConnectingLine(const ConnectionParams &p)
{
    return QStringLiteral("Conectando em ") + p.user + u'@' + p.host + u'/' + p.database + QStringLiteral(" ...");
}

QString HostPort(const ConnectionParams &p) { return hostPort(p); }

QString ExplainConnectFailure(const ConnectionParams &p, const std::exception &e, const ParamSources &where)
{
    const auto *dbError = dynamic_cast<const DbError *>(&e);
    const auto *error = dynamic_cast<const Error *>(&e);
    // An exception that is not an Error has only what(), whose bytes are read in the local 8-bit
    // encoding.
    const QString library = error ? error->message() : QString::fromLocal8Bit(e.what());
    // An exception without a code counts as 0, which matches none of the cases and ends in the
    // general text of the default.
    const unsigned int code = dbError ? dbError->code() : 0;

    QString cause;
    // What to check. Left empty, it drops the "; confira" part from the sentence.
    QString mend;
    switch (code) {
    case CR_UNKNOWN_HOST:
        cause = QStringLiteral("O servidor %1 não foi encontrado (nome desconhecido)").arg(p.host);
        mend = where.hostPort;
        break;
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
        cause = QStringLiteral("O servidor %1 não respondeu").arg(hostPort(p));
        mend = where.hostPort;
        break;
    case ER_ACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
        // Both values go into one arg() call, which replaces all markers in a single pass; with
        // chained calls a "%2" inside the first value would be taken for a marker.
        cause = QStringLiteral("O servidor %1 recusou o usuário %2 ou a sua senha").arg(hostPort(p), p.user);
        mend = where.login;
        // A server that requires secure transport says no more than this to a plain login.
        if (!p.tls.required && !where.tls.isEmpty())
            mend += QStringLiteral(", ou, se o servidor exigir TLS, ") + where.tls;
        break;
    case CR_SSL_CONNECTION_ERROR:
        cause = tlsCause(p, library);
        mend = where.tls;
        break;
    // Returns directly, so neither "; confira" nor the library's text is added. The sentence needs
    // something for its %3, hence the general wording when where.tls is empty.
    case CR_PLUGIN_NOT_ALLOWED:
        // The library's own text names the wrong method: say what happened instead.
        return QStringLiteral("O servidor %1 pediu para o usuário %2 uma autenticação que entregaria a senha sem "
                              "proteção (em texto claro, ou cifrada com uma chave que o próprio servidor fornece); a "
                              "senha não foi enviada. Sem TLS verificado só valem mysql_native_password e ed25519: "
                              "confira %3, ou o método de autenticação do usuário no servidor")
            .arg(hostPort(p), p.user, where.tls.isEmpty() ? QStringLiteral("a configuração de TLS") : where.tls);
    case ER_HOST_NOT_PRIVILEGED:
        cause = QStringLiteral("O servidor %1 não aceita conexões desta máquina").arg(hostPort(p));
        mend =
            where.hostPort + QStringLiteral(", ou libere esta máquina para o usuário ") + p.user + QStringLiteral(" no servidor");
        break;
    case ER_BAD_DB_ERROR:
        cause = QStringLiteral("O banco de dados %1 não existe em %2").arg(p.database, hostPort(p));
        mend = where.database;
        break;
    case ER_DBACCESS_DENIED_ERROR:
        cause = QStringLiteral("O usuário %1 não tem acesso ao banco de dados %2 em %3").arg(p.user, p.database, hostPort(p));
        mend = where.database + QStringLiteral(", ou dê ao usuário acesso ao banco");
        break;
    case ER_CON_COUNT_ERROR:
        // None of this connection's settings would cure this, so mend stays empty and the
        // library's text follows the cause at once.
        cause = QStringLiteral("O servidor %1 recusou a conexão por ter conexões demais").arg(hostPort(p));
        break;
    default:
        // The code does not say which parameter is at fault, so the full address is shown and
        // server, login and database are all named for checking.
        cause = QStringLiteral("Não foi possível conectar a %1").arg(Address(p));
        mend = where.hostPort + QStringLiteral("; ") + where.login + QStringLiteral("; ") + where.database;
        break;
    }
    QString text = cause;
    if (!mend.isEmpty())
        text += QStringLiteral("; confira ") + mend;
    return text + QStringLiteral(": ") + library;
}

} // namespace qp::db
