// The receivables of an imported sale: its title, the instalments each payment row gives,
// their payments and cheques. The sale of 5 December 2016 is on the store's cash
// condition 2 or, with a form on credit, on its credit condition 3; forms: 01 cash (settles
// at once), 02 card on credit, 03 cheque (neither settles at once).
#include "SalesImportFixture.h"

using qp::test::SalesImportFixture;

namespace {

// Each test writes a sale and its payment, card and cheque rows into the point-of-sale database,
// runs one import cycle, and compares what reached the ERP tables as short text. cupom() starts
// the sale, and the rows added after it belong to it through the id "T" plus the coupon number.
// Card and cheque rows also name the GUID of their payment row. All rows must be in place before
// ciclo() runs. The last tests make an ERP table refuse rows through a trigger, then drop it and
// run the cycle again on the same sale.
class TituloCupom : public SalesImportFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first: the UPDATE below changes a condition that must
        // already exist, and an UPDATE that matches no row raises no error.
        SalesImportFixture::SetUp();
        // The three intervals are days counted from the sale, so 5 December 2016 gives 4 January,
        // 3 February and 5 March 2017. Neither added form settles at once (Baixar_Automaticamente
        // is 0); their ids 4 and 5 come back as the last field of parcelas().
        erp().exec("UPDATE emp_Condicoes_Pagamento SET Parcela_01 = 30, Parcela_02 = 60, Parcela_03 = 90 WHERE "
                   "Id_Condicao_Pagamento = 3;"
                   "INSERT INTO fat_Formas_Pagamento (Id_Forma_Pagamento, Indice_Cupom, Descricao_Cupom, Prazo, Tipo_Pagamento,"
                   " Baixar_Automaticamente, Id_Portador) VALUES (4, '04', 'Cheque pre', 1, 12, 0, 14), (5, '05', 'Crediario', "
                   "1, 7, 0, 15)");
    }

    // A sale of `total` with one line, in a batch of its own.
    void cupom(int numero, double total)
    {
        // Tests spell this same id by hand when they call pagamento(), so coupon 4 must be paid as
        // "T4".
        const QString id = QString("T%1").arg(numero);
        venda(id, numero, QString("TOTVENDA = %1").arg(total));
        linha(id, numero, 1001, QString("PCOVENDA = %1").arg(total));
        fila(id);
    }
    void cartao(int numero, const QString &guid, int parcelas)
    {
        pos().exec(
            QString("INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES ('T%1', '%2', %3)").arg(numero).arg(guid).arg(parcelas));
    }
    // `vencimento` is written day, month, year without separators: "05012017" is expected back as
    // 2017-01-05. `guid` must repeat the one given to pagamento(), and several cheques may share
    // it.
    void cheque(int numero, const QString &guid, const QString &chequeNumero, const QString &vencimento)
    {
        pos().exec(QString("INSERT INTO CHEQUEDTO (ID, GUID, NUMERO, COMPENSA, BANCO, AGENCIA, CONTA, DATA_VENC) VALUES"
                           " ('T%1', '%2', '%3', '018', '001', '1234', '5678-9', '%4')")
                       .arg(numero)
                       .arg(guid, chequeNumero, vencimento));
    }

    // "number:value:due day:settled:form" per instalment of the coupon's title.
    QString parcelas(int numero)
    {
        // An instalment due on the day the test runs is written 'hoje', so the expected text holds
        // on any date. CONCAT_WS leaves out NULL fields, so a missing value would shorten the
        // entry instead of showing as a blank. A coupon without instalments gives "NULL".
        return erpValor(QString("SELECT GROUP_CONCAT(CONCAT_WS(':', p.Numero_Parcela, p.Valor_Parcela,"
                                " IF(p.Data_Vencimento = CURDATE(), 'hoje', p.Data_Vencimento), p.Situacao, p.Id_Forma_Pagamento)"
                                " ORDER BY p.Numero_Parcela) FROM crb_Parcelas p JOIN crb_Titulos t ON t.Id_Titulo = p.Id_Titulo"
                                " JOIN fis_Notas_Saidas n ON n.Id_Nota = t.Id_Nota WHERE n.Numero = %1")
                            .arg(numero));
    }
    // "value:situation" of the coupon's title.
    QString titulo(int numero)
    {
        // GROUP_CONCAT makes a second title for the same coupon show up as a second entry, so the
        // comparisons also prove there is just one.
        return erpValor(QString("SELECT GROUP_CONCAT(CONCAT(t.Valor_Titulo, ':', t.Situacao)) FROM crb_Titulos t"
                                " JOIN fis_Notas_Saidas n ON n.Id_Nota = t.Id_Nota WHERE n.Numero = %1")
                            .arg(numero));
    }
    // "instalment number:amount paid" per payment of the coupon's title.
    QString pagamentos(int numero)
    {
        // The joins start from the payments, so an open instalment adds nothing, and a coupon with
        // no payment at all reads "NULL".
        return erpValor(
            QString("SELECT GROUP_CONCAT(CONCAT(p.Numero_Parcela, ':', g.Valor_Pago) ORDER BY p.Numero_Parcela)"
                    " FROM crb_Pagamentos g JOIN crb_Parcelas p ON p.Id_Parcela = g.Id_Parcela"
                    " JOIN crb_Titulos t ON t.Id_Titulo = p.Id_Titulo JOIN fis_Notas_Saidas n ON n.Id_Nota = t.Id_Nota"
                    " WHERE n.Numero = %1")
                .arg(numero));
    }
};

