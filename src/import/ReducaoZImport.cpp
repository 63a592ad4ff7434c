#include "import/ReducaoZImport.h"

#include "db/Databases.h"
#include "db/DbError.h"
#include "db/FieldHelpers.h"
#include "db/Transaction.h"
#include "import/DatasPdv.h"
#include "import/LotesPdv.h"
#include "import/TabelasDaImportacao.h"
#include "import/ValoresPdv.h"
#include "log/ActivityLog.h"

#include <QScopeGuard>
#include <optional>

namespace qp::import {

using db::GetFieldFloat;
using db::GetFieldInt64;
using db::Query;
using db::SetFieldFloat;
using db::SetFieldInt;

namespace {

// The batch and the point-of-sale row (in `Id_Nota`) a Z-reduction (register, day) was last
// stored from, by the import's record.
const char *const kImportacao_Z_Quor_Query = R"SQL(Select
   `Lote`, `Id_Nota`
From
   `QuorPelmora_Importacoes`
Where
   `Tipo` = 'Z'
And
   `Id_Caixa` = :Id_Caixa
And
   `Controle_Serie` = ''
And
   `Numero` = 0
And
   `Dia` = :Dia)SQL";

const QString kUsuario = QStringLiteral("QuorServer");

// Counters are 32-bit on the ERP side; a wider one has kept its reduction back already
// (ValoresPdv), so the value read here fits.
qint32 contador(Query &query, const QString &nome) { return static_cast<qint32>(GetFieldInt64(query.field(nome))); }

QString doisDigitos(int n) { return QString::number(n).rightJustified(2, u'0'); }

} // namespace

ReducaoZImport::ReducaoZImport(db::Databases &databases, log::ActivityLog &log)
    : m_databases(databases),
      m_log(log),
      ReducoesZ_Pel_Query(databases.Db_Pel_Exporta, QStringLiteral("ReducoesZ_Pel_Query")),
      Caixas_Query(databases.Db_Quor, QStringLiteral("Caixas_Query"),
                   QStringLiteral("Select\n"
                                  "  *\n"
                                  "From\n"
                                  "  `pdv_Caixas`\n"
                                  "Where\n"
                                  "  `Numero_Serie_Impressora` = :Numero_Serie_Impressora")),
      ReducoesZ_Quor_Query(databases.Db_Quor, QStringLiteral("ReducoesZ_Quor_Query"),
                           QStringLiteral("Select\n"
                                          "  *\n"
                                          "From\n"
                                          "  `pdv_ReducoesZ`\n"
                                          "\n"
                                          "Where\n"
                                          "   `Numero_Serie_Impressora` = :Numero_Serie_Impressora\n"
                                          "And\n"
                                          "   Date(`Data_Reducao`) = :Data_Reducao")),
      Importacao_Z_Quor_Query(databases.Db_Quor, QStringLiteral("Importacao_Z_Quor_Query"),
                              QString::fromUtf8(kImportacao_Z_Quor_Query))
{
}

bool ReducaoZImport::abreLote(const QString &id, LotesPdv *lotes)
{
    m_lote = id;
    ReducoesZ_Pel_Query.close();
    if (lotes) {
        lotes->abre(LotesPdv::Reducoes, ReducoesZ_Pel_Query, id);
    } else {
        LotesPdv::leLote(LotesPdv::Reducoes, ReducoesZ_Pel_Query, id);
    }
    return !ReducoesZ_Pel_Query.isEmpty();
}

int ReducaoZImport::pendentes() const { return ReducoesZ_Pel_Query.isOpen() ? ReducoesZ_Pel_Query.recordCount() : 0; }

int ReducaoZImport::Importa_Reducao_Z()
{
    int gravadas = 0;
    m_log.Registra_Log(QStringLiteral("Importando ReduçãoZ"));
    const QDateTime agora = m_databases.Data_Hora_Servidor();

    // A stored row is deleted, which makes the next one current; a row that stays is
    // stepped over, so every row is tried once per pass and none is tried again.
    m_removidas = 0;
    m_relatadas = 0;
    m_gravadas.clear();
    ReducoesZ_Pel_Query.first();
    while (!ReducoesZ_Pel_Query.isEmpty() && !ReducoesZ_Pel_Query.eof()) {
        switch (importaLinha(agora)) {
        case Linha::Gravada:
            ++gravadas;
            break;
        case Linha::GravadaFica:
            ++gravadas;
            ReducoesZ_Pel_Query.next();
            break;
        case Linha::Removida:
            ++m_removidas;
            break;
        case Linha::Fica:
            ReducoesZ_Pel_Query.next();
            break;
        }
    }
    ReducoesZ_Quor_Query.close();
    return gravadas;
}

