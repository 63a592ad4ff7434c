#pragma once

#include <QSet>
#include <QtGlobal>
#include <vector>

namespace qp::exp {

// The keys a source has given so far, so that a step keeps the first row of each (the
// customers' addresses, one per company). The ERP numbers its rows from 1 upwards: a key
// below kLimiteDoMapa takes one bit, so that a catalogue twice as large costs a few
// kilobytes more, not a set entry per row; any other key goes to a set.
class ChavesVistas {
public:
    static constexpr qint64 kLimiteDoMapa = qint64(1) << 24; // at most 2 MB of bits

    // True the first time `chave` is given, false every time after.
    bool primeiraVez(qint64 chave);
    void clear();

private:
    std::vector<quint64> m_mapa; // bit k of word k / 64 for key k
    QSet<qint64> m_outras;
};

} // namespace qp::exp