TEST_F(TituloCupom, CashWithChangeIsOneSettledInstalmentWithItsPayment)
{
    cupom(1, 96.50);
    // The customer hands over 100.00 and gets 3.50 back; title, instalment and payment must all
    // carry the net 96.50.
    pagamento("T1", 1, "01", 100, 3.50);
    ciclo();
    EXPECT_EQ(titulo(1), "96.5000:1");
    EXPECT_EQ(parcelas(1), "1:96.5000:2016-12-05:1:1");
    EXPECT_EQ(pagamentos(1), "1:96.5000");
    // No filter on the coupon is needed, as this sale is the only one in the test.
    EXPECT_EQ(
        erpLinha("SELECT t.Id_Titulo, t.Tipo, t.Serie, t.Numero_Titulo, t.Id_Endereco, t.Id_Condicao_Pagamento, t.Data_Emissao,"
                 " t.Incluido_Por, p.Tipo_Cobranca, p.Tipo_Documento, p.Id_Portador, g.Data_Pagamento, g.Data_Baixa,"
                 " g.Numero_Documento_Pagamento, g.Situacao, g.Id_Portador_Pagamento"
                 " FROM crb_Titulos t JOIN crb_Parcelas p ON p.Id_Titulo = t.Id_Titulo"
                 " JOIN crb_Pagamentos g ON g.Id_Parcela = p.Id_Parcela"),
        QStringList({"1", "-7", "CF", "1", "100", "2", "2016-12-05", "caixa1", "9", "1", "11", "2016-12-05 00:00:00",
                     "2016-12-05 00:00:00", "1", "1", "11"}));
    EXPECT_EQ(erpValor("SELECT Id_Titulo_Receber FROM sis_IDs"), "1");
    EXPECT_EQ(restoNoPelmora("T1"), 0);
}

