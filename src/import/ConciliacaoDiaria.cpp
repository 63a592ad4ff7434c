/*
 * Checks registers' days through Conciliacao, logs one line for each and keeps the latest figures
 * in a table of the ERP. Both confere and revisa pass their results to registra, which compares
 * them with the stored row to choose between a report and a plain log line, then rewrites the row.
 * prepara has to run before registra, as it settles whether the table can be used. Failures in the
 * service's methods end in falhou, which logs them or, when the connection's work is over, throws
 * them on. The static readers work without an instance and leave errors to their caller.
 */
#include "import/ConciliacaoDiaria.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/FieldHelpers.h"
#include "import/TabelasDaImportacao.h"
#include "log/ActivityLog.h"

namespace qp::import {

namespace {

// A count gives one row even when the table is missing, so its field can be read without checking
// for an empty result.
const char *const kTabela = R"SQL(Select
   Count(*)
From
   `information_schema`.`Tables`
Where
   `Table_Schema` = Database()
And
   Lower(`Table_Name`) = 'quorpelmora_conciliacoes')SQL";

// One row per register and day: the last check's figures, and when its difference was
// reported (NULL: it balanced, or nothing was reported).
const char *const kCria = R"SQL(Create Table If Not Exists `QuorPelmora_Conciliacoes` (
   `Id_Caixa`     Int           Not Null,
   `Dia`          Date          Not Null,
   `Caixa`        Varchar(255)  Not Null,
   `Liquido_Z`    Decimal(18,4) Not Null,
   `Total_Erp`    Decimal(18,4) Not Null,
   `Aguardando`   Decimal(18,4) Not Null,
   `De_Lado`      Decimal(18,4) Not Null,
   `Diferenca`    Decimal(18,4) Not Null,
   `Texto`        Text          Not Null,
   `Conferido_Em` Datetime      Not Null,
   `Relatado_Em`  Datetime      Null,
   Primary Key (`Id_Caixa`, `Dia`)
) Engine=InnoDB Default Charset=utf8mb4)SQL";

// Found by the whole primary key, so there is one row at most.
const char *const kLe = R"SQL(Select
   Cast(Round(`Diferenca` * 10000) As Signed) As `Diferenca`, `Relatado_Em`
From
   `QuorPelmora_Conciliacoes`
Where
   `Id_Caixa` = :Id_Caixa
And
   `Dia` = :Dia)SQL";

// The amounts are bound in fixed point and divided by the server: 1025000 is stored as 102.5000. A
// row already there for the register and day is overwritten in all its other columns, Relatado_Em
// included, so each write must bind the report's time again or lose it.
const char *const kGrava = R"SQL(Insert Into `QuorPelmora_Conciliacoes`
   (`Id_Caixa`, `Dia`, `Caixa`, `Liquido_Z`, `Total_Erp`, `Aguardando`, `De_Lado`, `Diferenca`, `Texto`, `Conferido_Em`, `Relatado_Em`)
Values
   (:Id_Caixa, :Dia, :Caixa, :Liquido_Z / 10000, :Total_Erp / 10000, :Aguardando / 10000, :De_Lado / 10000, :Diferenca / 10000,
    :Texto, :Conferido_Em, :Relatado_Em)
On Duplicate Key Update
   `Caixa` = Values(`Caixa`), `Liquido_Z` = Values(`Liquido_Z`), `Total_Erp` = Values(`Total_Erp`),
   `Aguardando` = Values(`Aguardando`), `De_Lado` = Values(`De_Lado`), `Diferenca` = Values(`Diferenca`),
   `Texto` = Values(`Texto`), `Conferido_Em` = Values(`Conferido_Em`), `Relatado_Em` = Values(`Relatado_Em`))SQL";

// Differences count from a cent once rounded: 0.0040 is left out, 0.0050 rounds to 0.01 and is
// listed. Id_Caixa is there for revisa, which needs the key to check the day again.
const char *const kDiferencas = R"SQL(Select
   `Id_Caixa`, `Caixa`, `Dia`, Cast(Round(`Diferenca` * 10000) As Signed) As `Diferenca`, `Texto`
