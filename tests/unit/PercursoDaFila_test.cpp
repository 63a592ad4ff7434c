// The walk's states without a server: which row comes next, what a redo walks again, what
// the cycle counts, and that a transition out of turn is refused.
#include "import/PercursoDaFila.h"

#include <gtest/gtest.h>
#include <stdexcept>

using qp::import::PercursoDaFila;
using Estado = PercursoDaFila::Estado;

namespace {

PercursoDaFila fila(std::initializer_list<const char *> ids)
{
    std::vector<PercursoDaFila::Linha> linhas;
    int chave = 0;
    for (const char *id : ids) {
        ++chave;
        const QString s = QString::fromUtf8(id);
        linhas.push_back({s, s.trimmed().isEmpty() ? QString("#%1").arg(chave) : s});
    }
    PercursoDaFila p;
    p.inicia(std::move(linhas));
    return p;
}

TEST(PercursoDaFila, ARedoGoesBackToTheGroupsFirstBatchAndSkipsTheBatchesDoneInBetween)
{
    PercursoDaFila p = fila({"A", "B", "C", "D"});
    ASSERT_EQ(p.proxima(), 0);
    p.toma(0);
    p.completa("A"); // no sale left
    ASSERT_EQ(p.proxima(), 1);
    p.toma(1);
    p.fimDasVendas("B"); // its last sale waits in the group
    ASSERT_EQ(p.proxima(), 2);
    p.toma(2);
    p.mantem("C"); // a sale kept; the group holds B's and C's other sales
    p.fimDasVendas("C");
    ASSERT_EQ(p.proxima(), 3);
    p.toma(3);
    // D's first sale finds the group full; its close is refused and B, C go back with D.
    p.refaz({"B", "C", "D"});
    EXPECT_TRUE(p.refazendo());
    EXPECT_EQ(p.estado("C"), Estado::ARefazer);
    EXPECT_EQ(p.proxima(), 1);
    p.toma(1);
    EXPECT_FALSE(p.refazendo());
    p.fimDasVendas("B");
    p.completa("B");
    EXPECT_EQ(p.proxima(), 2);
    p.toma(2);
    p.completa("C");
    EXPECT_EQ(p.proxima(), 3);
    p.toma(3);
    p.mantem("D");
    EXPECT_FALSE(p.proxima());
    EXPECT_EQ(p.completos(), 3);
    EXPECT_EQ(p.mantidos(), 1);
    EXPECT_EQ(p.refeitos(), 1);
}

TEST(PercursoDaFila, ABatchQueuedTwiceIsWalkedOnceAndARowWithoutIdIsABatchOfItsOwn)
{
    PercursoDaFila p = fila({"A", " ", "A", ""});
    ASSERT_EQ(p.proxima(), 0);
    p.toma(0);
    p.fimDasVendas("A");
    ASSERT_EQ(p.proxima(), 1);
    p.toma(1);
    p.mantem("#2");
    ASSERT_EQ(p.proxima(), 3) << "A's second row is not walked again";
    p.toma(3);
    p.mantem("#4");
    EXPECT_FALSE(p.proxima());
    EXPECT_EQ(p.vistos(), QSet<QString>({"A", " ", "#2", "", "#4"}));
    EXPECT_EQ(p.mantidos(), 2);
    EXPECT_EQ(p.completos(), 0) << "A's last sale waits in a group that did not close";
}

TEST(PercursoDaFila, AStopKeepsWhatWasToBeWalkedAgain)
{
    PercursoDaFila p = fila({"A", "B"});
    p.toma(*p.proxima());
    p.fimDasVendas("A");
    p.refaz({"A"});
    p.paraDeRefazer();
    EXPECT_EQ(p.estado("A"), Estado::Mantido);
    EXPECT_EQ(p.estado("B"), Estado::NaoLido);
    EXPECT_EQ(p.mantidos(), 1);
}

TEST(PercursoDaFila, ATransitionOutOfTurnIsRefused)
{
    PercursoDaFila p = fila({"A", "B"});
    EXPECT_THROW(p.mantem("A"), std::logic_error);
    EXPECT_THROW(p.completa("A"), std::logic_error);
    EXPECT_THROW(p.fimDasVendas("A"), std::logic_error);
    EXPECT_THROW(p.refaz({"A"}), std::logic_error);
    EXPECT_THROW(p.toma(2), std::logic_error);
    p.toma(0);
    EXPECT_THROW(p.toma(0), std::logic_error);
    p.completa("A");
    EXPECT_THROW(p.mantem("A"), std::logic_error);
    EXPECT_THROW(p.refaz({"A"}), std::logic_error);
}

} // namespace
