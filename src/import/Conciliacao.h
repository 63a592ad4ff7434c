#pragma once

#include "db/Query.h"
#include "import/RegrasConciliacao.h"

#include <QDate>
#include <QList>
#include <optional>

namespace qp::db {
class Connection;
}

namespace qp::import {

// The registers' days read from both sides for the check of RegrasConciliacao: the
// Z-reductions (pdv_ReducoesZ), the import's invoices, the sales still waiting in the point
// of sale's export database and the sales put aside. Reads only.
//
// The ERP side of a register's day is the import's own record of what it stored
// (QuorPelmora_Importacoes, kind 'V': register, day, number and the invoice it made), each
// invoice with its Valor_Nota and its state as the ERP holds them now, so that an invoice
// cancelled or edited in the ERP since shows as it stands, and one deleted there shows as
// missing. Where the ERP has no such record (an account that could not create it), the
// import's invoices are those of its invoice type (-7) of the register, issued that day.
class Conciliacao {
public:
    Conciliacao(db::Connection &erp, db::Connection &pdv);
    Conciliacao(const Conciliacao &) = delete;
    Conciliacao &operator=(const Conciliacao &) = delete;

    // Every register and day of [de, ate] with a Z-reduction or an invoice of the import,
    // by register and day; with `idCaixa`, that register's only. Errors reach the caller.
    QList<ConciliacaoDoDia> confere(const QDate &de, const QDate &ate, std::optional<qint64> idCaixa = std::nullopt);

private:
    db::Query Tabelas_Conciliacao_Query;
    db::Query Caixas_Conciliacao_Query;
    db::Query Reducoes_Conciliacao_Query;
    db::Query Notas_Registradas_Query;
    db::Query Notas_Tipo_Query;
    db::Query Vendas_Conciliacao_Pel_Query;
    db::Query De_Lado_Conciliacao_Query;
};

} // namespace qp::import
