// A cancelled coupon: the invoice it produced cancelled with its receivables and stock, or
// an invoice created already cancelled.
#include "SalesImportFixture.h"

using qp::test::SalesImportFixture;

namespace {

class CancelamentoCupom : public SalesImportFixture {
protected:
    // Coupon 20 of 25.00: two lines, 5.00 in cash and 20.00 by card in two.
    void vendaComRecebiveis(const QString &id, const QString &cancelada = "N")
    {
        venda(id, 20, "TOTVENDA = 25, CANCELADA = '" + cancelada + "', OPERADOR = 'ana'");
        linha(id, 20, 1001, "PCOVENDA = 15");
        linha(id, 20, 1002);
        pagamento(id, 20, "01", 5, 0, id + "-D");
        pagamento(id, 20, "02", 20, 0, id + "-C");
        pos().exec("INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES (" + quoted(id) + ", " + quoted(id + "-C") + ", 2)");
        fila(id);
    }
    // The cancellation of coupon 20 as the point of sale sends it.
    void cancelamento(const QString &id, const QString &set = {})
    {
        venda(id, 20, "CANCELADA = 'S', OPERADOR = 'gerente'" + (set.isEmpty() ? QString() : ", " + set));
        fila(id);
    }
    // What the ERP holds for the coupon, as a row of states.
    QStringList estado()
    {
        return erpLinha("SELECT (SELECT GROUP_CONCAT(CONCAT_WS(':', Situacao, Situacao_SEFAZ, IFNULL(Motivo_Cancelamento, '-'),"
                        " IFNULL(Cancelado_Por, '-')) ORDER BY Id_Nota) FROM fis_Notas_Saidas),"
                        " (SELECT GROUP_CONCAT(Situacao ORDER BY Id_Item) FROM fis_Itens_Saidas),"
                        " (SELECT GROUP_CONCAT(CONCAT_WS(':', Situacao, IFNULL(Comentario_Cancelamento, '-'))) FROM crb_Titulos),"
                        " (SELECT GROUP_CONCAT(Situacao ORDER BY Numero_Parcela) FROM crb_Parcelas),"
                        " (SELECT GROUP_CONCAT(Situacao) FROM crb_Pagamentos),"
                        " (SELECT GROUP_CONCAT(CONCAT_WS(':', Id_Produto, Entrada_Saida, Status) ORDER BY Id_Movimentacao)"
                        " FROM est_Movimentacoes)");
    }
};

TEST_F(CancelamentoCupom, AnImportedSaleIsCancelledWithItsReceivablesAndItsStockReversedOnce)
{
    vendaComRecebiveis("V1");
    ciclo();
    ASSERT_EQ(estado(), QStringList({"0:N:-:-", "0,0", "2:-", "1,0,0", "1", "1001:-1:0,1002:-1:0"}));
    linhasLog();

    cancelamento("X1");
    EXPECT_EQ(ciclo().concluidos, 1);
    const QStringList logged = linhasLog();
    EXPECT_TRUE(logged.contains("Cancelando nota: 001-20")) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.contains("Nota: 001-20 cancelada corretamente."));
    EXPECT_EQ(estado(),
              QStringList({"1:C:5:gerente", "1,1", "3:Cupom Cancelado", "3,3,3", "3", "1001:-1:1,1002:-1:1,1001:1:2,1002:1:2"}));
    EXPECT_EQ(erpValor("SELECT Comentario_Cancelamento FROM fis_Notas_Saidas"), "Cupom 20 Cancelado.");
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Historico) FROM crb_Parcelas"), "Cupom Cancelado,Cupom Cancelado,Cupom Cancelado");
    EXPECT_EQ(erpValor("SELECT CONCAT_WS('|', Observacoes, Alterado_Por) FROM crb_Pagamentos"), "Cupom Cancelado|gerente");
    // The reversal copies the exit and enters it on the cancellation's day.
    EXPECT_EQ(erpLinha("SELECT Quantidade, Valor_Venda, Tipo, Id_Item = (SELECT Id_Item FROM est_Movimentacoes WHERE Status = 1"
                       " AND Id_Produto = 1001), Data_Movimentacao, Data_Entrada_Saida, Incluido_Por"
                       " FROM est_Movimentacoes WHERE Status = 2 AND Id_Produto = 1001"),
              QStringList({"1.0000", "15.0000", "-7", "1", "2016-12-05", "2016-12-05", "gerente"}));
    EXPECT_EQ(
        erpValor(
            "SELECT CONCAT_WS('|', Cancelado_Por, Cancelado_Em) FROM est_Movimentacoes WHERE Status = 1 AND Id_Produto = 1002"),
        "gerente|2016-12-05 00:00:00");
    EXPECT_EQ(restoNoPelmora("X1"), 0);

    // The same cancellation again (queued twice, or replayed after an interruption).
    cancelamento("X2");
    EXPECT_EQ(ciclo().concluidos, 1);
    EXPECT_TRUE(linhasLog().contains("Cupom 20 já cancelado anteriormente (NF 001-20); removendo do Pelmora."));
    EXPECT_EQ(estado(),
              QStringList({"1:C:5:gerente", "1,1", "3:Cupom Cancelado", "3,3,3", "3", "1001:-1:1,1002:-1:1,1001:1:2,1002:1:2"}));
    EXPECT_EQ(restoNoPelmora("X2"), 0);
}

