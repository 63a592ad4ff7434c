// The keys a step has seen: the first of each, whatever its size or sign, and only the first.
#include "export/ChavesVistas.h"

#include <gtest/gtest.h>

using qp::exp::ChavesVistas;

namespace {

TEST(ChavesVistas, OnlyTheFirstOfEachKey)
{
    constexpr qint64 limite = ChavesVistas::kLimiteDoMapa;
    const struct {
        qint64 chave;
        bool primeira;
    } cases[] = {
        {64, true},
        {63, true},
        {0, true},
        {64, false},
        {65, true},
        {0, false}, // words of the map
        {limite - 1, true},
        {limite, true},
        {limite - 1, false},
        {limite, false}, // its last bit, the set's first key
        {-1, true},
        {-1, false},
        {qint64(1) << 40, true},
        {qint64(1) << 40, false},
        {63, false}, // the map grown since keeps what it had
    };
    ChavesVistas vistas;
    for (const auto &c : cases)
        EXPECT_EQ(vistas.primeiraVez(c.chave), c.primeira) << c.chave;

    vistas.clear();
    EXPECT_TRUE(vistas.primeiraVez(64));
    EXPECT_TRUE(vistas.primeiraVez(-1));
}

} // namespace
