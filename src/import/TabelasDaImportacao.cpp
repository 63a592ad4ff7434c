#include "import/TabelasDaImportacao.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Field.h"
#include "db/FieldHelpers.h"
#include "import/CamposCupom.h"
#include "import/ImportSql.h"
#include "log/ActivityLog.h"

#include <QSet>
#include <algorithm>

namespace qp::import {

TabelasDaImportacao::TabelasDaImportacao(db::Connection &erp, log::ActivityLog &log)
    : m_erp(erp),
      m_log(log),
      Tabelas_Importacao_Query(erp, QStringLiteral("Tabelas_Importacao_Query"), QString::fromUtf8(sql::Tabelas_Importacao_Query)),
      Importacoes_Lote_Query(erp, QStringLiteral("Importacoes_Lote_Query"), QString::fromUtf8(sql::Importacoes_Lote_Query))
{
}

bool TabelasDaImportacao::prepara()
{
    Tabelas_Importacao_Query.close();
    Tabelas_Importacao_Query.open();
    QSet<QString> existentes;
    for (Tabelas_Importacao_Query.first(); !Tabelas_Importacao_Query.eof(); Tabelas_Importacao_Query.next()) {
        existentes.insert(Tabelas_Importacao_Query.field(0).asString());
    }
    Tabelas_Importacao_Query.close();
    m_disponiveis = existentes.contains(QStringLiteral("quorpelmora_importacoes")) && existentes.contains(QStringLiteral("quorpelmora_filas"));
    m_pendenciasDisponiveis = existentes.contains(QStringLiteral("quorpelmora_pendencias"));
    if (!m_disponiveis) {
        try {
            m_erp.execute(QString::fromUtf8(sql::Importacoes_Quor_Create));
            m_erp.execute(QString::fromUtf8(sql::Filas_Quor_Create));
            m_disponiveis = true;
            m_loteLidoEm = 0;
        } catch (const db::DbError &e) {
            if (db::EndsConnectionWork(db::ClassifyFailure(e))) {
                throw;
            }
            if (!m_faltaRelatada) {
                m_faltaRelatada = true;
                m_log.Registra_Erro(QStringLiteral("Não foi possível criar as tabelas QuorPelmora_Importacoes e QuorPelmora_Filas no banco "
                                                   "do Quorvane (o usuário do Quorvane precisa do direito CREATE uma vez): ") +
                                    e.message() +
                                    QStringLiteral(". A importação continua, mas só um servidor garante que cada venda entra uma vez."));
            }
        }
    }
    // Made apart from the other two: an installation whose administrator made those has the
    // import go on without this one, remembering what it reported in this process only.
    if (!m_pendenciasDisponiveis) {
        try {
            m_erp.execute(QString::fromUtf8(sql::Pendencias_Quor_Create));
            m_pendenciasDisponiveis = true;
        } catch (const db::DbError &e) {
            if (db::EndsConnectionWork(db::ClassifyFailure(e))) {
                throw;
            }
            if (!m_faltaDePendenciasRelatada) {
                m_faltaDePendenciasRelatada = true;
                m_log.Registra_Erro(QStringLiteral("Não foi possível criar a tabela QuorPelmora_Pendencias no banco do Quorvane (o usuário "
                                                   "do Quorvane precisa do direito CREATE uma vez): ") +
                                    e.message() +
                                    QStringLiteral(". O que aguarda no Pelmora é avisado uma vez por execução do serviço."));
            }
        }
    }
    if (m_disponiveis) {
        m_faltaRelatada = false;
        verificaLote();
    }
    if (m_pendenciasDisponiveis) {
        m_faltaDePendenciasRelatada = false;
    }
    return m_disponiveis;
}

// Read once per connection: the column changes only by this code or an administrator's hand.
void TabelasDaImportacao::verificaLote()
{
    if (m_loteLidoEm == m_erp.generation()) {
        return;
    }
    const auto le = [this] {
        Importacoes_Lote_Query.close();
        Importacoes_Lote_Query.open();
        m_loteMax = db::GetFieldInt(Importacoes_Lote_Query.field(0));
        m_loteCharset = Importacoes_Lote_Query.field(1).asString().toLower();
        Importacoes_Lote_Query.close();
    };
    le();
    if (m_loteMax < kLoteMax) {
        try {
            m_erp.execute(QString::fromUtf8(sql::Importacoes_Lote_Alter));
            le();
            m_log.Registra_Log(QStringLiteral("Registro da importação: a coluna Lote de QuorPelmora_Importacoes passa a comportar "
                                              "%1 caracteres.")
                                   .arg(m_loteMax));
        } catch (const db::DbError &e) {
            if (db::EndsConnectionWork(db::ClassifyFailure(e))) {
                throw;
            }
            if (!m_alteracaoRelatada) {
                m_alteracaoRelatada = true;
                m_log.Registra_Erro(QStringLiteral("A coluna Lote de QuorPelmora_Importacoes comporta %1 caracteres e não pôde ser "
                                                   "aumentada para %2 (o usuário do Quorvane precisa do direito ALTER uma vez): ")
                                        .arg(m_loteMax)
                                        .arg(kLoteMax) +
                                    e.message() + QStringLiteral(". Um lote de ID mais longo fica no Pelmora, com o seu aviso."));
            }
        }
    }
    m_loteLidoEm = m_erp.generation();
}

bool TabelasDaImportacao::comportaLote(const QString &id) const
{
    if (!m_disponiveis) {
        return true;
    }
    if (id.size() > m_loteMax) {
        return false;
    }
    if (m_loteCharset == QLatin1String("utf8mb4")) {
        return true;
    }
    // A column of another character set than the connection's takes plain ASCII for sure;
    // utf8mb3 everything but characters beyond the basic plane.
    const bool utf8mb3 = m_loteCharset == QLatin1String("utf8mb3") || m_loteCharset == QLatin1String("utf8");
    return std::all_of(id.cbegin(), id.cend(), [utf8mb3](QChar ch) { return utf8mb3 ? !ch.isSurrogate() : ch.unicode() <= 0x7f; });
}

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