From
   `QuorPelmora_Conciliacoes`
Where
   `Dia` >= :Desde
And
   Round(`Diferenca`, 2) <> 0
Order By
   `Dia`, `Caixa`)SQL";

// The inner query finds each register's latest day and the join brings that day's row, whether it
// balanced or not.
const char *const kUltimas = R"SQL(Select
   c.`Caixa`, c.`Dia`, Cast(Round(c.`Diferenca` * 10000) As Signed) As `Diferenca`, c.`Texto`
From
   `QuorPelmora_Conciliacoes` c
   Join (Select `Id_Caixa`, Max(`Dia`) As `Dia` From `QuorPelmora_Conciliacoes` Group By `Id_Caixa`) u
      On u.`Id_Caixa` = c.`Id_Caixa` And u.`Dia` = c.`Dia`
Order By
   c.`Caixa`)SQL";

// Opens the query itself, so the caller must have set its parameters. The columns are read by
// name, and a text given to it needs Caixa, Dia, Diferenca and Texto.
QList<DiferencaDoDia> le(db::Query &q)
{
    QList<DiferencaDoDia> out;
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        out.append({q.field(QStringLiteral("Caixa")).asString(), q.field(QStringLiteral("Dia")).value().toDate(),
                    db::GetFieldInt64(q.field(QStringLiteral("Diferenca"))), q.field(QStringLiteral("Texto")).asString()});
    }
    q.close();
    return out;
}

// A lost connection or a timeout ends the cycle as anywhere else.
void repassaSeEncerra(const std::exception &e)
{
    // The bare throw passes on the exception being handled with its own type. It works only while
    // a catch block is running; called elsewhere it would end the program.
    if (db::EndsConnectionWork(db::ClassifyFailure(e))) {
        throw;
    }
}

} // namespace

ConciliacaoDiaria::ConciliacaoDiaria(db::Connection &erp, db::Connection &pdv, log::ActivityLog &log)
    : m_erp(erp),
      m_log(log),
      m_leitor(erp, pdv),
      Tabela_Conciliacoes_Query(erp, QStringLiteral("Tabela_Conciliacoes_Query"), QString::fromUtf8(kTabela)),
      Conciliacao_Quor_Query(erp, QStringLiteral("Conciliacao_Quor_Query"), QString::fromUtf8(kLe)),
      Conciliacao_Quor_Upsert(erp, QStringLiteral("Conciliacao_Quor_Upsert"), QString::fromUtf8(kGrava)),
      Diferencas_Quor_Query(erp, QStringLiteral("Diferencas_Quor_Query"), QString::fromUtf8(kDiferencas)),
      Ultimas_Quor_Query(erp, QStringLiteral("Ultimas_Quor_Query"), QString::fromUtf8(kUltimas))
{
}

// Until setRelogio has given a clock, this machine's own time is used.
QDateTime ConciliacaoDiaria::agora() const { return m_relogio ? m_relogio() : QDateTime::currentDateTime(); }

// Looked for once per connection: made when missing; without the right to make it the
// checks are only logged, each difference at every import of its Z-reduction.
bool ConciliacaoDiaria::prepara()
{
    // The answer holds for one generation of the connection; after a change of generation the
    // table is looked for again.
    if (m_preparadaEm == m_erp.generation()) {
        return m_tabela;
    }
    Tabela_Conciliacoes_Query.close();
    Tabela_Conciliacoes_Query.open();
    m_tabela = db::GetFieldInt(Tabela_Conciliacoes_Query.field(0)) > 0;
    Tabela_Conciliacoes_Query.close();
    if (!m_tabela) {
        m_tabela = CriaTabelasProprias(m_erp, m_log, {kCria}, QStringLiteral("a tabela QuorPelmora_Conciliacoes"),
                                       QStringLiteral("A conciliação de cada dia fica só no log."), m_falhaRelatada);
    }
    // Set last, so a look that throws is tried again at the next call. A table that could not be
    // made counts as an answer and is not tried again on this generation.
    m_preparadaEm = m_erp.generation();
    return m_tabela;
}

