// The payment condition of a coupon and the cash received, as the invoice header keeps them.
#include "SalesImportFixture.h"

using qp::test::SalesImportFixture;

namespace {

class CondicaoPagamento : public SalesImportFixture {
protected:
    // One sale per coupon number in the batch, each with one line.
    void cupom(int numero, const QString &set = {})
    {
        venda("P1", numero, set);
        linha("P1", numero, 1001);
    }
    QStringList nota(int numero)
    {
        return erpLinha(
            QString("SELECT Id_Condicao_Pagamento, Valor_Entrada, Id_Portador FROM fis_Notas_Saidas WHERE Numero = %1")
                .arg(numero));
    }
};

TEST_F(CondicaoPagamento, CashOrTermsChooseTheStoresCouponConditions)
{
    cupom(1);
    pagamento("P1", 1, "1", 50, 7.5); // "1" is form "01", cash
    cupom(2);
    pagamento("P1", 2, "01", 20, 0);
    pagamento("P1", 2, "01", 30, 5);
    cupom(3);
    pagamento("P1", 3, "01", 30, 0);
    pagamento("P1", 3, "02", 70, 0); // a form on terms
    cupom(4);                        // no payment rows
    fila("P1");
    ciclo();
    EXPECT_EQ(nota(1), QStringList({"2", "42.5000", "11"}));
    EXPECT_EQ(nota(2), QStringList({"2", "45.0000", "11"}));
    EXPECT_EQ(nota(3), QStringList({"3", "30.0000", "12"})); // holder of the last payment's form
    EXPECT_EQ(nota(4), QStringList({"2", "0.0000", "11"}));
    EXPECT_TRUE(linhasLog().filter("Busca_Condicao_Pagamento").isEmpty());
}

TEST_F(CondicaoPagamento, AnUnknownSpeciesKeepsTheSaleUntilItsFormIsRegistered)
{
    cupom(5);
    pagamento("P1", 5, "02", 10, 0);
    pagamento("P1", 5, "123", 50, 0); // cut to "12": no such form
    fila("P1");
    EXPECT_EQ(ciclo().mantidos, 1);
    const QStringList logged = linhasLog();
    EXPECT_TRUE(logged.contains("Busca_Condicao_Pagamento(): Erro no cupom: 5 - Espécie: \"12\" não encontrada."));
    EXPECT_TRUE(
        logged.contains("Gera_Parcelas_A_Prazo(): Erro gerando parcela do cupom: 5 - Forma de pagamento: \"12\" não encontrada."))
        << logged.join('\n').toStdString();
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "0");

    erp().exec("INSERT INTO fat_Formas_Pagamento (Id_Forma_Pagamento, Indice_Cupom, Descricao_Cupom, Prazo, Tipo_Pagamento,"
               " Baixar_Automaticamente, Id_Portador) VALUES (12, '12', 'Vale', 0, 5, 1, 14)");
    EXPECT_EQ(ciclo().concluidos, 1);
    EXPECT_EQ(nota(5), QStringList({"3", "0.0000", "14"}));
}

TEST_F(CondicaoPagamento, AnOrdersConditionComesFirstThenTheStoresThenTheCustomers)
{
    erp().exec("INSERT INTO est_Saidas (Id_Nota, Numero, Tipo, Situacao, Id_Condicao_Pagamento) VALUES (900, 55, -2, 0, 5),"
               " (901, 56, -2, 0, NULL)");
    cupom(1, "NUMPRE = 55");
    pagamento("P1", 1, "02", 10, 0);
    cupom(2, "NUMPRE = 56"); // the order has none: the customer's
    fila("P1");
    ciclo();
    EXPECT_EQ(nota(1)[0], "5");
    EXPECT_EQ(nota(2)[0], "4");

    // Only one of the store's two conditions set: the store is not asked.
    erp().exec("UPDATE sis_Lojas SET Id_Condicao_Pagamento_Cupom_A_Vista = 3, Id_Condicao_Pagamento_Cupom_A_Prazo = 0");
    venda("P2", 3);
    linha("P2", 3, 1001);
    fila("P2");
    ciclo();
    EXPECT_EQ(nota(3)[0], "4");
}

TEST_F(CondicaoPagamento, WithoutAnyConditionTheSaleGoesOnWithConditionOne)
{
    erp().exec("UPDATE sis_Lojas SET Id_Condicao_Pagamento_Cupom_A_Vista = NULL;"
               "UPDATE emp_Empresas SET Cli_Id_Condicao_Pagamento = NULL");
    cupom(7);
    fila("P1");
    ciclo();
    EXPECT_TRUE(linhasLog().contains(
        "Busca_Condicao_Pagamento(): Erro no cupom: 7 - Não foi possível determinar a condição de pagamento."));
    EXPECT_EQ(nota(7)[0], "1");

    // A condition that does not exist reads as 0 on the invoice.
    erp().exec("UPDATE emp_Empresas SET Cli_Id_Condicao_Pagamento = 99");
    venda("P2", 8);
    linha("P2", 8, 1001);
    fila("P2");
    ciclo();
    EXPECT_EQ(nota(8)[0], "0");
}

} // namespace
