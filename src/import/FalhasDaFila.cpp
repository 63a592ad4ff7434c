/*
 * Keeps the queue's failures in memory, in a hash of batches that each hold a hash of failures by
 * key. conta creates and counts the entries, relatada gives one its text, and pendencias lists
 * those with a text. Entries stay until esquece, mantemSo or limpa removes them.
 */
#include "import/FalhasDaFila.h"

#include <algorithm>

namespace qp::import {

int FalhasDaFila::conta(const QString &lote, const QString &chave, const QString &item, const QString &texto)
{
    Falha &f = m_falhas[lote][chave];
    // A new entry starts at 0, so only the first count stores the time and text; later calls leave
    // both as they were.
    if (++f.vezes == 1) {
        f.desde = QDateTime::currentDateTime();
        f.item = item;
        f.texto = texto;
    }
    return f.vezes;
}

void FalhasDaFila::relatada(const QString &lote, const QString &chave, const QString &item, const QString &texto)
{
    Falha &f = m_falhas[lote][chave];
    f.item = item;
    f.texto = texto;
}

bool FalhasDaFila::contem(const QString &lote, const QString &chave) const
{
    const auto it = m_falhas.constFind(lote);
    return it != m_falhas.cend() && it->contains(chave);
}

void FalhasDaFila::esquece(const QString &lote, const QString &prefixo)
{
    const auto it = m_falhas.find(lote);
    if (it == m_falhas.end()) {
        return;
    }
    it->removeIf([&prefixo](const QHash<QString, Falha>::iterator &f) { return f.key().startsWith(prefixo); });
    // A batch left without failures is removed too, so no empty entries pile up.
    if (it->isEmpty()) {
        m_falhas.erase(it);
    }
}

void FalhasDaFila::mantemSo(const QSet<QString> &naFila)
{
    for (auto it = m_falhas.begin(); it != m_falhas.end();) {
        it = naFila.contains(it.key()) ? std::next(it) : m_falhas.erase(it);
    }
}

QList<Pendencia> FalhasDaFila::pendencias() const
{
    QList<Pendencia> out;
    for (auto lote = m_falhas.cbegin(); lote != m_falhas.cend(); ++lote) {
        for (auto f = lote->cbegin(); f != lote->cend(); ++f) {
            if (!f->texto.isEmpty()) {
                out.append({lote.key(), f->item, f->texto, f->desde});
            }
        }
    }
    // The hashes have no fixed order, so failures of the same instant are ordered by item.
    std::sort(out.begin(), out.end(),
              [](const Pendencia &a, const Pendencia &b) { return a.desde < b.desde || (a.desde == b.desde && a.item < b.item); });
    return out;
}

} // namespace qp::import