TEST_F(CancelamentoCupom, ASaleNeverImportedIsCreatedCancelledWithItsLinesOrOnePlaceholder)
{
    // With its lines, arriving before the sale ever was imported: no stock, no title.
    vendaComRecebiveis("S1", "S");
    EXPECT_EQ(ciclo().concluidos, 1);
    EXPECT_TRUE(linhasLog().contains("NF: 001-20 gerada corretamente para o cupom Cancelado 20"));
    EXPECT_EQ(estado(), QStringList({"1:C:5:ana", "1,1", "NULL", "NULL", "NULL", "NULL"}));
    EXPECT_EQ(restoNoPelmora("S1"), 0);

    // Without lines: one placeholder item.
    venda("S2", 21, "CANCELADA = 'S'");
    fila("S2");
    EXPECT_EQ(ciclo().concluidos, 1);
    EXPECT_EQ(
        erpLinha("SELECT i.Id_Produto, i.Id_Unidade, i.CFOP, i.Quantidade, i.Valor_Mercadoria, i.Situacao, i.Sequencia_Item,"
                 " n.Situacao FROM fis_Itens_Saidas i JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota WHERE n.Numero = 21"),
        QStringList({"-1", "PC", "5.102", "0.0000", "0.0000", "1", "1", "1"}));
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM est_Movimentacoes"), "0");

    // The sale itself arriving after its cancellation finds the cancelled invoice and adds
    // nothing; a cancellation of another day is another coupon, created cancelled.
    vendaComRecebiveis("S3");
    ciclo();
    cancelamento("S4", "DATAMOVI = '06122016'");
    ciclo();
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(CONCAT(DATE_FORMAT(Data_Emissao, '%d'), ':', Situacao) ORDER BY Id_Nota)"
                       " FROM fis_Notas_Saidas WHERE Numero = 20"),
              "05:1,06:1");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM crb_Titulos"), "0");
    EXPECT_EQ(restoNoPelmora("S3") + restoNoPelmora("S4"), 0);
}

TEST_F(CancelamentoCupom, AnUnknownRegisterKeepsTheCancellationUntilItIsRegistered)
{
    cancelamento("R1", "NUMSERIE = 'ECF404', NUMPRE = 8");
    linha("R1", 20, 1001);
    EXPECT_EQ(ciclo().mantidos, 1);
    EXPECT_TRUE(linhasLog().contains("Erro Cancelando Cupom: 8 - ECF Série: ECF404 não encontrado no Quorvane (pdv_Caixas)."));
    EXPECT_EQ(restoNoPelmora("R1"), 3);
    erp().exec("INSERT INTO pdv_Caixas VALUES (2, 'ECF404', 'Fab', 'Mod', '002', 'A')");
    EXPECT_EQ(ciclo().concluidos, 1);
    EXPECT_EQ(erpValor("SELECT CONCAT(Controle_Serie, ':', Situacao) FROM fis_Notas_Saidas"), "002:1");
}

} // namespace
