#pragma once

#include "db/Query.h"
#include "import/FalhasDaFila.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

namespace qp::db {
class Databases;
}
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

class TabelasDaImportacao;
class LotesPdv;

// A Z-reduction stored: its register and day.
struct ReducaoGravada {
    qint64 idCaixa = 0;
    QDate dia;
};

// The fiscal printers' Z-reductions of one point-of-sale batch (REDUCAOZDTO) copied into
// the ERP's pdv_ReducoesZ: one row per printer serial number and calendar day, inserted
// the first time and overwritten by every later import of the same printer and day.
class ReducaoZImport {
public:
    ReducaoZImport(db::Databases &databases, log::ActivityLog &log);
    ReducaoZImport(const ReducaoZImport &) = delete;
    ReducaoZImport &operator=(const ReducaoZImport &) = delete;

    // Reopens ReducoesZ_Pel_Query on the batch's rows, from the batches read ahead when
    // given (LotesPdv); true when it holds a row.
    bool abreLote(const QString &id, LotesPdv *lotes = nullptr);

    // Where a row that stays is reported: the reduction (kind 'Z', the batch, its printer
    // and day as the point of sale wrote them), the kind of failure ("caixa", "data",
    // "valor/CONT_Z", "gravacao", "remocao", or a transient one) and the report's text. The
    // relator says whether it reported it now (the import's memory reports each once).
    // Default: the log's Registra_Erro, every time.
    using Relator = std::function<bool(const Falha &falha)>;
    void setRelator(Relator relator) { m_relator = std::move(relator); }
    // The import's own tables, where a stored reduction is recorded too.
    void setTabelas(TabelasDaImportacao *tabelas) { m_tabelas = tabelas; }

    // Imports every row of the batch opened by abreLote. A row whose printer is unknown,
    // whose DATAMOVI is no date, or whose store or deletion fails, is reported and stays
    // in REDUCAOZDTO; the pass goes on with the next row. A lost connection or a timeout
    // ends the pass with the exception. Runs outside any ERP transaction: each row is
    // committed on its own before its POS row is deleted. Returns the rows stored.
    int Importa_Reducao_Z();

    // Rows of the batch still in REDUCAOZDTO after the last pass (0 when all were stored).
    int pendentes() const;
    // The registers' days the last pass stored, for their day's check.
    const std::vector<ReducaoGravada> &gravadas() const { return m_gravadas; }

    // Importa_Reducao_Z for the batch of the queue opened by abreLote, each failure reported
    // when the relator says so (the first time the queue meets it); a pass that stores
    // nothing and has nothing new to report leaves no line in the log. Returns the rows stored.
    int importaLote();

private:
    // What became of a row: stored and removed, stored but its removal refused, only removed
    // (stored by an earlier pass of the batch), or it stays unstored. The next row is
    // current unless it stays.
    enum class Linha { Gravada, GravadaFica, Removida, Fica };
    Linha importaLinha(const QDateTime &agora);
    bool jaGravadaDoLote(qint64 caixa, const QDate &dia);
    QVariant chaveDaLinha();
    void relata(const Falha &falha);
    void gravaReducao(const QDate &dia, const QDateTime &agora);

    db::Databases &m_databases;
    log::ActivityLog &m_log;
    Relator m_relator;

    db::Query ReducoesZ_Pel_Query;
    db::Query Caixas_Query;
    db::Query ReducoesZ_Quor_Query;
    db::Query Importacao_Z_Quor_Query;
    TabelasDaImportacao *m_tabelas = nullptr;
    QString m_lote; // the batch opened by abreLote
    int m_removidas = 0;
    int m_relatadas = 0; // reports made by the last pass
    std::vector<ReducaoGravada> m_gravadas;
};

} // namespace qp::import