TEST_F(TituloCupom, ACreditSaleHasTheCashEntryAndTheCardInstalmentsAtTheConditionsDays)
{
    cupom(2, 120);
    // Within a credit sale the cash part becomes instalment 0, due on the day of the import, while
    // the card's instalments count from 1 and from the sale's date.
    pagamento("T2", 2, "01", 30, 0, "G-DIN");
    pagamento("T2", 2, "02", 90, 0, "G-CAR");
    cartao(2, "G-CAR", 3);
    ciclo();
    // Situation 2 marks a title paid in part: 30.00 of 120.00 is settled. A title paid in full
    // reads 1, one with nothing paid reads 0.
    EXPECT_EQ(titulo(2), "120.0000:2");
    EXPECT_EQ(parcelas(2), "0:30.0000:hoje:1:1,1:30.0000:2017-01-04:0:2,2:30.0000:2017-02-03:0:2,3:30.0000:2017-03-05:0:2");
    EXPECT_EQ(pagamentos(2), "0:30.0000");
    // This reads the title without naming a coupon, so it has to run before the second sale is
    // imported.
    EXPECT_EQ(erpValor("SELECT Id_Condicao_Pagamento FROM crb_Titulos"), "3");

    // 100.00 in three: three of 33.33, the Part's rounding, no remainder anywhere.
    cupom(3, 100);
    pagamento("T3", 3, "02", 100, 0, "G3");
    cartao(3, "G3", 3);
    ciclo();
    EXPECT_EQ(titulo(3), "100.0000:0");
    // Three times 33.33 is 99.99, while the title above keeps the full 100.00.
    EXPECT_EQ(parcelas(3), "1:33.3300:2017-01-04:0:2,2:33.3300:2017-02-03:0:2,3:33.3300:2017-03-05:0:2");
}

TEST_F(TituloCupom, ChequesOfOnePaymentAreStoredOnceAgainstOneInstalment)
{
    // On credit, post-dated: one instalment for the payment, due on its first cheque.
    cupom(4, 200);
    pagamento("T4", 4, "04", 200, 0, "G4");
    cheque(4, "G4", "000101", "05012017");
    cheque(4, "G4", "000102", "05022017");
    ciclo();
    // The due day comes from the earlier cheque, 5 January, and not from the condition's 30 days,
    // which would give 4 January.
    EXPECT_EQ(parcelas(4), "1:200.0000:2017-01-05:0:4");
    EXPECT_EQ(titulo(4), "200.0000:0");
    // IFNULL keeps a place for the absent payment key, which CONCAT_WS would otherwise drop. Both
    // cheques end in 1, the number of the one instalment they share, yet each keeps its own date.
    EXPECT_EQ(
        erpValor("SELECT GROUP_CONCAT(CONCAT_WS(':', c.Numero, c.PreDatado, c.BomPara, IFNULL(c.Id_Pagamento, '-'), c.Status,"
                 " c.Comp, c.Banco, c.Agencia, c.Conta, c.Data_Emissao, c.Id_Endereco, c.Id_Portador, p.Numero_Parcela)"
                 " ORDER BY c.Numero) FROM crb_Cheques c JOIN crb_Parcelas p ON p.Id_Parcela = c.Id_Parcela"),
        "000101:1:2017-01-05:-:RC:018:001:1234:5678-9:2016-12-05:100:14:1,"
        "000102:1:2017-02-05:-:RC:018:001:1234:5678-9:2016-12-05:100:14:1");
    EXPECT_EQ(restoNoPelmora("T4"), 0);

    // A cash sale by cheque: due on the cheque, open, not post-dated.
    cupom(5, 50);
    pagamento("T5", 5, "03", 50, 0, "G5");
    cheque(5, "G5", "000200", "20122016");
    ciclo();
    EXPECT_EQ(parcelas(5), "1:50.0000:2016-12-20:0:3");
    EXPECT_EQ(titulo(5), "50.0000:0");
    EXPECT_EQ(pagamentos(5), "NULL");
    // The cheque is dated 15 days after the sale, but on the cash condition it is still stored as
    // not post-dated, with no BomPara date.
    EXPECT_EQ(erpValor("SELECT CONCAT_WS(':', PreDatado, IFNULL(BomPara, '-')) FROM crb_Cheques WHERE Numero = '000200'"), "0:-");
}

