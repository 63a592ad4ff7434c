// The pre-sale order that a sale settles, decided without a server.
#include "LojaDeTeste.h"

#include "import/venda/RegrasNota.h"
#include "import/venda/RegrasPreVenda.h"

using namespace qp::test;

namespace {

TEST(RegrasPreVenda, TheOrderIsMarkedAttendedTotallyOrPartlyByTheInvoice)
{
    struct Linha {
        qint64 produto;
        double quantidade;
    };
    const struct {
        const char *caso;
        QList<ItemPedido> pedido;
        QList<Linha> vendidas;
        const char *atendida;
    } casos[] = {
        // The order's second product, not sold, does not count; a product the order does
        // not have counts its sold quantity on both sides.
        {"all of one product and some of another", {{1, 1001, 10}, {2, 1002, 4}}, {{1001, 10}, {1003, 3}}, "T"},
        {"six of ten", {{1, 1001, 10}}, {{1001, 6}}, "P"},
        {"more than ordered", {{1, 1001, 10}}, {{1001, 12}}, "T"},
        // Both totals are compared at two decimals.
        {"a difference below the cent", {{1, 1001, 10.004}}, {{1001, 10}}, "T"},
        {"a cent less", {{1, 1001, 10.01}}, {{1001, 10}}, "P"},
    };
    for (const auto &caso : casos) {
        PedidoPreVenda pedido;
        pedido.Id_Nota = 900;
        pedido.Id_Condicao_Pagamento = 5;
        pedido.itens = caso.pedido;
        EntradaDaVenda e = vendaDeTeste(30, 130);
        e.venda.NUMPRE = numero(55);
        e.pedido = pedido;
        for (const Linha &l : caso.vendidas) {
            e.itens.append(linhaDeTeste(l.produto, 10, l.quantidade));
        }
        const NotaPlanejada nota = planoDe(Gera_NF_Cupom(e, lojaDeTeste()));
        ASSERT_TRUE(nota.atendimento) << caso.caso;
        EXPECT_EQ(nota.atendimento->Atendida, QLatin1String(caso.atendida)) << caso.caso;
        EXPECT_EQ(nota.atendimento->Id_Nota, 900);
        EXPECT_EQ(nota.atendimento->Tipo_Nota_Destino, "-7");
    }
}

TEST(RegrasPreVenda, TheOrdersNoteNamesTheInvoiceAfterWhatItHeld)
{
    CabecalhoNota n;
    n.Controle_Serie = QStringLiteral("001");
    n.Numero = 31;
    PedidoPreVenda pedido;
    EXPECT_EQ(Atende_Pre_Venda(pedido, {}, n)->Observacoes, "Nota Contemplada: 001-31");
    pedido.Observacoes = QStringLiteral("Cliente busca. ");
    EXPECT_EQ(Atende_Pre_Venda(pedido, {}, n)->Observacoes, "Cliente busca. Nota Contemplada: 001-31");
    EXPECT_FALSE(Atende_Pre_Venda(std::nullopt, {}, n));
}

} // namespace
