/*
 * Hands out the queue's rows in order, one per batch, and lets each batch's state decide whether
 * its row is still offered. After inicia loads the rows, the caller alternates proxima, which only
 * finds a row, with toma, which claims it, then reports the outcome by batch name. A report that
 * does not fit the batch's current state throws std::logic_error. The states and the position
 * m_proxima work together: refaz changes both, so proxima finds earlier rows again.
 */
#include "import/PercursoDaFila.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace qp::import {

void PercursoDaFila::exige(bool condicao, const char *transicao) const
{
    if (!condicao) {
        throw std::logic_error(std::string("PercursoDaFila: ") + transicao + " out of turn");
    }
}

void PercursoDaFila::inicia(std::vector<Linha> linhas)
{
    m_linhas = std::move(linhas);
    m_estados.clear();
    m_primeiraLinha.clear();
    // Runs backwards because insert replaces an existing value, so the lowest row wins: for
    // batches A, B, A the entry for A is first 2, then 0.
    for (int i = static_cast<int>(m_linhas.size()) - 1; i >= 0; --i) {
        m_primeiraLinha.insert(m_linhas[static_cast<size_t>(i)].lote, i);
    }
    m_proxima = 0;
    m_refazendo = false;
    m_refeitos = 0;
}

// value() adds no entry for an unknown batch; vistos relies on this to tell walked batches from
// untouched ones.
PercursoDaFila::Estado PercursoDaFila::estado(const QString &lote) const { return m_estados.value(lote, Estado::NaoLido); }

std::optional<int> PercursoDaFila::proxima()
{
    for (; m_proxima < static_cast<int>(m_linhas.size()); ++m_proxima) {
        const Linha &l = m_linhas[static_cast<size_t>(m_proxima)];
        const Estado e = estado(l.lote);
        // The first-row test passes over a batch's later duplicates, even while it is ARefazer.
        if ((e == Estado::NaoLido || e == Estado::ARefazer) && m_primeiraLinha.value(l.lote) == m_proxima) {
            return m_proxima;
        }
    }
    return std::nullopt;
}

void PercursoDaFila::muda(const QString &lote, Estado novo) { m_estados.insert(lote, novo); }

void PercursoDaFila::toma(int linha)
{
    exige(linha >= 0 && linha < static_cast<int>(m_linhas.size()), "toma");
    const QString &lote = m_linhas[static_cast<size_t>(linha)].lote;
    const Estado e = estado(lote);
    exige(e == Estado::NaoLido || e == Estado::ARefazer, "toma");
    muda(lote, Estado::EmCurso);
    m_proxima = linha + 1;
    m_refazendo = false;
}

void PercursoDaFila::mantem(const QString &lote)
{
    const Estado e = estado(lote);
    exige(e == Estado::EmCurso || e == Estado::NoGrupo || e == Estado::Mantido || e == Estado::ARefazer, "mantem");
    muda(lote, Estado::Mantido);
}

void PercursoDaFila::fimDasVendas(const QString &lote)
{
    const Estado e = estado(lote);
    exige(e == Estado::EmCurso || e == Estado::Mantido, "fimDasVendas");
    // A Mantido batch stays so, since its rows must not be taken for finished.
    if (e == Estado::EmCurso) {
        muda(lote, Estado::NoGrupo);
    }
}

void PercursoDaFila::completa(const QString &lote)
{
    const Estado e = estado(lote);
    exige(e == Estado::EmCurso || e == Estado::NoGrupo || e == Estado::Mantido, "completa");
    muda(lote, Estado::Completo);
}

void PercursoDaFila::refaz(const QStringList &lotes)
{
    int inicio = m_proxima;
    for (const QString &lote : lotes) {
        const Estado e = estado(lote);
        exige(e == Estado::EmCurso || e == Estado::NoGrupo || e == Estado::Mantido || e == Estado::ARefazer, "refaz");
        muda(lote, Estado::ARefazer);
        // With the walk at 5 and batches first seen at 2 and 4, it resumes at 2.
        inicio = std::min(inicio, m_primeiraLinha.value(lote, inicio));
    }
    m_proxima = inicio;
    m_refazendo = true;
    // Counts calls, however many batches each one names.
    ++m_refeitos;
}

void PercursoDaFila::paraDeRefazer()
{
    for (auto it = m_estados.begin(); it != m_estados.end(); ++it) {
        if (it.value() == Estado::ARefazer) {
            it.value() = Estado::Mantido;
        }
    }
    m_refazendo = false;
}

int PercursoDaFila::completos() const
{
    return static_cast<int>(std::count(m_estados.cbegin(), m_estados.cend(), Estado::Completo));
}

int PercursoDaFila::mantidos() const
{
    return static_cast<int>(std::count(m_estados.cbegin(), m_estados.cend(), Estado::Mantido));
}

QSet<QString> PercursoDaFila::vistos() const
{
    QSet<QString> out;
    for (const Linha &l : m_linhas) {
        if (m_estados.contains(l.lote)) {
            out.insert(l.id);
            out.insert(l.lote);
        }
    }
    return out;
}

} // namespace qp::import
