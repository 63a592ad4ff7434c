#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qp::import {

// The walk of one import cycle over the queue's rows, with one state per batch (by its ID,
// byte for byte; a queue row without an ID is a batch of its own, named by its key):
//
//                  toma()                 fimDasVendas()
//   +---------+ ----------> +---------+ ----------------> +---------+
//   | NaoLido |             | EmCurso |                    | NoGrupo |
//   +---------+             +---------+                    +---------+
//        ^                    |     |  completa()              |    |
//        |           mantem() |     +-----------> +----------+ <----+ completa()
//        |                    v                   | Completo |   (its last sale's
//        |              +---------+  <----------- +----------+    group committed
//        |              | Mantido |    mantem()  (from NoGrupo)   and its rows went)
//        |              +---------+
//        |                    |  refaz() (from EmCurso, NoGrupo and Mantido too)
//        |   toma()           v
//        +------------- +----------+
//          (walked      | ARefazer | --paraDeRefazer()--> Mantido
//           again)      +----------+
//
// - toma: the walk reaches the batch (NaoLido), or comes back to it (ARefazer).
// - mantem: something of it stays in the point of sale this cycle (a sale or a reduction
//   kept, an error of the batch, its group undone): its remaining rows and queue row stay,
//   and no later sale of it is taken for its last. The walk may still go on with its other
//   sales.
// - fimDasVendas: walked to its end with its last sale waiting in the open group.
// - completa: its rows and queue row are gone (it had no sale left, or its last sale's group
//   committed and the removal went through; a batch kept after its last sale was taken is
//   complete all the same once they are gone).
// - refaz: its group was undone because the ERP refused the group's own write; it is walked
//   again, and the walk goes back to the first row of the batches to redo (refazendo),
//   skipping the rows whose batch is done in between.
// - paraDeRefazer: the cycle stops before walking them again: they stay.
//
// A batch queued twice is walked once; its later queue row goes at a later cycle, once the
// batch is gone. The walk holds no database: its caller does the work of each transition.
class PercursoDaFila {
public:
    enum class Estado { NaoLido, EmCurso, NoGrupo, Completo, Mantido, ARefazer };

    // A cycle over the queue's rows: each one's batch ID as written, and the name of its
    // batch (the ID, or the row's own key for a row without one).
    struct Linha {
        QString id;
        QString lote;
    };
    void inicia(std::vector<Linha> linhas);

    // The next row to walk: the first one, from where the walk stands, whose batch is
    // NaoLido or ARefazer; none at the end of the queue.
    std::optional<int> proxima();

    void toma(int linha);
    void mantem(const QString &lote);
    void fimDasVendas(const QString &lote);
    void completa(const QString &lote);
    void refaz(const QStringList &lotes);
    void paraDeRefazer();

    Estado estado(const QString &lote) const;
    bool mantido(const QString &lote) const { return estado(lote) == Estado::Mantido; }
    // Whether refaz sent the walk back since the batch in hand was taken: its walk ends
    // there, to be taken again.
    bool refazendo() const { return m_refazendo; }
    // How many times a group was undone to be walked again this cycle.
    int refeitos() const { return m_refeitos; }

    int completos() const;
    int mantidos() const;
    // The batch IDs of the rows walked this cycle (a row without an ID by both its ID and
    // its key), for the memory of what waits.
    QSet<QString> vistos() const;

private:
    void exige(bool condicao, const char *transicao) const;
    void muda(const QString &lote, Estado novo);

    std::vector<Linha> m_linhas;
    QHash<QString, Estado> m_estados; // of the batches walked; NaoLido when absent
    QHash<QString, int> m_primeiraLinha;
    int m_proxima = 0;
    bool m_refazendo = false;
    int m_refeitos = 0;
};

} // namespace qp::import
