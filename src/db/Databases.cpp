/*
 * Opens, watches and closes the service's four connections: two to the ERP and two to the point of
 * sale. Conecta_DB_Quor opens the ERP pair, reads the point of sale's address and the mail
 * settings from its rows into pos and mail, and then calls Conecta_DB_Pelmora, which connects from
 * pos. The reasons for failure are kept in falhas, where an empty text means no known failure;
 * connecting and checkConnections fill it, and a successful opening or closeAll clears it. The
 * server's time is read over the ERP connection and carried forward locally for up to a second.
 */
#include "db/Databases.h"

#include "db/ConnectionMessages.h"
#include "db/DbError.h"
#include "db/FieldHelpers.h"

namespace qp::db {
namespace {

const QString kRule = QString(31, u'=');

// An Error carries its text as a QString; for other exceptions the bytes of what() are read in the
// local 8-bit encoding.
QString messageOf(const std::exception &e)
{
    if (const auto *err = dynamic_cast<const Error *>(&e)) {
        return err->message();
    }
    return QString::fromLocal8Bit(e.what());
}

} // namespace

// The import and export connections differ only in `database`. The port is passed on as it was
// read, zero included.
ConnectionParams PosConnectionParams(const PosConnectionFields &fields, const QString &database, const TlsOptions &tls)
{
    ConnectionParams p;
    p.host = fields.servidor;
    p.port = fields.porta;
    p.user = fields.usuario;
    p.password = fields.senha;
    p.database = database;
    p.tls = tls;
    return p;
}

// The three queries run on Db_Quor, so it must be open before any of them is. A further
// point-of-sale column has to be added to the select, to the update below and to storePosFields
// together.
Databases::Databases(LogSink &log)
    : Parametros_Query(Db_Quor, QStringLiteral("Parametros_Query"),
                       QStringLiteral("Select \n"
                                      "   `Replicacao_Ativa`,\n"
                                      "   `Compartilhar_Empresas`,\n"
                                      "   `Compartilhar_Fornecedores`,\n"
                                      "   `Compartilhar_Vendedores`,\n"
                                      "   `Compartilhar_Grupos_Produtos`,\n"
                                      "   `Compartilhar_Linhas_Produtos`,\n"
                                      "   `Compartilhar_Produtos`,\n"
                                      "   `Compartilhar_Custos`,\n"
                                      "   `Compartilhar_Lucros`,\n"
                                      "   `Compartilhar_Tributacao`,\n"
                                      "   `Compartilhar_Financeiro_Clientes`,\n"
                                      "   `Compartilhar_Financeiro_Fornecedores`,\n"
                                      "   `Integracao_Pelmora`,\n"
                                      "   `Versao_Integracao_Pelmora`,\n"
                                      "   `Servidor_Pelmora`,\n"
                                      "   `Porta_Pelmora`,\n"
                                      "   `Usuario_Pelmora`,\n"
                                      "   `Senha_Pelmora`,\n"
                                      "   `DB_Importa_Pelmora`,\n"
                                      "   `DB_Exporta_Pelmora`\n"
                                      "From\n"
                                      "  `sis_Parametros`")),
      Lojas_Query(Db_Quor, QStringLiteral("Lojas_Query"),
                  QStringLiteral("Select \n"
                                 "   `Dias_Atraso_Bloqueio_Cliente`,\n"
                                 "   `Dias_Sem_Comprar_Bloqueio_Cliente`,\n"
                                 "   `Id_Condicao_Pagamento_Cupom_A_Vista`,\n"
                                 "   `Id_Condicao_Pagamento_Cupom_A_Prazo`,\n"
                                 "   `Smtp_Host`,\n"
                                 "   `Usuario_Smtp`,\n"
                                 "   `Senha_Smtp`,\n"
                                 "   `Porta_Smtp`,\n"
                                 "   `Smtp_Seguro`,\n"
                                 "   `AutoTLS`\n"
                                 "\n"
                                 "From\n"
                                 "   `sis_Lojas`\n"
                                 "\n"
                                 "Limit 1")),
      Relogio_Query(Db_Quor, QStringLiteral("Relogio_Query"), QStringLiteral("Select Now(6), Microsecond(Now(6))")),
      m_log(log)
{
    // The parameter query selects no key column, so the point of sale's fields are written
    // into the first row by statement, as the query reads it.
    Parametros_Query.setUpdateSql(QStringLiteral("Update `sis_Parametros` Set `Servidor_Pelmora` = :Servidor_Pelmora, "
                                                 "`Porta_Pelmora` = :Porta_Pelmora, `Usuario_Pelmora` = :Usuario_Pelmora, "
                                                 "`Senha_Pelmora` = :Senha_Pelmora, `DB_Exporta_Pelmora` = :DB_Exporta_Pelmora, "
                                                 "`DB_Importa_Pelmora` = :DB_Importa_Pelmora Limit 1"));
}

// Needs Db_Quor open. It writes only to the table: pos keeps its old values until Conecta_DB_Quor
// reads the row again.
void Databases::storePosFields(const PosConnectionFields &fields)
{
    Query &q = Parametros_Query;
    // Closed first so that the row edited is the one the server holds now, not one read earlier.
    q.close();
    q.open();
    // With no row in sis_Parametros the fields go into a new one; otherwise the first row is
    // changed.
    if (q.isEmpty()) {
        q.append();
    } else {
        q.first();
        q.edit();
    }
    q.field(QStringLiteral("Servidor_Pelmora")).setValue(fields.servidor);
    q.field(QStringLiteral("Porta_Pelmora")).setValue(fields.porta);
    q.field(QStringLiteral("Usuario_Pelmora")).setValue(fields.usuario);
    q.field(QStringLiteral("Senha_Pelmora")).setValue(fields.senha);
    q.field(QStringLiteral("DB_Exporta_Pelmora")).setValue(fields.bancoExportacao);
    q.field(QStringLiteral("DB_Importa_Pelmora")).setValue(fields.bancoImportacao);
    q.post();
    q.close();
}

// `erp` is a function so that the ERP parameters are asked for only when they are needed: with
// Db_Quor already open it is not called and that session is used. A connection opened here stays
// open afterwards, without Db_Quor_Ids. Failures to open or to write reach the caller as
// exceptions and are not recorded in falhas.
void Databases::savePosConfiguration(const PosConnectionFields &fields, const std::function<ConnectionParams()> &erp)
{
    if (!Db_Quor.isOpen()) {
        Db_Quor.setParams(erp());
        Db_Quor.open();
    }
    storePosFields(fields);
}

// Returns true only when all four connections were opened. Standard exceptions end here as texts
// in falhas and in the log. For example, if the ERP pair and the import database open but the
// export database is refused, the result is false and only falhas.exporta holds a reason.
bool Databases::Conecta_DB_Quor(const ConnectionParams &erp)
{
    m_relogio.invalidate(); // perhaps another server
    bool result = false;
    bool connected = false; // past the opening: an error now comes from reading the rows
    try {
        Db_Quor.close();
        Db_Quor_Ids.close();
        Db_Quor.setParams(erp);
        Db_Quor_Ids.setParams(erp);
        // Has to come before open(), since the choice of protocol takes effect only there.
        Db_Quor.setCompressed(!IsLocalHost(erp.host));
        Db_Quor_Ids.setCompressed(!IsLocalHost(erp.host));
        m_log.Registra_Log(kRule);
        m_log.Registra_Log(ConnectingLine(erp));
        Db_Quor.open();
        try {
            Db_Quor_Ids.open();
        } catch (...) {
            // Without its identifier connection the ERP connection cannot import: both or neither.
            Db_Quor.close();
            // Reaches the outer handler with `connected` still false, so it is explained as a
            // failure to connect to the ERP, just like one of Db_Quor itself.
            throw;
        }
        connected = true;
        // Cleared only once both ERP connections are open; until then an earlier reason stays
        // readable.
        falhas.erp.clear();
        if (Db_Quor.isOpen()) {
            Parametros_Query.close();
            Parametros_Query.open();
            // The values are copied into pos, which outlives the query: if the ERP cannot be
            // reached at a later attempt, the handler below still connects the point of sale from
            // them.
            pos.servidor = Parametros_Query.field(QStringLiteral("Servidor_Pelmora")).asString();
            pos.porta = GetFieldInt(Parametros_Query.field(QStringLiteral("Porta_Pelmora")));
            pos.usuario = Parametros_Query.field(QStringLiteral("Usuario_Pelmora")).asString();
            pos.senha = Parametros_Query.field(QStringLiteral("Senha_Pelmora")).asString();
            pos.bancoExportacao = Parametros_Query.field(QStringLiteral("DB_Exporta_Pelmora")).asString();
            pos.bancoImportacao = Parametros_Query.field(QStringLiteral("DB_Importa_Pelmora")).asString();
            Versao_Integracao_Pelmora = GetFieldInt(Parametros_Query.field(QStringLiteral("Versao_Integracao_Pelmora")));
            Parametros_Query.close();

            // An error in this query skips Conecta_DB_Pelmora although pos is already filled; the
            // handler then records it for both point-of-sale connections.
            Lojas_Query.close();
            Lojas_Query.open();
            mail.Smtp_Host = Lojas_Query.field(QStringLiteral("Smtp_Host")).asString();
            mail.Usuario_Smtp = Lojas_Query.field(QStringLiteral("Usuario_Smtp")).asString();
            mail.Senha_Smtp = Lojas_Query.field(QStringLiteral("Senha_Smtp")).asString();
            mail.Porta_Smtp = Lojas_Query.field(QStringLiteral("Porta_Smtp")).asString();
            mail.Smtp_Seguro = GetFieldBool(Lojas_Query.field(QStringLiteral("Smtp_Seguro")));
            mail.AutoTLS = GetFieldBool(Lojas_Query.field(QStringLiteral("AutoTLS")));
            Lojas_Query.close();

            // Comes last, when pos is fresh and the mail settings are loaded, so a point of sale
            // that is down does not keep the mail settings from being read.
            result = Conecta_DB_Pelmora();
        }
    } catch (const std::exception &e) {
        // The error may have come between the opening and the closing of either query, so both are
        // closed here.
        Parametros_Query.close();
        Lojas_Query.close();
        const ConnectionParams &p = Db_Quor.params();
        // Before the ERP pair is open the reason belongs to falhas.erp; after that it goes to
        // falhas.importa and is copied to falhas.exporta.
        QString &falha = connected ? falhas.importa : falhas.erp;
        // Opened, but its rows could not be read: the point of sale is what stays down.
        falha = connected ? QStringLiteral("Erro lendo sis_Parametros e sis_Lojas no ERP %1 (o usuário %2 precisa poder "
                                           "lê-las): %3")
                                .arg(Address(p), p.user, messageOf(e))
                          : ExplainConnectFailure(p, e, ErpSources(m_erpSettingsPath));
        if (connected)
            falhas.exporta = falha;
        m_log.logAt(LogPriority::Error, QStringLiteral("Conecta_DB_Quor(): Erro conectando ao banco de dados ") + Address(p));
        m_log.logAt(LogPriority::Error, falha);
        result = false;
        if (!connected) {
            // A connection left open from before would say "connected" without having
            // answered since: the point of sale gets its own attempt.
            if (PosConfigured(pos)) {
                // The return value is dropped on purpose: without the ERP the result stays false
                // even if the point of sale connects. Its own reasons are written to falhas by the
                // call.
                Conecta_DB_Pelmora();
            } else {
                // pos was not filled by an earlier reading, as at a first start with the ERP down,
                // so there is no address to try and the text says what is being waited for.
                Db_Pel_Importa.close();
                Db_Pel_Exporta.close();
                falhas.importa = falhas.exporta =
                    QStringLiteral("Aguardando a conexão com o ERP, que guarda a conexão com o Pelmora (sis_Parametros).");
            }
        }
    }
    return result;
}

// Blanks count as empty, while the port and the password may be missing. Server "srv", user "pdv"
// and both database names with port 0 and no password give true; a server of two spaces gives
// false.
bool Databases::PosConfigured(const PosConnectionFields &f)
{
    return !f.servidor.trimmed().isEmpty() && !f.usuario.trimmed().isEmpty() && !f.bancoImportacao.trimmed().isEmpty() &&
           !f.bancoExportacao.trimmed().isEmpty();
}

// Connects from pos as it stands and does not touch the ERP, so it also works while the ERP is
// down. A failure of one connection is recorded under its own name in falhas and does not stop the
// other; true means that both opened.
bool Databases::Conecta_DB_Pelmora()
{
    if (!PosConfigured(pos)) {
        // An empty row would connect nowhere in particular ("@/"): say where it is filled.
        Db_Pel_Importa.close();
        Db_Pel_Exporta.close();
        falhas.importa = falhas.exporta =
            QStringLiteral("A conexão com o Pelmora não está configurada: preencha Servidor_Pelmora, Porta_Pelmora, "
                           "Usuario_Pelmora, Senha_Pelmora, DB_Importa_Pelmora e DB_Exporta_Pelmora em sis_Parametros do "
                           "ERP (aba Configurações da janela, botão Gravar, ou QuorPelmora --configure-pos).");
        m_log.logAt(LogPriority::Error, QStringLiteral("Conecta_DB_Pelmora(): ") + falhas.importa);
        return false;
    }
    // `falha` refers to this connection's entry in falhas, and `column` serves only to name the
    // setting in the message.
    const auto connect = [this](Connection &c, const QString &database, const QString &column, QString &falha) {
        const ConnectionParams p = PosConnectionParams(pos, database, posTls);
        m_log.Registra_Log(ConnectingLine(p));
        try {
            // Closed before the new parameters are set, so a failed attempt does not leave the
            // former session looking connected.
            c.close();
            c.setParams(p);
            c.setCompressed(!IsLocalHost(p.host));
            c.open();
            falha.clear();
            return true;
        } catch (const std::exception &e) {
            falha = ExplainConnectFailure(c.params(), e, PosSources(column, m_erpSettingsPath));
            m_log.logAt(LogPriority::Error,
                        QStringLiteral("Conecta_DB_Pelmora(): Erro conectando ao banco de dados ") + Address(c.params()));
            m_log.logAt(LogPriority::Error, falha);
            return false;
        }
    };
    // Both, whatever the first gives: a connection not tried would keep the state it had.
    const bool importa = connect(Db_Pel_Importa, pos.bancoImportacao, QStringLiteral("DB_Importa_Pelmora"), falhas.importa);
    const bool exporta = connect(Db_Pel_Exporta, pos.bancoExportacao, QStringLiteral("DB_Exporta_Pelmora"), falhas.exporta);
    return importa && exporta;
}

// Looks for connections that dropped while idle, without a round trip to the server. It notes the
// reason in falhas and returns a line for each loss found, but neither closes nor reopens
// anything. A loss is reported once, since its reason stays in falhas until a new connection
// succeeds or closeAll runs.
QStringList Databases::checkConnections()
{
    QStringList lines;
    const auto check = [&lines](const Connection &c, QString &falha) {
        // A reason already noted has been reported, and a closed connection has nothing to lose.
        if (!falha.isEmpty() || !c.isOpen())
            return;
        const QString why = c.dropped();
        if (why.isEmpty())
            return;
        falha = QStringLiteral("Conexão perdida com o servidor ") + HostPort(c.params()) + QStringLiteral(": ") + why;
        lines << QStringLiteral("Conexão perdida com o banco de dados ") + Address(c.params()) + QStringLiteral(": ") + why;
    };
    check(Db_Quor, falhas.erp);
    // Shares falhas.erp with Db_Quor: if both dropped, the first check fills it and this one
    // returns early. Four open connections lost together therefore give three lines.
    check(Db_Quor_Ids, falhas.erp);
    check(Db_Pel_Importa, falhas.importa);
    check(Db_Pel_Exporta, falhas.exporta);
    return lines;
}

// The ERP server's date and time, cut to the second. The server is asked at most about once a
// second; in between, the last reading plus the time elapsed since then is used. Needs Db_Quor
// open when it has to ask, and throws if the query fails.
QDateTime Databases::Data_Hora_Servidor()
{
    if (!m_relogio.isValid() || m_relogio.hasExpired(1000)) {
        // Counted from before the statement is sent: the server reads its clock later, so the
        // time carried forward is never behind the server's (ahead by a trip to it at most).
        QElapsedTimer desde;
        desde.start();
        // Invalid while the query runs, so that after an exception the next call asks the server
        // again instead of counting on from the old reading.
        m_relogio.invalidate();
        Relogio_Query.close();
        try {
            Relogio_Query.open();
            // The dataset's date and time stop at the second: the fraction comes apart.
            m_horaLida = Relogio_Query.field(0).value().toDateTime().addMSecs(db::GetFieldInt64(Relogio_Query.field(1)) / 1000);
            Relogio_Query.close();
        } catch (...) {
            Relogio_Query.close();
            throw;
        }
        // Only now, with m_horaLida replaced, does the count become valid; the two always belong
        // to the same reading.
        m_relogio = desde;
    }
    // Counted on the wall-clock fields as they are, whatever the time zone's rules.
    const QDateTime agora = QDateTime(m_horaLida.date(), m_horaLida.time(), Qt::UTC).addMSecs(m_relogio.elapsed());
    const QTime t = agora.time();
    // Starts from a copy of the reading to keep its time zone setting, then takes over the
    // advanced date and time. A reading of 10:00:00.456 with 700 ms elapsed gives 10:00:01. The
    // date is set as well because the count can cross midnight: 23:59:59.800 plus 300 ms is
    // 00:00:00 of the next day.
    QDateTime hora = m_horaLida;
    hora.setDate(agora.date());
    hora.setTime(QTime(t.hour(), t.minute(), t.second()));
    return hora;
}

// Gives a new session to each open connection whose server refused a statement for lack of rights;
// the others are left alone. It stops at the first one that cannot be reopened, so those after it
// keep their mark for a later call.
void Databases::reopenRefused()
{
    for (Connection *c : {&Db_Quor, &Db_Quor_Ids, &Db_Pel_Importa, &Db_Pel_Exporta}) {
        if (!c->isOpen() || !c->refusedRights()) {
            continue;
        }
        try {
            c->open();
        } catch (const std::exception &e) {
            // Left closed, the connection is passed over by the isOpen() test of later calls and
            // has to be opened by a full connect.
            c->close();
            // Raised as a lost connection whatever the cause, so that callers treat it like any
            // other drop; the original text goes inside the parentheses.
            throw LostConnectionError(
                QStringLiteral("Lost connection to MySQL server (%1 reaberta depois de uma recusa do servidor: %2)")
                    .arg(c->name(), messageOf(e)));
        }
    }
}

// Also forgets the cached server time and the reasons for failure, so a deliberate closing does
// not show as an error. pos and mail keep their values.
void Databases::closeAll()
{
    m_relogio.invalidate();
    falhas = {};
    Db_Quor.close();
    Db_Quor_Ids.close();
    Db_Pel_Importa.close();
    Db_Pel_Exporta.close();
}

// Tells whether the connections were closed on this side: one that the server has dropped still
// counts as open until close() is called on it.
bool Databases::allClosed() const
{
    return !Db_Quor.isOpen() && !Db_Quor_Ids.isOpen() && !Db_Pel_Importa.isOpen() && !Db_Pel_Exporta.isOpen();
}

} // namespace qp::db