TEST_F(TituloCupom, EachPaymentRowGivesInstalmentsWorthItsOwnAmount)
{
    // A cash sale paid partly in cash (with change) and partly by cheque.
    cupom(6, 68);
    pagamento("T6", 6, "01", 30, 2, "G6A");
    pagamento("T6", 6, "03", 40, 0, "G6B");
    cheque(6, "G6B", "000300", "10122016");
    ciclo();
    // The cash row is worth 30 - 2 = 28.00, and with the cheque's 40.00 that makes the sale's
    // 68.00. On the cash condition the cash part is numbered 1, not 0.
    EXPECT_EQ(parcelas(6), "1:28.0000:2016-12-05:1:1,2:40.0000:2016-12-10:0:3");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM crb_Cheques"), "1");

    // On credit: a card without a count of instalments, a form on credit without card or
    // cheque rows; each is owed in full.
    cupom(7, 150);
    pagamento("T7", 7, "02", 100, 0, "G7A");
    cartao(7, "G7A", 0);
    pagamento("T7", 7, "05", 50, 0, "G7B");
    ciclo();
    // Numbers run on from one payment row to the next, but the days start afresh: instalment 2 is
    // the first of its own row, so it too falls due after 30 days.
    EXPECT_EQ(parcelas(7), "1:100.0000:2017-01-04:0:2,2:50.0000:2017-01-04:0:5");
    EXPECT_EQ(erpValor("SELECT SUM(p.Valor_Parcela) FROM crb_Parcelas p JOIN crb_Titulos t ON t.Id_Titulo = p.Id_Titulo"
                       " JOIN fis_Notas_Saidas n ON n.Id_Nota = t.Id_Nota WHERE n.Numero = 7"),
              "150.0000");
}

TEST_F(TituloCupom, ACardBeyondTheConditionsDaysGoesOnAtItsLastInterval)
{
    QStringList dias;
    for (int i = 1; i <= 24; ++i) {
        // The column number is padded to two digits, giving Parcela_01 = 10 up to Parcela_24 =
        // 240.
        dias << QString("Parcela_%1 = %2").arg(i, 2, 10, QChar('0')).arg(i * 10);
    }
    erp().exec("UPDATE emp_Condicoes_Pagamento SET " + dias.join(", ") + " WHERE Id_Condicao_Pagamento = 3");
    cupom(8, 260);
    pagamento("T8", 8, "02", 260, 0, "G8");
    // Two instalments more than the condition has days for; 260.00 in 26 gives 10.00 each.
    cartao(8, "G8", 26);
    ciclo();
    const QStringList todas = parcelas(8).split(',');
    // A fatal check, because the lines below index up to entry 25 of the list.
    ASSERT_EQ(todas.size(), 26);
    EXPECT_EQ(todas[0], "1:10.0000:2016-12-15:0:2");
    EXPECT_EQ(todas[23], "24:10.0000:2017-08-02:0:2"); // 240 days
    EXPECT_EQ(todas[24], "25:10.0000:2017-08-12:0:2"); // + the last interval, 10 days
    EXPECT_EQ(todas[25], "26:10.0000:2017-08-22:0:2");
}

// Instalments, payments and cheques are written a statement per kind, each with the keys of
// the rows it belongs to.
TEST_F(TituloCupom, ACashChequeThatSettlesAtOnceCarriesItsInstalmentsAndItsPaymentsKeys)
{
    // With this flag the cheque's instalment is paid during the import, which is what gives the
    // cheques a payment key to carry.
    erp().exec("UPDATE fat_Formas_Pagamento SET Baixar_Automaticamente = 1 WHERE Indice_Cupom = '03'");
    cupom(6, 68);
    pagamento("T6", 6, "01", 30, 2, "G6A");
    pagamento("T6", 6, "03", 40, 0, "G6B");
    cheque(6, "G6B", "000300", "10122016");
    cheque(6, "G6B", "000301", "10012017");
    ciclo();
    EXPECT_EQ(parcelas(6), "1:28.0000:2016-12-05:1:1,2:40.0000:2016-12-10:1:3");
    EXPECT_EQ(pagamentos(6), "1:28.0000,2:40.0000");
    // The join accepts a cheque only if its payment belongs to the same instalment. The 40.00
    // appears twice because both cheques point to one payment, as the check above shows.
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(CONCAT(c.Numero, ':', p.Numero_Parcela, ':', g.Valor_Pago) ORDER BY c.Numero)"
                       " FROM crb_Cheques c JOIN crb_Parcelas p ON p.Id_Parcela = c.Id_Parcela"
                       " JOIN crb_Pagamentos g ON g.Id_Pagamento = c.Id_Pagamento AND g.Id_Parcela = p.Id_Parcela"),
              "000300:2:40.0000,000301:2:40.0000");
}

