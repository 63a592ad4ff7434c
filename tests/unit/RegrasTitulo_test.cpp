// The receivables of a sale decided without a server: its title, the instalments each
// payment row gives, their payments and cheques. As in the database tests, the sale of
// 5 December 2016 is on the store's cash condition 2 or, with a form on credit, on its
// credit condition 3 (days 30, 60, 90); forms 01 cash (settles at once), 02 card on credit,
// 03 cheque, 04 post-dated cheque on credit, 05 credit without card or cheque.
#include "LojaDeTeste.h"

#include "import/venda/RegrasNota.h"
#include "import/venda/RegrasTitulo.h"

using namespace qp::test;

namespace {

// Each test builds a sale with cupom, adds its payments and the batch's card and cheque rows, and
// passes it to titulo, which runs the whole invoice plan and hands back its title. The static
// helpers turn that title into short text, so one comparison covers amounts, dates, states and
// forms together.
class RegrasTitulo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A reference into cadastro, so the three days set here are what titulo later plans with.
        // The days count from the sale: 30 from 5 December 2016 is 4 January 2017.
        CondicaoPagamento &prazo = cadastro.condicoes[3];
        prazo.Parcela[0] = 30;
        prazo.Parcela[1] = 60;
        prazo.Parcela[2] = 90;
        // The last two values come back in the cheque test: 4 as the instalment's
        // Id_Forma_Pagamento and 14 as the cheque's Id_Portador.
        cadastro.formas.append({QStringLiteral("04"), true, 12, false, 4, 14});
        cadastro.formas.append({QStringLiteral("05"), true, 7, false, 5, 15});
    }

    // A sale of `total` with one line.
    EntradaDaVenda cupom(int numero, double total)
    {
        EntradaDaVenda e = vendaDeTeste(numero, total);
        e.venda.ID = QStringLiteral("T%1").arg(numero);
        // The single line is worth the whole total, so the payments a test adds have to come to
        // that total once change is taken off.
        e.itens = {linhaDeTeste(1001, total)};
        return e;
    }
    static CartaoPdv cartao(const std::optional<QString> &guid, int parcelas) { return {guid, parcelas}; }
    static ChequePdv cheque(const std::optional<QString> &guid, const QString &numero, const QString &vencimento)
    {
        // The bank data is the same for every cheque, so tests tell cheques apart by GUID, number
        // and date. The date is text as day, month, year without separators: "05012017" is 5
        // January 2017.
        return {guid,      numero, QStringLiteral("018"), QStringLiteral("001"), QStringLiteral("1234"), QStringLiteral("5678-9"),
                vencimento};
    }

    TituloPlanejado titulo(const EntradaDaVenda &e)
    {
        // The whole plan is kept in nota because a test may also need its log lines, and each call
        // replaces it. The cadastro is read here, so a test must change it before calling titulo.
        nota = planoDe(Gera_NF_Cupom(e, cadastro));
        // A plan without a title becomes an empty one, so the test fails on a readable comparison
        // and does not read an empty optional.
        return nota.titulo.value_or(TituloPlanejado{});
    }
    // "number:value:due day:settled:form" per instalment, "hoje" for the computer's date.
    static QString parcelas(const TituloPlanejado &t, const QDate &hoje)
    {
        QStringList out;
        for (const ParcelaPlanejada &p : t.parcelas) {
            // arg fills the lowest placeholder left, so the calls must stay in the order number,
            // value and due day, state, form. A due day equal to hoje prints as "hoje", which
            // shows that the date came from the computer and not from the sale or the condition.
            out << QStringLiteral("%1:%2:%3:%4:%5")
                       .arg(p.Numero_Parcela)
                       .arg(f4(p.Valor_Parcela),
                            p.Data_Vencimento == hoje ? QStringLiteral("hoje") : p.Data_Vencimento.toString(Qt::ISODate))
                       .arg(p.Situacao)
                       .arg(p.Id_Forma_Pagamento);
        }
        return out.join(u',');
    }
    // The state after the colon is 0 with nothing settled, 1 with everything settled and 2 with
    // only part settled, as the expectations below show.
    static QString situacao(const TituloPlanejado &t) { return f4(t.Valor_Titulo) + u':' + QString::number(t.Situacao); }
    // "instalment number:amount paid" per payment.
    static QString pagamentos(const TituloPlanejado &t)
    {
        QStringList out;
        for (const PagamentoPlanejado &g : t.pagamentos) {
            // g.parcela is a position in t.parcelas, not an instalment number. In a cash sale
            // position 0 holds number 1, while in a credit sale with a cash entry it holds number
            // 0.
            out << QString::number(t.parcelas[g.parcela].Numero_Parcela) + u':' + f4(g.Valor_Pago);
        }
        return out.join(u',');
    }

    // The test framework builds a new fixture for each test, so changes to the store's data in one
    // test don't reach the next.
    CadastroDoCiclo cadastro = lojaDeTeste();
    NotaPlanejada nota;
};