int ReducaoZImport::importaLote()
{
    m_log.hold();
    int gravadas = 0;
    try {
        gravadas = Importa_Reducao_Z();
    } catch (...) {
        const auto linhas = m_log.release();
        if (m_relatadas > 0) {
            m_log.publish(linhas);
        }
        throw;
    }
    const auto linhas = m_log.release();
    if (gravadas > 0 || m_removidas > 0 || m_relatadas > 0) {
        m_log.publish(linhas);
    }
    return gravadas;
}

void ReducaoZImport::relata(const Falha &falha)
{
    bool agora = true;
    if (m_relator) {
        agora = m_relator(falha);
    } else {
        m_log.Registra_Erro(falha.texto);
    }
    m_relatadas += agora ? 1 : 0;
}

// The point-of-sale row's own key (REDUCAOZDTO_ID), which the import's record keeps with a
// reduction in place of an invoice; null where the table has no such whole number.
QVariant ReducaoZImport::chaveDaLinha()
{
    const int i = ReducoesZ_Pel_Query.fieldIndex(QStringLiteral("REDUCAOZDTO_ID"));
    if (i < 0) {
        return {};
    }
    const std::optional<qint64> chave = InteiroPdv(ReducoesZ_Pel_Query.field(i).value());
    return chave && *chave == static_cast<qint32>(*chave) ? QVariant(static_cast<qint32>(*chave)) : QVariant();
}

// Whether the import's record shows this very row stored (from this batch, by an earlier
// pass whose removal of the row did not happen): it is not written again, so that an edit
// made in the ERP meanwhile stands, and only the row goes. Another row of the batch for the
// same printer and day (one the point of sale mended, say) overwrites it, as always.
bool ReducaoZImport::jaGravadaDoLote(qint64 caixa, const QDate &dia)
{
    const QVariant chave = chaveDaLinha();
    if (!m_tabelas || !m_tabelas->disponiveis() || !chave.isValid()) {
        return false;
    }
    db::Query &q = Importacao_Z_Quor_Query;
    q.close();
    q.setParam(QStringLiteral("Id_Caixa"), static_cast<qint32>(caixa));
    q.setParam(QStringLiteral("Dia"), dia);
    q.open();
    const bool gravada =
        !q.isEmpty() &&
        q.field(QStringLiteral("Lote")).asString() == ReducoesZ_Pel_Query.field(QStringLiteral("ID")).asString() &&
        !q.field(QStringLiteral("Id_Nota")).isNull() && GetFieldInt64(q.field(QStringLiteral("Id_Nota"))) == chave.toLongLong();
    q.close();
    return gravada;
}

