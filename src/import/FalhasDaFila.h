#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace qp::import {

// A sale or Z-reduction that waits in the point-of-sale database because of an error, with
// the report that was made about it.
struct Pendencia {
    QString lote;
    QString item;   // "Cupom 10", "Redução Z ECF001 05122016"
    QString motivo; // the report's text
    QDateTime desde;
};

// What has failed in the batches still in the queue, by batch and then by what failed (a
// sale's coupon and the kind of failure, a reduction, the batch itself), each with the
// number of cycles it has failed in: a failure that comes back at every cycle is reported
// the first time only, and the queue's state lists what waits and why.
class FalhasDaFila {
public:
    // One more cycle in which this failure happened; the first time it keeps what the item
    // is and what was reported of it. Returns how many cycles it has failed in.
    int conta(const QString &lote, const QString &chave, const QString &item = {}, const QString &texto = {});
    // True when this failure is new and must be reported.
    bool nova(const QString &lote, const QString &chave, const QString &item = {}, const QString &texto = {})
    {
        return conta(lote, chave, item, texto) == 1;
    }
    // A failure counted quietly until now is reported: it becomes one of the state's.
    void relatada(const QString &lote, const QString &chave, const QString &item, const QString &texto);
    bool contem(const QString &lote, const QString &chave) const;
    // Forgets the batch's failures whose key begins so (a sale that went in, the batch).
    void esquece(const QString &lote, const QString &prefixo);
    // Forgets the batches that have left the queue.
    void mantemSo(const QSet<QString> &naFila);
    void limpa() { m_falhas.clear(); }
    // What was reported and still waits, oldest first.
    QList<Pendencia> pendencias() const;

private:
    struct Falha {
        int vezes = 0;
        QString item;
        QString texto; // what was reported; empty while not reported
        QDateTime desde;
    };
    QHash<QString, QHash<QString, Falha>> m_falhas;
};

} // namespace qp::import
