// The pre-sale order that a sale settles.
#include "SalesImportFixture.h"

using qp::test::SalesImportFixture;

namespace {

using PreVendaCupom = SalesImportFixture;

TEST_F(PreVendaCupom, TheOrderIsMarkedAttendedTotallyOrPartlyByTheInvoice)
{
    erp().exec("INSERT INTO est_Saidas (Id_Nota, Numero, Tipo, Situacao, Id_Condicao_Pagamento, Observacoes) VALUES"
               " (900, 55, -2, 0, 5, NULL), (901, 56, -2, 0, 5, 'Cliente busca. ');"
               "INSERT INTO est_Itens_Saidas (Id_Nota, Sequencia_Item, Id_Produto, Quantidade, Situacao) VALUES"
               " (900, 1, 1001, 10, 0), (900, 2, 1002, 4, 0), (901, 1, 1001, 10, 0)");
    // All ten of the first product, and 3 of a product the order does not have: "T" (the
    // order's second product, not sold, does not count).
    venda("O1", 30, "NUMPRE = 55, TOTVENDA = 130");
    linha("O1", 30, 1001, "QTDVENDA = 10");
    linha("O1", 30, 1003, "QTDVENDA = 3");
    fila("O1");
    // Six of the ten: "P".
    venda("O2", 31, "NUMPRE = 56, TOTVENDA = 60");
    linha("O2", 31, 1001, "QTDVENDA = 6");
    fila("O2");
    ciclo();
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(CONCAT_WS('|', Atendida, Id_Nota_Destino = (SELECT Id_Nota FROM fis_Notas_Saidas n"
                       " WHERE n.Numero = 30 + s.Id_Nota - 900), Tipo_Nota_Destino, Observacoes, Situacao) ORDER BY Id_Nota)"
                       " FROM est_Saidas s"),
              "T|1|-7|Nota Contemplada: 001-30|0,P|1|-7|Cliente busca. Nota Contemplada: 001-31|0");
}

} // namespace