TEST_F(RegrasTitulo, CashWithChangeIsOneSettledInstalmentWithItsPayment)
{
    EntradaDaVenda e = cupom(1, 96.50);
    // 100.00 handed over with 3.50 change leaves 96.50, which is the amount of the instalment and
    // of its payment; the change is never owed or paid.
    e.pagamentos = {pagamentoDeTeste("01", 100, 3.50)};
    const TituloPlanejado t = titulo(e);
    EXPECT_EQ(situacao(t), "96.5000:1");
    EXPECT_EQ(parcelas(t, e.hoje), "1:96.5000:2016-12-05:1:1");
    EXPECT_EQ(pagamentos(t), "1:96.5000");
    // Stops the test here if there is no payment, since the next lines index the first one.
    ASSERT_EQ(t.pagamentos.size(), 1);
    const ParcelaPlanejada &p = t.parcelas[0];
    const PagamentoPlanejado &g = t.pagamentos[0];
    EXPECT_EQ(QStringList({QString::number(t.Tipo), t.Serie, QString::number(t.Numero_Titulo), QString::number(t.Id_Endereco),
                           QString::number(t.Id_Condicao_Pagamento), t.Data_Emissao.toString(Qt::ISODate), t.Incluido_Por,
                           QString::number(p.Tipo_Cobranca), QString::number(p.Tipo_Documento), QString::number(p.Id_Portador),
                           g.Data_Pagamento.toString(Qt::ISODate), g.Data_Baixa.toString(Qt::ISODate),
                           QString::number(g.Numero_Documento_Pagamento), QString::number(g.Situacao),
                           QString::number(g.Id_Portador_Pagamento)}),
              QStringList({"-7", "CF", "1", "100", "2", "2016-12-05", "caixa1", "9", "1", "11", "2016-12-05T00:00:00",
                           "2016-12-05T00:00:00", "1", "1", "11"}));
    // The entry is stamped 7 December at 09:30, while the title's issue, due and payment dates
    // stay on the sale's day, 5 December.
    EXPECT_EQ(QStringList({QString::number(t.Id_Centro_Resultado), QString::number(t.Id_Conta_Padrao), p.Incluido_Por,
                           p.Incluido_Em.toString(Qt::ISODate)}),
              QStringList({"41", "1", "caixa1", "2016-12-07T09:30:00"}));
}

