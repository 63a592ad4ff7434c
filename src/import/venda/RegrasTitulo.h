#pragma once

#include "import/venda/CadastroDoCiclo.h"
#include "import/venda/EntradaDaVenda.h"
#include "import/venda/NotaPlanejada.h"
#include "import/venda/Recusa.h"
#include "import/venda/RegrasCondicao.h"

#include <QDate>
#include <QList>
#include <variant>

namespace qp::import::venda {

// What the receivables of a sale read besides the sale's own rows.
struct BaseDoTitulo {
    const CabecalhoNota &cabecalho;
    const ContasPadrao &contas;
    const CondicaoDaVenda &condicao;
    const QList<FormaPagamento> &formas;
    QString truncarArredondar;
    QDate Data_Venda;
};

// The receivable title of a sale with its instalments, payments and cheques: on credit
// terms (Gera_Parcelas_A_Prazo) or in cash (Gera_Parcelas_A_Vista). A payment whose species
// has no form refuses the sale. Lines it logs (an invalid cheque date) go to `linhas`.
std::variant<TituloPlanejado, Recusa> Gera_Titulo(const EntradaDaVenda &entrada, const BaseDoTitulo &base,
                                                  QList<LinhaDoLog> &linhas);

// Instalment i of the condition falls due its Parcela_i days after the sale (none counts 0;
// i below 1 takes Parcela_01). Beyond the 24th it goes on at the condition's last interval
// (its last day set less the one set before it, or 30 days when fewer than two are set).
QDate vencimento(const CondicaoPagamento &condicao, const QDate &Data_Venda, int parcela);

} // namespace qp::import::venda
