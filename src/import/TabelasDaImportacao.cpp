/*
 * Checks at each call of prepara() whether the import's two tables exist in the ERP database,
 * tries to create them if not, and keeps the answer for disponiveis(). The two free functions
 * write one Importacao either into a row's fields or into a statement's parameters. Both cover the
 * same eight columns, so a column added to one belongs in the other too.
 */
#include "import/TabelasDaImportacao.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Field.h"
#include "import/CamposCupom.h"
#include "import/ImportSql.h"
#include "log/ActivityLog.h"

namespace qp::import {

TabelasDaImportacao::TabelasDaImportacao(db::Connection &erp, log::ActivityLog &log)
    : m_erp(erp),
      m_log(log),
      Tabelas_Importacao_Query(erp, QStringLiteral("Tabelas_Importacao_Query"), QString::fromUtf8(sql::Tabelas_Importacao_Query))
{
}

bool TabelasDaImportacao::prepara()
{
    // Closing first makes open() run the query again, so tables created or dropped since the last
    // call are noticed.
    Tabelas_Importacao_Query.close();
    Tabelas_Importacao_Query.open();
    const int existentes = Tabelas_Importacao_Query.recordCount();
    Tabelas_Importacao_Query.close();
    // One table alone counts as none: with a count of 1 the flag is false and both CREATE
    // statements run.
    m_disponiveis = existentes == 2;
    if (m_disponiveis) {
        m_faltaRelatada = false;
        return true;
    }
    try {
        m_erp.execute(QString::fromUtf8(sql::Importacoes_Quor_Create));
        m_erp.execute(QString::fromUtf8(sql::Filas_Quor_Create));
        m_disponiveis = true;
        m_faltaRelatada = false;
    } catch (const db::DbError &e) {
        // A failure that ends the connection's work goes to the caller, with m_disponiveis already
        // false; other database errors only leave the tables unavailable.
        if (db::EndsConnectionWork(db::ClassifyFailure(e))) {
            throw;
        }
        // Later failures stay silent until a successful call clears the flag.
        if (!m_faltaRelatada) {
            m_faltaRelatada = true;
            m_log.Registra_Erro(QStringLiteral("Não foi possível criar as tabelas QuorPelmora_Importacoes e QuorPelmora_Filas no banco "
                                               "do Quorvane (o usuário do Quorvane precisa do direito CREATE uma vez): ") +
                                e.message() +
                                QStringLiteral(". A importação continua, mas só um servidor garante que cada venda entra uma vez."));
        }
    }
    return m_disponiveis;
}

// Sets fields only: the caller puts the row in append or edit state beforehand and posts it
// afterwards.
void PreencheImportacao(db::Query &q, const Importacao &i)
{
    SetTexto(q.field(QStringLiteral("Tipo")), i.tipo);
    SetId(q.field(QStringLiteral("Id_Caixa")), i.caixa);
    SetTexto(q.field(QStringLiteral("Controle_Serie")), i.serie.isNull() ? QString() : i.serie.toString());
    SetId(q.field(QStringLiteral("Numero")), i.numero);
    q.field(QStringLiteral("Dia")).setValue(i.dia);
    q.field(QStringLiteral("Id_Nota")).setValue(i.idNota);
    SetTexto(q.field(QStringLiteral("Lote")), i.lote);
    q.field(QStringLiteral("Importado_Em")).setValue(i.em);
}

void ParametrosDaImportacao(db::Query &q, const Importacao &i)
{
    // Id_Caixa and Numero are bound as 32-bit integers, so their values have to fit that range.
    q.setParam(QStringLiteral("Tipo"), i.tipo);
    q.setParam(QStringLiteral("Id_Caixa"), static_cast<qint32>(i.caixa));
    q.setParam(QStringLiteral("Controle_Serie"), i.serie.isNull() ? QString() : i.serie.toString());
    q.setParam(QStringLiteral("Numero"), static_cast<qint32>(i.numero));
    q.setParam(QStringLiteral("Dia"), i.dia);
    q.setParam(QStringLiteral("Id_Nota"), i.idNota);
    q.setParam(QStringLiteral("Lote"), i.lote);
    q.setParam(QStringLiteral("Importado_Em"), i.em);
}

} // namespace qp::import
