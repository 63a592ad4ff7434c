// A cancelled coupon's invoice decided without a server: what changes, what reverses the
// stock, and that an invoice cancelled already is left as it is.
#include "import/venda/RegrasCancelamento.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

// QString lives in the global namespace, so this overload must too: googletest finds it by
// argument-dependent lookup and prints the text itself in a failure.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace qp::import::venda;

namespace {

// A live invoice (Situacao 0) with its title, items and one stock exit; a test changes its own
// copy to reach the other branches.
CancelamentoDaNota cancelamento()
{
    CancelamentoDaNota c;
    c.nota = {501, -7, QStringLiteral("001"), QStringLiteral("10"), 0};
    // Instalment 11 has payments 21 and 22 and instalment 12 has none, so the plan must flatten
    // the payments of both and still list 12.
    c.titulo = TituloDaNota{7, {{11, {21, 22}}, {12, {}}}};
    SaidaDoItem saida;
    saida.Id_Movimentacao = 900;
    // incluido_por is in lower case on purpose: the reversal has to replace it with its own
    // Incluido_Por, not carry both.
    saida.colunas = {{QStringLiteral("Id_Movimentacao"), 900},
                     {QStringLiteral("Id_Produto"), 1001},
                     {QStringLiteral("Entrada_Saida"), -1},
                     {QStringLiteral("Quantidade"), 2.5},
                     {QStringLiteral("Status"), 0},
                     {QStringLiteral("incluido_por"), QStringLiteral("caixa0")},
                     {QStringLiteral("Data_Entrada_Saida"), QDate(2016, 12, 1)}};
    saida.Id_Produto = 1001;
    saida.Quantidade = 2.5;
    saida.Estoque_F = true;
    // Item 32 came without an exit, so it is cancelled but adds neither an exit nor a reversal.
    c.itens = {{31, saida}, {32, std::nullopt}};
    c.NUMCUPOM = QStringLiteral("10");
    c.OPERADOR = QStringLiteral("caixa1");
    c.dia = QDate(2016, 12, 5);
    c.hora = QTime(14, 30, 15);
    return c;
}

TEST(RegrasCancelamento, TheInvoiceItsTitleItemsAndExitsAreReversedByTheirKeys)
{
    const auto decidido = Cancela_Cupom(cancelamento());
    ASSERT_TRUE(std::holds_alternative<CancelamentoPlanejado>(decidido));
    const CancelamentoPlanejado &c = std::get<CancelamentoPlanejado>(decidido);
    EXPECT_EQ(c.Id_Nota, 501);
    EXPECT_EQ(c.Cancelado_Por, "caixa1");
    EXPECT_EQ(c.Cancelado_Em, QDateTime(QDate(2016, 12, 5), QTime(14, 30, 15)));
    EXPECT_EQ(c.Comentario_Cancelamento, "Cupom 10 Cancelado.");
    EXPECT_EQ(c.Id_Titulo, std::optional<qint64>(7));
    EXPECT_EQ(c.Comentario_Titulo, "Cupom Cancelado");
    EXPECT_EQ(c.parcelas, QList<qint64>({11, 12}));
    EXPECT_EQ(c.pagamentos, QList<qint64>({21, 22}));
    EXPECT_EQ(c.itens, QList<qint64>({31, 32}));
    EXPECT_EQ(c.saidas, QList<qint64>({900})) << "an item without its exit has nothing to reverse";
    // The exit is stamped with the day at midnight, whereas the invoice's Cancelado_Em keeps the
    // time 14:30:15.
    EXPECT_EQ(c.Saida_Cancelada_Em, QDateTime(QDate(2016, 12, 5), QTime(0, 0)));
    EXPECT_EQ(c.linhas.size(), 1);
    EXPECT_EQ(c.linhas.front().texto, "Cancelando nota: 001-10");
    EXPECT_EQ(c.linhaFinal.texto, "Nota: 001-10 cancelada corretamente.");

    // The entry is the exit's row but for its key (the table's) and its own columns, whatever
    // the case the exit's columns were read in.
    ASSERT_EQ(c.estornos.size(), 1);
    const EstornoPlanejado &e = c.estornos.front();
    QStringList colunas;
    for (const auto &[coluna, valor] : e.colunas) {
        // A QDateTime is formatted explicitly, so that the expected text has whole seconds.
        colunas << coluna + u'=' +
                       (valor.typeId() == QMetaType::QDateTime ? valor.toDateTime().toString(Qt::ISODate) : valor.toString());
    }
    // Order counts here. Id_Movimentacao 900 is dropped, product and quantity are copied, then the
    // entry's own values follow: Entrada_Saida -1 becomes 1, the date 1 December becomes 5
    // December, Status 0 becomes 2 and caixa0 becomes caixa1.
    EXPECT_EQ(colunas, QStringList({"Id_Produto=1001", "Quantidade=2.5", "Entrada_Saida=1", "Data_Entrada_Saida=2016-12-05",
                                    "Status=2", "Incluido_Por=caixa1", "Incluido_Em=2016-12-05T14:30:15"}));
    EXPECT_EQ(e.Id_Produto, 1001);
    EXPECT_EQ(e.Quantidade, 2.5);
    EXPECT_TRUE(e.Estoque_F);
}

TEST(RegrasCancelamento, AnInvoiceCancelledAlreadyChangesNothing)
{
    CancelamentoDaNota entrada = cancelamento();
    // This one field turns the answer from a plan into a single log line.
    entrada.nota.Situacao = 1;
    const auto decidido = Cancela_Cupom(entrada);
    ASSERT_TRUE(std::holds_alternative<LinhaDoLog>(decidido));
    EXPECT_EQ(std::get<LinhaDoLog>(decidido).texto, "Cupom 10 já cancelado anteriormente (NF 001-10); removendo do Pelmora.");

    // Without a title nothing of the receivables changes.
    entrada = cancelamento();
    entrada.titulo.reset();
    // Taken by value, because the variant is a temporary that ends with this statement; were it a
    // log line, std::get would throw and fail the test.
    const CancelamentoPlanejado c = std::get<CancelamentoPlanejado>(Cancela_Cupom(entrada));
    EXPECT_FALSE(c.Id_Titulo);
    EXPECT_TRUE(c.parcelas.isEmpty());
    EXPECT_TRUE(c.pagamentos.isEmpty());
}

} // namespace