TEST_F(RegrasTitulo, ACreditSaleHasTheCashEntryAndTheCardInstalmentsAtTheConditionsDays)
{
    EntradaDaVenda e = cupom(2, 120);
    // The cash row is the entry: instalment 0, due today and already paid. The card's 90.00 over 3
    // gives 30.00 at 30, 60 and 90 days, numbered from 1. With 30.00 of the 120.00 paid, the
    // title's state is 2.
    e.pagamentos = {pagamentoDeTeste("01", 30, 0, QStringLiteral("G-DIN")),
                    pagamentoDeTeste("02", 90, 0, QStringLiteral("G-CAR"))};
    e.cartoesDoLote = {cartao(QStringLiteral("G-CAR"), 3)};
    TituloPlanejado t = titulo(e);
    EXPECT_EQ(situacao(t), "120.0000:2");
    EXPECT_EQ(parcelas(t, e.hoje),
              "0:30.0000:hoje:1:1,1:30.0000:2017-01-04:0:2,2:30.0000:2017-02-03:0:2,3:30.0000:2017-03-05:0:2");
    EXPECT_EQ(pagamentos(t), "0:30.0000");
    // One form on credit is enough to put the whole sale on condition 3, even with part of it paid
    // in cash.
    EXPECT_EQ(t.Id_Condicao_Pagamento, 3);

    // 100.00 in three: three of 33.33, truncated or rounded, no remainder anywhere.
    for (const QString &modo : {QStringLiteral("A"), QStringLiteral("T")}) {
        // 100 / 3 is 33.333..., which is 33.33 whether cut or rounded. The title keeps 100.00
        // while the three instalments add up to 99.99.
        cadastro.caixas[QStringLiteral("ECF001")].Truncar_Arredondar = modo;
        EntradaDaVenda tres = cupom(3, 100);
        tres.pagamentos = {pagamentoDeTeste("02", 100, 0, QStringLiteral("G3"))};
        tres.cartoesDoLote = {cartao(QStringLiteral("G3"), 3)};
        t = titulo(tres);
        EXPECT_EQ(situacao(t), "100.0000:0");
        EXPECT_EQ(parcelas(t, e.hoje), "1:33.3300:2017-01-04:0:2,2:33.3300:2017-02-03:0:2,3:33.3300:2017-03-05:0:2");
    }
}

TEST_F(RegrasTitulo, ChequesOfOnePaymentAreStoredOnceAgainstOneInstalment)
{
    // On credit, post-dated: one instalment for the payment, due on its first cheque. The
    // batch's other cheques (another sale's) stay out.
    EntradaDaVenda e = cupom(4, 200);
    e.pagamentos = {pagamentoDeTeste("04", 200, 0, QStringLiteral("G4"))};
    // G4's first cheque is due on 5 January, one day after the condition's 30 days, so the
    // expected date can only come from the cheque. G0 stands first with an earlier date, which
    // would show up if the rows weren't filtered by GUID.
    e.chequesDoLote = {cheque(QStringLiteral("G0"), QStringLiteral("000099"), QStringLiteral("01012017")),
                       cheque(QStringLiteral("G4"), QStringLiteral("000101"), QStringLiteral("05012017")),
                       cheque(QStringLiteral("G4"), QStringLiteral("000102"), QStringLiteral("05022017")),
                       cheque(QStringLiteral("G5"), QStringLiteral("000200"), QStringLiteral("20122016"))};
    TituloPlanejado t = titulo(e);
    EXPECT_EQ(parcelas(t, e.hoje), "1:200.0000:2017-01-05:0:4");
    EXPECT_EQ(situacao(t), "200.0000:0");
    QStringList cheques;
    for (const ChequePlanejado &c : t.cheques) {
        // An optional without a value prints as "-". The last part turns the cheque's position in
        // t.parcelas into the instalment's number.
        cheques << QStringList({c.Numero, QString::number(c.PreDatado), c.BomPara ? c.BomPara->toString(Qt::ISODate) : "-",
                                c.pagamento ? QString::number(*c.pagamento) : "-", c.Status, c.Comp, c.Banco, c.Agencia, c.Conta,
                                c.Data_Emissao.toString(Qt::ISODate), QString::number(c.Id_Endereco),
                                QString::number(c.Id_Portador), QString::number(t.parcelas[c.parcela].Numero_Parcela)})
                       .join(u':');
    }
    // Both cheques point at instalment 1 and keep their own dates, though the instalment takes
    // only the first one's. They have no payment because the instalment is still open.
    EXPECT_EQ(cheques, QStringList({"000101:1:2017-01-05:-:RC:018:001:1234:5678-9:2016-12-05:100:14:1",
                                    "000102:1:2017-02-05:-:RC:018:001:1234:5678-9:2016-12-05:100:14:1"}));

    // A cash sale by cheque: due on the cheque, open, not post-dated.
    EntradaDaVenda aVista = cupom(5, 50);
    aVista.pagamentos = {pagamentoDeTeste("03", 50, 0, QStringLiteral("G5"))};
    // The same batch serves this sale: its payment is G5, so the row passed over above, due 20
    // December, is now the one that counts.
    aVista.chequesDoLote = e.chequesDoLote;
    t = titulo(aVista);
    EXPECT_EQ(parcelas(t, e.hoje), "1:50.0000:2016-12-20:0:3");
    EXPECT_EQ(situacao(t), "50.0000:0");
    EXPECT_EQ(pagamentos(t), "");
    ASSERT_EQ(t.cheques.size(), 1);
    EXPECT_FALSE(t.cheques[0].PreDatado);
    // A cheque of a form that isn't on credit carries no date of its own; its 20 December appears
    // just as the instalment's due day.
    EXPECT_FALSE(t.cheques[0].BomPara);
}

