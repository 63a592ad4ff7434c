#pragma once

#include "import/venda/CadastroDoCiclo.h"
#include "import/venda/EntradaDaVenda.h"
#include "import/venda/NotaPlanejada.h"
#include "import/venda/Recusa.h"
#include "import/venda/RegrasCondicao.h"
#include "import/venda/RegrasItens.h"

#include <QDate>
#include <QList>
#include <optional>
#include <variant>

// The invoice of one coupon, decided from values: what the import writes for it, or why it
// cannot. The path of a sale: identificaVenda (the customer, the register, the day), the
// reader's check that the coupon was not stored before, then Gera_NF_Cupom, whose plan the
// writer stores in the sale's transaction.
namespace qp::import::venda {

// Who and where a coupon is: enough to find its invoice if it was stored before.
struct IdentidadeDaVenda {
    Caixa caixa;
    std::optional<Cliente> cliente; // a sale's; a cancellation is found without it
    QDate Data_Venda;
    qint32 Numero = 0; // the coupon number as the invoice holds it
    QList<LinhaDoLog> linhas;
};

// A sale's customer, register, pre-sale order (logged) and day; a missing customer or
// register, or a day that is no date, refuses it.
std::variant<IdentidadeDaVenda, Recusa> identificaVenda(const EntradaDaVenda &entrada, const CadastroDoCiclo &cadastro);
// A cancelled coupon's register and day, by which its invoice is found.
std::variant<IdentidadeDaVenda, Recusa> identificaCancelamento(const EntradaDaVenda &entrada, const CadastroDoCiclo &cadastro);
// The line of a coupon whose invoice was found stored already.
QString linhaJaImportada(const VendaPdv &venda, const IdentidadeDaVenda &identidade);

// The invoice header (fis_Notas_Saidas) of the sale.
CabecalhoNota Grava_Nota(const EntradaDaVenda &entrada, const CadastroDoCiclo &cadastro, const IdentidadeDaVenda &identidade,
                         const CondicaoDaVenda &condicao, const ItensDaVenda &itens);

// The whole invoice of a sale ("CP") or of a cancelled coupon without one ("SP").
std::variant<NotaPlanejada, Recusa> Gera_NF_Cupom(const EntradaDaVenda &entrada, const CadastroDoCiclo &cadastro);

} // namespace qp::import::venda