ReducaoZImport::Linha ReducaoZImport::importaLinha(const QDateTime &agora)
{
    const QString numSerie = ReducoesZ_Pel_Query.field(QStringLiteral("NUMSERIE")).asString();
    const QString dataMovi = ReducoesZ_Pel_Query.field(QStringLiteral("DATAMOVI")).asString();

    Caixas_Query.close();
    Caixas_Query.setParam(QStringLiteral("Numero_Serie_Impressora"), numSerie);
    Caixas_Query.open();
    const auto falha = [&](const QString &motivo, const QString &texto, bool transitoria = false) {
        relata({{u'Z', m_lote, numSerie, dataMovi},
                motivo,
                transitoria,
                QStringLiteral("Redução Z ") + numSerie + u' ' + dataMovi,
                texto});
        return Linha::Fica;
    };
    if (Caixas_Query.isEmpty()) {
        Caixas_Query.close();
        return falha(QStringLiteral("caixa"), QStringLiteral("Erro Importando ReduçãoZ do dia: ") + dataMovi +
                                                  QStringLiteral(" - ECF Série ") + numSerie +
                                                  QStringLiteral(" não encontrado no Quorvane (pdv_Caixas)."));
    }

    // A reduction without a real day cannot be filed under one: it waits, like one of an
    // unregistered printer, until the row is mended.
    const std::optional<QDate> diaLido = DataPdv(dataMovi);
    if (!diaLido) {
        return falha(QStringLiteral("data"), QStringLiteral("Erro Importando ReduçãoZ do dia: ") + dataMovi +
                                                 QStringLiteral(" - ECF Série ") + numSerie +
                                                 QStringLiteral(" - Data inválida: ") + dataMovi);
    }
    const QDate dia = *diaLido;
    // A counter or total the ERP cannot hold is never cut to fit: the reduction waits.
    const auto recusa = ConfereLinha(RegrasReducao(), [this](const char *coluna) {
        const int i = ReducoesZ_Pel_Query.fieldIndex(QLatin1String(coluna));
        return i < 0 ? QVariant() : ReducoesZ_Pel_Query.field(i).value();
    });
    if (recusa) {
        return falha(QStringLiteral("valor/") + recusa->coluna, QStringLiteral("Erro Importando ReduçãoZ do dia: ") + dataMovi +
                                                                    QStringLiteral(" - ECF Série ") + numSerie +
                                                                    QStringLiteral(" - ") + recusa->texto);
    }
    const qint64 caixa = GetFieldInt64(Caixas_Query.field(QStringLiteral("Id_Caixa")));
    const QString diaEscrito = dia.toString(QStringLiteral("dd/MM/yyyy"));
    // The row's removal from the point of sale; false when it stays (reported).
    const auto remove = [&] {
        try {
            ReducoesZ_Pel_Query.remove();
            return true;
        } catch (const Error &e) {
            const db::DbFailure f = db::ClassifyFailure(e);
            if (db::EndsConnectionWork(f)) {
                throw;
            }
            falha(QStringLiteral("remocao"),
                  QStringLiteral("Erro Importando ReduçãoZ do dia: ") + diaEscrito + QStringLiteral(" - ") + e.message(),
                  f == db::DbFailure::Deadlock);
            return false;
        }
    };
    if (jaGravadaDoLote(caixa, dia)) {
        if (!remove()) {
            return Linha::Fica;
        }
        m_log.Registra_Log(QStringLiteral("Redução Z do ECF ") + numSerie + QStringLiteral(" do dia ") + diaEscrito +
                           QStringLiteral(" já importada deste lote; removendo do Pelmora."));
        return Linha::Removida;
    }
    ReducoesZ_Quor_Query.close();
    ReducoesZ_Quor_Query.setParam(QStringLiteral("Numero_Serie_Impressora"), numSerie);
    ReducoesZ_Quor_Query.setParam(QStringLiteral("Data_Reducao"), QDateTime(dia, QTime(0, 0)));
    ReducoesZ_Quor_Query.open();

    try {
        db::InTransaction(m_databases.Db_Quor, [&] { gravaReducao(dia, agora); });
    } catch (const Error &e) {
        ReducoesZ_Quor_Query.cancel();
        const db::DbFailure tipo = db::ClassifyFailure(e);
        if (db::EndsConnectionWork(tipo)) {
            throw; // not this row's fault: the cycle ends and the service reconnects
        }
        // A deadlock: another transaction (on a cluster, another node's) got there first,
        // tried again at the next cycles and said only when it keeps happening.
        return falha(QStringLiteral("gravacao"),
                     QStringLiteral("Erro Importando ReduçãoZ do dia: ") + diaEscrito + QStringLiteral(" - ") + e.message(),
                     tipo == db::DbFailure::Deadlock);
    }

    m_gravadas.push_back({caixa, dia});
    // The ERP row is committed before its POS row goes. Should the deletion fail or the
    // program stop in between, the import's record shows it stored from this batch and the
    // row is only removed later.
    return remove() ? Linha::Gravada : Linha::GravadaFica;
}

