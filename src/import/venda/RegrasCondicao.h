#pragma once

#include "import/venda/CadastroDoCiclo.h"
#include "import/venda/EntradaDaVenda.h"
#include "import/venda/Recusa.h"

#include <QList>
#include <optional>

namespace qp::import::venda {

// What the sale's payments say: cash or terms, the cash received, and the condition the
// invoice and its receivables use.
struct CondicaoDaVenda {
    bool Venda_A_Prazo = false;        // a payment's form is on credit terms
    double Total_Recebido_A_Vista = 0; // the cash payments less their change
    CondicaoPagamento condicao;        // the chosen one; Id 0 and no days when the ERP has no such row
    // The form the invoice takes its holder from: that of the last payment whose species
    // has a form, else the first form; none when there are no forms.
    std::optional<qsizetype> formaCorrente;
};

// The payment condition: the pre-sale order's, else the store's for cash or for terms
// (when both are set), else the customer's, else condition 1 with an error line. A species
// without a form is reported (an error line) and counted neither as terms nor as cash.
CondicaoDaVenda Busca_Condicao_Pagamento(const EntradaDaVenda &entrada, const CadastroDoCiclo &cadastro, const Cliente &cliente,
                                         QList<LinhaDoLog> &linhas);

} // namespace qp::import::venda