// A payment's cards and cheques are those whose GUID is exactly its own: all of them,
// wherever the point of sale's sort puts them, and none for a payment without a GUID (the
// batch's rows without one belong to no payment).
TEST_F(RegrasTitulo, APaymentFindsItsCardsAndChequesByItsOwnGuidOnly)
{
    EntradaDaVenda e = cupom(4, 200);
    e.pagamentos = {pagamentoDeTeste("04", 200, 0, QStringLiteral("G4"))};
    // The middle row differs in case alone. Ignoring case would bring in 000900, and stopping at
    // the first row that doesn't match would lose 000102.
    e.chequesDoLote = {cheque(QStringLiteral("G4"), QStringLiteral("000101"), QStringLiteral("05012017")),
                       cheque(QStringLiteral("g4"), QStringLiteral("000900"), QStringLiteral("05012017")),
                       cheque(QStringLiteral("G4"), QStringLiteral("000102"), QStringLiteral("05022017"))};
    TituloPlanejado t = titulo(e);
    QStringList numeros;
    for (const ChequePlanejado &c : t.cheques) {
        numeros << c.Numero;
    }
    EXPECT_EQ(numeros, QStringList({"000101", "000102"}));

    EntradaDaVenda semGuid = cupom(7, 100);
    semGuid.pagamentos = {pagamentoDeTeste("02", 100)};
    // Neither the payment nor these rows have a GUID. If two missing GUIDs counted as equal, the
    // card would split the 100.00 into four of 25.00 and cheque 000500 would join the title.
    semGuid.cartoesDoLote = {cartao(std::nullopt, 4)};
    semGuid.chequesDoLote = {cheque(std::nullopt, QStringLiteral("000500"), QStringLiteral("05012017"))};
    t = titulo(semGuid);
    EXPECT_EQ(parcelas(t, semGuid.hoje), "1:100.0000:2017-01-04:0:2") << "a form on credit without a card: one instalment";
    EXPECT_TRUE(t.cheques.isEmpty());
}