void ReducaoZImport::gravaReducao(const QDate &dia, const QDateTime &agora)
{
    Query &pel = ReducoesZ_Pel_Query;
    Query &caixa = Caixas_Query;
    Query &rz = ReducoesZ_Quor_Query;

    const bool nova = rz.isEmpty();
    if (nova) {
        rz.append();
    } else {
        rz.first();
        rz.edit();
    }
    const auto total = [&](const QString &nome) { return GetFieldFloat(pel.field(nome)); };

    SetFieldInt(rz.field(QStringLiteral("Id_Caixa")),
                static_cast<qint32>(GetFieldInt64(caixa.field(QStringLiteral("Id_Caixa")))));
    rz.field(QStringLiteral("Fabricante_Impressora")).setValue(caixa.field(QStringLiteral("Fabricante_Impressora")).value());
    rz.field(QStringLiteral("Modelo_Impressora")).setValue(caixa.field(QStringLiteral("Modelo_Impressora")).value());
    rz.field(QStringLiteral("Numero_Serie_Impressora")).setValue(caixa.field(QStringLiteral("Numero_Serie_Impressora")).value());
    rz.field(QStringLiteral("Data_Reducao")).setValue(QDateTime(dia, QTime(0, 0)));
    rz.field(QStringLiteral("Modo_Reducao")).setValue(QStringLiteral("00"));

    const qint32 inicio = contador(pel, QStringLiteral("CONT_INI"));
    const qint32 fim = contador(pel, QStringLiteral("CONT_FIM"));
    SetFieldInt(rz.field(QStringLiteral("CRO")), contador(pel, QStringLiteral("CONT_REI")));
    SetFieldInt(rz.field(QStringLiteral("Contador_Reducao_Z")), contador(pel, QStringLiteral("CONT_Z")));
    SetFieldInt(rz.field(QStringLiteral("Contador_Ordem_Operacao")), fim);
    // The difference of two 32-bit counters always fits in 64 bits; one that the column
    // cannot hold is refused by the server rather than stored wrapped round.
    rz.field(QStringLiteral("Contador_Cupons_Fiscais")).setValue(static_cast<qlonglong>(fim) - static_cast<qlonglong>(inicio));

    SetFieldFloat(rz.field(QStringLiteral("Totalizador_Geral")), total(QStringLiteral("GTOT_FIM")));

    // The gross total adds every term, cancellations and discounts included, in double
    // precision; the dataset rounds the sum once when it writes it.
    double bruto = 0;
    for (const char *nome : {"TOT_SUBS", "TOT_ISEN", "TOT_INCI", "TOT_CANC", "TOT_DESC", "TOT_ACRE"}) {
        bruto += total(QLatin1String(nome));
    }
    for (int n = 1; n <= 19; ++n) {
        bruto += total(QStringLiteral("TOT_TR") + doisDigitos(n));
    }
    SetFieldFloat(rz.field(QStringLiteral("Totalizador_Venda_Bruta")), bruto);

    // Only sixteen partial totals and rates have columns; TOT_TR17..19 count in the gross total alone.
    for (int n = 1; n <= 16; ++n) {
        SetFieldFloat(rz.field(QStringLiteral("Totalizador_Parcial_Tributado_") + doisDigitos(n)),
                      total(QStringLiteral("TOT_TR") + doisDigitos(n)));
    }
    SetFieldFloat(rz.field(QStringLiteral("Totalizador_Isencao_ICMS")), total(QStringLiteral("TOT_ISEN")));
    SetFieldFloat(rz.field(QStringLiteral("Totalizador_Nao_Isencao_ICMS")), total(QStringLiteral("TOT_INCI")));
    SetFieldFloat(rz.field(QStringLiteral("Totalizador_Substituicao_Tributaria_ICMS")), total(QStringLiteral("TOT_SUBS")));
    SetFieldFloat(rz.field(QStringLiteral("Totalizador_Descontos_ICMS")), total(QStringLiteral("TOT_DESC")));
    SetFieldFloat(rz.field(QStringLiteral("Totalizador_Acrescimos_ICMS")), total(QStringLiteral("TOT_ACRE")));
    SetFieldFloat(rz.field(QStringLiteral("Totalizador_Cancelamentos_ICMS")), total(QStringLiteral("TOT_CANC")));
    for (int n = 1; n <= 16; ++n) {
        SetFieldFloat(rz.field(QStringLiteral("Aliquota") + doisDigitos(n)), total(QStringLiteral("ALQ_TR") + doisDigitos(n)));
    }
    db::SetFieldBool(rz.field(QStringLiteral("Bloqueado")), false);

    if (nova) {
        rz.field(QStringLiteral("Incluido_Por")).setValue(kUsuario);
        rz.field(QStringLiteral("Incluido_Em")).setValue(agora);
    } else {
        rz.field(QStringLiteral("Alterado_Por")).setValue(kUsuario);
        rz.field(QStringLiteral("Alterado_Em")).setValue(agora);
    }
    rz.post();
    if (m_tabelas && m_tabelas->disponiveis()) {
        m_tabelas->registra({{QStringLiteral("Z"), GetFieldInt64(caixa.field(QStringLiteral("Id_Caixa"))), QString(), 0, dia,
                              chaveDaLinha(), pel.field(QStringLiteral("ID")).asString(), agora}});
    }
}

} // namespace qp::import