// To be called from a catch block only, because repassaSeEncerra may rethrow. Other failures are
// logged while m_falhaRelatada is unset, and then swallowed.
void ConciliacaoDiaria::falhou(const std::exception &e)
{
    repassaSeEncerra(e);
    if (!m_falhaRelatada) {
        m_falhaRelatada = true;
        // The program's own Error carries its message as a QString; other exceptions offer only
        // the bytes of what(), read in the local encoding.
        const auto *err = dynamic_cast<const Error *>(&e);
        m_log.Registra_Erro(QStringLiteral("Conciliação com as reduções Z: ") +
                            (err ? err->message() : QString::fromLocal8Bit(e.what())) +
                            QStringLiteral(" (a importação continua)."));
    }
}

// The try is inside the loop, so a reduction whose check fails does not keep the next ones from
// being checked; a failure that falhou throws on does end the loop. The result of prepara is not
// needed here, since registra logs the line without the table too.
void ConciliacaoDiaria::confere(const std::vector<ReducaoGravada> &reducoes)
{
    for (const ReducaoGravada &r : reducoes) {
        try {
            prepara();
            for (const ConciliacaoDoDia &c : m_leitor.confere(r.dia, r.dia, r.idCaixa)) {
                registra(c);
            }
        } catch (const std::exception &e) {
            falhou(e);
        }
    }
}

// Needs the table, which is where the days to check again come from. One try covers the whole
// pass, so a failure leaves the remaining days for the next call.
void ConciliacaoDiaria::revisa()
{
    try {
        if (!prepara()) {
            return;
        }
        db::Query &q = Diferencas_Quor_Query;
        q.close();
        // With seven days listed, on 10 March this asks from 4 March on: the 4th to the 10th,
        // today included.
        q.setParam(QStringLiteral("Desde"), agora().date().addDays(1 - kDiasListados));
        q.open();
        // The rows are copied out and the query closed before anything is checked, because
        // registra writes to the table they come from.
        std::vector<std::pair<qint64, std::pair<QDate, Valor4>>> dias;
        for (q.first(); !q.eof(); q.next()) {
            dias.push_back(
                {db::GetFieldInt64(q.field(QStringLiteral("Id_Caixa"))),
                 {q.field(QStringLiteral("Dia")).value().toDate(), db::GetFieldInt64(q.field(QStringLiteral("Diferenca")))}});
        }
        q.close();
        for (const auto &[caixa, dia] : dias) {
            for (const ConciliacaoDoDia &c : m_leitor.confere(dia.first, dia.first, caixa)) {
                // An amount unchanged to the cent brings no new line. One that has gone to zero
                // differs from the stored one and is recorded, which takes the day off the list.
                if (!c.semReducao && Centavos(c.diferenca) != Centavos(dia.second)) {
                    registra(c);
                }
            }
        }
    } catch (const std::exception &e) {
        falhou(e);
    }
}

