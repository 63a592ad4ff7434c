#pragma once

#include "db/Query.h"
#include "import/venda/EntradaDaVenda.h"
#include "import/venda/Recusa.h"

#include <QList>
#include <QString>
#include <optional>

namespace qp::db {
class Connection;
}

namespace qp::import {

class LotesPdv;

// A sale's point-of-sale rows read into values (venda::VendaPdv and the rest), each column
// as the import reads it, with the rules of each column's value (ValoresPdv) checked on the
// way: a value the ERP cannot hold is a refusal ("valor/COLUNA"), never a number cut to fit.
// The rows come from the batches read ahead (LotesPdv); a batch's cards and cheques are read
// once for all its sales, and only when a payment names a GUID.
class LeituraDaVenda {
public:
    LeituraDaVenda(db::Connection &pdv, LotesPdv &lotes);
    ~LeituraDaVenda();
    LeituraDaVenda(const LeituraDaVenda &) = delete;
    LeituraDaVenda &operator=(const LeituraDaVenda &) = delete;

    // A new cycle: nothing of the last one's batches is kept.
    void iniciaCiclo();

    // The sale's header: the current row of `vendas` (VENDADTO).
    static venda::VendaPdv cabecalho(db::Query &vendas);
    // The header's values checked, all of them or only those that name the sale (a
    // cancellation); the first that breaks its rule refuses the sale.
    static std::optional<venda::Recusa> confereCabecalho(db::Query &vendas, bool soIdentidade);

    // The sale's lines and payments into `entrada`, and its batch's cards and cheques when a
    // payment names a GUID, each value checked.
    std::optional<venda::Recusa> leLinhas(venda::EntradaDaVenda &entrada);

    // The products of every sale line waiting in the queue.
    QList<qint64> produtosDaFila();

private:
    struct DoLote;
    const DoLote &doLote(const QString &id);

    LotesPdv &m_lotes;
    db::Query Itens_Vendas_Pel_Query;
    db::Query Pagamentos_Pel_Query;
    db::Query Cartoes_Pel_Query;
    db::Query Cheques_Pel_Query;
    db::Query Produtos_Fila_Pel_Query;
    std::unique_ptr<DoLote> m_doLote; // the batch's cards and cheques, of the last batch asked for
};

} // namespace qp::import
