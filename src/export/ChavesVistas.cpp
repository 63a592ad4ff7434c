#include "export/ChavesVistas.h"

#include <algorithm>
#include <bit>

namespace qp::exp {

bool ChavesVistas::primeiraVez(qint64 chave)
{
    if (chave < 0 || chave >= kLimiteDoMapa) {
        const qsizetype antes = m_outras.size();
        m_outras.insert(chave);
        return m_outras.size() != antes;
    }
    const auto palavra = static_cast<size_t>(chave >> 6);
    if (palavra >= m_mapa.size()) {
        // Doubling, so that keys that come in ascending order grow it a few times only.
        constexpr auto kPalavras = static_cast<size_t>(kLimiteDoMapa >> 6);
        m_mapa.resize(std::min(std::bit_ceil(palavra + 1), kPalavras), 0);
    }
    const quint64 bit = quint64(1) << (chave & 63);
    const bool primeira = (m_mapa[palavra] & bit) == 0;
    m_mapa[palavra] |= bit;
    return primeira;
}

void ChavesVistas::clear()
{
    m_mapa = {};
    m_outras = {};
}

} // namespace qp::exp
