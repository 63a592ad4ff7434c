#pragma once

#include "update/CaminhosAtualizacao.h"

#include <QString>

namespace qp::update {

// Keeps the running executable under an aside name, by a hard link, and records that
// name so that the next start deletes it; the executable's own name keeps the program
// until the new one is renamed over it. Or, when the installation fails, takes it back.
class SubstituiExecutavel {
public:
    explicit SubstituiExecutavel(CaminhosAtualizacao caminhos);

    // Tries the aside names _001 to _100 in turn: a file of that name is deleted first,
    // then the executable is linked to it. The first link that works is recorded in
    // "Update"/"Ultimo_Arquivo" and the folder synced. False when none worked (nothing
    // recorded, nothing made). A failed write of the settings file removes the link and
    // throws.
    bool Substitui_Executavel();

    // Undoes Substitui_Executavel: the aside name removed and the key as it was before.
    void Desfaz();

    // Ultimo_QuorPelmora: the last aside name tried (the one in use after a success).
    const QString &Ultimo_QuorPelmora() const { return m_ultimo; }

private:
    CaminhosAtualizacao m_caminhos;
    QString m_ultimo;
    QString m_chaveAnterior;
    bool m_feito = false;
};

} // namespace qp::update