TEST_F(TituloCupom, APaymentOrChequeTheErpRefusesKeepsTheWholeSale)
{
    // Settling the cheque at once means both payment rows produce a payment, and the sale writes
    // to both tables tried below.
    erp().exec("UPDATE fat_Formas_Pagamento SET Baixar_Automaticamente = 1 WHERE Indice_Cupom = '03'");
    const struct {
        const char *tabela;
        const char *linha;
    } casos[] = {{"crb_Pagamentos", "Pagamentos_Quor_Query(): Erro gravando pagamento do cupom: 6 - recusado"},
                 {"crb_Cheques", "Grava_Cheques_Parcela(): Erro gravando cheque do cupom: 6 - recusado"}};
    cupom(6, 68);
    pagamento("T6", 6, "01", 30, 2, "G6A");
    pagamento("T6", 6, "03", 40, 0, "G6B");
    cheque(6, "G6B", "000300", "10122016");
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.tabela);
        // The trigger refuses every insert into the one table under test. Its name is the same in
        // each round, so it must be dropped before the next round creates it.
        erp().exec(QString("CREATE TRIGGER recusa BEFORE INSERT ON %1 FOR EACH ROW"
                           " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado'")
                       .arg(caso.tabela));
        EXPECT_EQ(ciclo().mantidos, 1);
        EXPECT_TRUE(linhasLog().contains(caso.linha)) << linhasLog().join('\n').toStdString();
        // A sum of zero over the five tables shows that the rows of the other kinds did not stay
        // behind either.
        EXPECT_EQ(erpValor("SELECT (SELECT COUNT(*) FROM fis_Notas_Saidas) + (SELECT COUNT(*) FROM crb_Titulos)"
                           " + (SELECT COUNT(*) FROM crb_Parcelas) + (SELECT COUNT(*) FROM crb_Pagamentos)"
                           " + (SELECT COUNT(*) FROM crb_Cheques)"),
                  "0");
        erp().exec("DROP TRIGGER recusa");
    }
    // The sale was not entered again: being kept is what lets this cycle import it once nothing
    // refuses it.
    EXPECT_EQ(ciclo().concluidos, 1);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM crb_Cheques"), "1");
}

TEST_F(TituloCupom, AnInstalmentTheErpRefusesKeepsTheWholeSale)
{
    // Only the second instalment is refused, so the zero counts below also cover a first
    // instalment that the trigger lets through.
    erp().exec("CREATE TRIGGER recusa BEFORE INSERT ON crb_Parcelas FOR EACH ROW"
               " IF NEW.Numero_Parcela = 2 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'parcela recusada'; END IF");
    cupom(9, 90);
    pagamento("T9", 9, "02", 90, 0, "G9");
    cartao(9, "G9", 3);
    EXPECT_EQ(ciclo().mantidos, 1);
    EXPECT_TRUE(linhasLog().contains("Grava_Parcela(): Erro gravando parcela do cupom: 9 - parcela recusada"));
    EXPECT_EQ(erpValor("SELECT (SELECT COUNT(*) FROM fis_Notas_Saidas) + (SELECT COUNT(*) FROM crb_Titulos)"
                       " + (SELECT COUNT(*) FROM crb_Parcelas) + (SELECT COUNT(*) FROM est_Movimentacoes)"),
              "0");
    // The title's identifier was drawn and stays unused.
    EXPECT_EQ(erpValor("SELECT Id_Titulo_Receber FROM sis_IDs"), "1");
    erp().exec("DROP TRIGGER recusa");
    EXPECT_EQ(ciclo().concluidos, 1);
    // The retry draws a new identifier, so the only title is number 2 and number 1 remains a gap.
    EXPECT_EQ(erpValor("SELECT Id_Titulo FROM crb_Titulos"), "2");
    EXPECT_EQ(parcelas(9), "1:30.0000:2017-01-04:0:2,2:30.0000:2017-02-03:0:2,3:30.0000:2017-03-05:0:2");
    EXPECT_EQ(restoNoPelmora("T9"), 0);
}

} // namespace