TEST_F(RegrasTitulo, EachPaymentRowGivesInstalmentsWorthItsOwnAmount)
{
    // A cash sale paid partly in cash (with change) and partly by cheque.
    EntradaDaVenda e = cupom(6, 68);
    // 30.00 less 2.00 change plus 40.00 makes the 68.00. Numbers run on across the payment rows:
    // the cash is 1, settled on the sale's day, and the cheque is 2, open until 10 December.
    e.pagamentos = {pagamentoDeTeste("01", 30, 2, QStringLiteral("G6A")), pagamentoDeTeste("03", 40, 0, QStringLiteral("G6B"))};
    e.chequesDoLote = {cheque(QStringLiteral("G6B"), QStringLiteral("000300"), QStringLiteral("10122016"))};
    TituloPlanejado t = titulo(e);
    EXPECT_EQ(parcelas(t, e.hoje), "1:28.0000:2016-12-05:1:1,2:40.0000:2016-12-10:0:3");
    EXPECT_EQ(t.cheques.size(), 1);

    // On credit: a card without a count of instalments, a form on credit without card or
    // cheque rows; each is owed in full.
    EntradaDaVenda prazo = cupom(7, 150);
    prazo.pagamentos = {pagamentoDeTeste("02", 100, 0, QStringLiteral("G7A")),
                        pagamentoDeTeste("05", 50, 0, QStringLiteral("G7B"))};
    // A count of 0 is taken as one instalment, not as none, so the 100.00 isn't lost or divided by
    // zero. Both rows fall on the condition's first day, 30 days after the sale.
    prazo.cartoesDoLote = {cartao(QStringLiteral("G7A"), 0)};
    t = titulo(prazo);
    EXPECT_EQ(parcelas(t, e.hoje), "1:100.0000:2017-01-04:0:2,2:50.0000:2017-01-04:0:5");
}

TEST_F(RegrasTitulo, ACashChequeThatSettlesAtOnceCarriesItsInstalmentsAndItsPayments)
{
    // formas is indexed by position, so 2 is the third form, 03, the cheque. With this flag its
    // instalment is settled and gets a payment, where the test above leaves it open.
    cadastro.formas[2].Baixar_Automaticamente = true;
    EntradaDaVenda e = cupom(6, 68);
    e.pagamentos = {pagamentoDeTeste("01", 30, 2, QStringLiteral("G6A")), pagamentoDeTeste("03", 40, 0, QStringLiteral("G6B"))};
    e.chequesDoLote = {cheque(QStringLiteral("G6B"), QStringLiteral("000300"), QStringLiteral("10122016")),
                       cheque(QStringLiteral("G6B"), QStringLiteral("000301"), QStringLiteral("10012017"))};
    const TituloPlanejado t = titulo(e);
    EXPECT_EQ(parcelas(t, e.hoje), "1:28.0000:2016-12-05:1:1,2:40.0000:2016-12-10:1:3");
    EXPECT_EQ(pagamentos(t), "1:28.0000,2:40.0000");
    ASSERT_EQ(t.cheques.size(), 2);
    for (const ChequePlanejado &c : t.cheques) {
        // Both are positions counted from 0: the second instalment, whose number is 2, and the
        // second payment. The two cheques share them, so the 40.00 is paid once and not once per
        // cheque.
        EXPECT_EQ(c.parcela, 1);
        EXPECT_EQ(c.pagamento, std::optional<qsizetype>(1));
    }
}

TEST_F(RegrasTitulo, AnInvalidChequeDateIsTodayAndLoggedWhereverItIsRead)
{
    EntradaDaVenda e = cupom(8, 80);
    e.pagamentos = {pagamentoDeTeste("04", 80, 0, QStringLiteral("G8"))};
    // 31 February doesn't exist, so the text has the right shape but gives no valid date.
    e.chequesDoLote = {cheque(QStringLiteral("G8"), QStringLiteral("000400"), QStringLiteral("31022017"))};
    const TituloPlanejado t = titulo(e);
    EXPECT_EQ(parcelas(t, e.hoje), "1:80.0000:hoje:0:4");
    ASSERT_EQ(t.cheques.size(), 1);
    EXPECT_EQ(t.cheques[0].BomPara, e.hoje);
    // Read once for the due day, once for the cheque's date.
    EXPECT_EQ(textos(nota.linhas), QStringList({"Gerando NF sem Pré_Venda...", "Data da Pré-Venda Inválida: 31022017",
                                                "Data da Pré-Venda Inválida: 31022017", "NF: 001-8 gerada corretamente."}));
}