// Decides between report and log, writes the line, then stores the row. A stored difference of
// 12.30 already reported and still 12.30 is only logged and keeps its first report's time; at
// 15.00 it is reported anew with the present time.
void ConciliacaoDiaria::registra(const ConciliacaoDoDia &c)
{
    const QString linha = LinhaDaConciliacao(c);
    const QDateTime momento = agora();
    bool relatar = !c.confere();
    QVariant relatadoEm;
    // Without the table there is no memory of earlier reports, and `relatar` stays as the check
    // alone sets it.
    if (m_tabela) {
        db::Query &q = Conciliacao_Quor_Query;
        q.close();
        q.setParam(QStringLiteral("Id_Caixa"), static_cast<qint32>(c.idCaixa));
        q.setParam(QStringLiteral("Dia"), c.dia);
        q.open();
        if (!q.isEmpty() && !q.field(QStringLiteral("Relatado_Em")).isNull() &&
            Centavos(db::GetFieldInt64(q.field(QStringLiteral("Diferenca")))) == Centavos(c.diferenca)) {
            relatar = false; // reported already, with this very amount
            relatadoEm = q.field(QStringLiteral("Relatado_Em")).value();
        }
        q.close();
    }
    // The line goes out before the row is written: if the write fails, the report is not on record
    // and the next check makes it again, so a difference may be said twice but is not lost.
    if (relatar) {
        relatadoEm = momento;
        m_log.Registra_Erro(linha);
    } else {
        m_log.Registra_Log(linha);
    }
    if (!m_tabela) {
        return;
    }
    db::Query &g = Conciliacao_Quor_Upsert;
    g.setParam(QStringLiteral("Id_Caixa"), static_cast<qint32>(c.idCaixa));
    g.setParam(QStringLiteral("Dia"), c.dia);
    g.setParam(QStringLiteral("Caixa"), c.caixa);
    g.setParam(QStringLiteral("Liquido_Z"), c.liquidoZ);
    g.setParam(QStringLiteral("Total_Erp"), c.totalErp);
    g.setParam(QStringLiteral("Aguardando"), c.totalAguardando);
    g.setParam(QStringLiteral("De_Lado"), c.totalDeLado);
    g.setParam(QStringLiteral("Diferenca"), c.diferenca);
    g.setParam(QStringLiteral("Texto"), linha);
    g.setParam(QStringLiteral("Conferido_Em"), momento);
    // A day that balances clears the time, so a later difference is reported even if its amount is
    // one reported before.
    g.setParam(QStringLiteral("Relatado_Em"), c.confere() ? QVariant() : relatadoEm);
    g.execute();
}

// An empty list can mean no differences, no table or a failure already handed to falhou; a failure
// that ends the connection's work reaches the caller.
QList<DiferencaDoDia> ConciliacaoDiaria::diferencas()
{
    try {
        if (!prepara()) {
            return {};
        }
        Diferencas_Quor_Query.close();
        Diferencas_Quor_Query.setParam(QStringLiteral("Desde"), agora().date().addDays(1 - kDiasListados));
        return le(Diferencas_Quor_Query);
    } catch (const std::exception &e) {
        falhou(e);
        return {};
    }
}

// Like diferencas, but without a limit on the days: a register idle for months still gives its
// last one.
QList<DiferencaDoDia> ConciliacaoDiaria::ultimas()
{
    try {
        if (!prepara()) {
            return {};
        }
        Ultimas_Quor_Query.close();
        return le(Ultimas_Quor_Query);
    } catch (const std::exception &e) {
        falhou(e);
        return {};
    }
}

namespace {

// Only looks, whereas prepara would also try to create the table: reading the status changes
// nothing in the ERP.
bool temTabela(db::Connection &erp)
{
    db::Query existe(erp, QStringLiteral("Tabela_Conciliacoes_Query"), QString::fromUtf8(kTabela));
    existe.open();
    return db::GetFieldInt(existe.field(0)) > 0;
}

} // namespace

// The days are counted from this machine's date, as there is no instance here to hold the
// service's clock.
QList<DiferencaDoDia> ConciliacaoDiaria::leDiferencas(db::Connection &erp)
{
    if (!temTabela(erp)) {
        return {};
    }
    db::Query q(erp, QStringLiteral("Diferencas_Quor_Query"), QString::fromUtf8(kDiferencas));
    q.setParam(QStringLiteral("Desde"), QDate::currentDate().addDays(1 - kDiasListados));
    return le(q);
}

// Errors are not caught here, so they reach whoever asked for the status.
QList<DiferencaDoDia> ConciliacaoDiaria::leUltimas(db::Connection &erp)
{
    if (!temTabela(erp)) {
        return {};
    }
    db::Query q(erp, QStringLiteral("Ultimas_Quor_Query"), QString::fromUtf8(kUltimas));
    return le(q);
}

} // namespace qp::import
