#pragma once

#include "db/Query.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

namespace qp::db {
class Connection;
}

namespace qp::import {

// The point-of-sale rows of the next few batches of the queue, read a statement per table
// for all of them: a batch's sales, their lines and payments, its cards, cheques and
// Z-reductions. The import's datasets are then opened on a batch's (or a coupon's) rows
// from here instead of asking the server batch by batch; a batch that was not read ahead
// (one larger alone than a read holds) is read here on its own. A batch is complete before
// its queue row exists and only the import removes its rows, so what is read stays true
// while the batch is worked on. Every read compares the batch ID byte for byte as well as
// by the server's collation, whose index finds the rows (`K1` and `k1`, `B` and `B ` are
// different batches).
class LotesPdv {
public:
    enum Tabela { Vendas, Itens, Pagamentos, Cartoes, Cheques, Reducoes, kTabelas };

    // Sales whose rows one read holds at most (a few lines and payments each), so that the
    // memory held does not depend on how large the batches are: the first batches that fit
    // are read together, a first batch larger than this on its own, as before.
    static constexpr qint64 kVendasPorLeitura = 256;

    explicit LotesPdv(db::Connection &pdv, qint64 vendasPorLeitura = kVendasPorLeitura);

    // Reads the rows of these batches (forgetting those read before); a batch whose ID the
    // server might tell apart otherwise than this program is left to be read on its own.
    void carrega(const QStringList &ids);
    static QStringList lotesParaLer(const QStringList &candidatos);
    void esquece();
    bool contem(const QString &id) const { return m_lidos.contains(id); }
    // Whether the batch was among those the last read was asked for (read or left out).
    bool considerado(const QString &id) const { return m_candidatos.contains(id); }

    // Opens `destino` on the table's rows of the batch (of its coupon, for lines and
    // payments), from the batches read ahead (true) or read now on their own (false).
    bool abre(Tabela tabela, db::Query &destino, const QString &id);
    bool abre(Tabela tabela, db::Query &destino, const QString &id, qint64 cupom);
    // The table's rows of one batch read on their own into `destino`.
    static void leLote(Tabela tabela, db::Query &destino, const QString &id);

private:
    struct Leitura {
        std::unique_ptr<db::Query> query;
        QHash<QString, std::vector<int>> porLote;
        QHash<QString, std::vector<int>> porCupom; // "ID\nNUMCUPOM"
        int colunas = -1;                          // the table's own, without the batch's position
    };
    qint64 m_vendasPorLeitura;
    db::Query m_contagem;
    std::array<Leitura, kTabelas> m_leituras;
    QStringList m_lidos;
    QStringList m_candidatos;
};

} // namespace qp::import