TEST_F(RegrasTitulo, APaymentWithoutAFormRefusesTheSale)
{
    cadastro.loja = {0, 0};
    // Condition 2 is on the customer here and the store's two values are zero; the refusal below
    // still comes from the cash path, Gera_Parcelas_A_Vista.
    cadastro.clientes[1].Cli_Id_Condicao_Pagamento = 2;
    EntradaDaVenda e = cupom(9, 90);
    // The first payment is valid, yet the second refuses the whole sale. Its form is given as "9"
    // and looked up with two digits, which is why the message says "09".
    e.pagamentos = {pagamentoDeTeste("01", 50), pagamentoDeTeste("9", 40)};
    const Recusa r = recusaDe(Gera_NF_Cupom(e, cadastro));
    EXPECT_EQ(r.motivo, "forma");
    EXPECT_EQ(r.texto, "Gera_Parcelas_A_Vista(): Erro gerando parcela do cupom: 9 - Forma de pagamento: \"09\" não encontrada.");
}

TEST(Vencimento, AnInstalmentBeyondTheConditionsDaysGoesOnAtItsLastInterval)
{
    const QDate venda(2016, 12, 5);
    CondicaoPagamento dezEmDez;
    for (int i = 0; i < kParcelasDaCondicao; ++i) {
        // Days 10, 20 and so on up to 240 for the 24th, so the last interval is 10 days: the 25th
        // falls at 250 days and the 26th at 260.
        dezEmDez.Parcela[static_cast<size_t>(i)] = (i + 1) * 10;
    }
    CondicaoPagamento umDia; // fewer than two days set: 30 days apart
    // The 24th day is unset and counts as 0, so instalment 24 falls on the sale's day and the 25th
    // 30 days later, on 4 January.
    umDia.Parcela[0] = 10;
    CondicaoPagamento nenhum;
    const struct {
        const char *caso;
        // A reference, so the three conditions above must outlive the table.
        const CondicaoPagamento &condicao;
        int parcela;
        QDate esperado;
    } casos[] = {
        {"the first", dezEmDez, 1, QDate(2016, 12, 15)},
        {"below 1 reads the first", dezEmDez, 0, QDate(2016, 12, 15)},
        {"the 24th", dezEmDez, 24, QDate(2017, 8, 2)},
        {"the 25th: plus the last interval", dezEmDez, 25, QDate(2017, 8, 12)},
        {"the 26th", dezEmDez, 26, QDate(2017, 8, 22)},
        {"one day set: unset days are the sale day", umDia, 24, venda},
        {"one day set: 30 days after the 24th", umDia, 25, QDate(2017, 1, 4)},
        {"no condition: the sale day", nenhum, 3, venda},
    };
    for (const auto &caso : casos) {
        EXPECT_EQ(vencimento(caso.condicao, venda, caso.parcela), caso.esperado) << caso.caso;
    }
}

TEST_F(RegrasTitulo, ACardBeyondTheConditionsDaysGoesOnAtItsLastInterval)
{
    CondicaoPagamento &prazo = cadastro.condicoes[3];
    for (int i = 0; i < kParcelasDaCondicao; ++i) {
        // Replaces the 30, 60 and 90 of SetUp, giving the same days as the test above, now reached
        // through a whole sale.
        prazo.Parcela[static_cast<size_t>(i)] = (i + 1) * 10;
    }
    EntradaDaVenda e = cupom(8, 260);
    e.pagamentos = {pagamentoDeTeste("02", 260, 0, QStringLiteral("G8"))};
    // 260.00 in 26 gives 10.00 each with nothing left over, so just the dates are in question.
    e.cartoesDoLote = {cartao(QStringLiteral("G8"), 26)};
    const QStringList todas = parcelas(titulo(e), e.hoje).split(u',');
    // Position i holds instalment i + 1, so 23 is the last with a day of its own, and 24 and 25 go
    // beyond the condition.
    ASSERT_EQ(todas.size(), 26);
    EXPECT_EQ(todas[0], "1:10.0000:2016-12-15:0:2");
    EXPECT_EQ(todas[23], "24:10.0000:2017-08-02:0:2");
    EXPECT_EQ(todas[24], "25:10.0000:2017-08-12:0:2");
    EXPECT_EQ(todas[25], "26:10.0000:2017-08-22:0:2");
}

} // namespace
