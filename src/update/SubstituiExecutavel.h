#pragma once

#include "update/CaminhosAtualizacao.h"

#include <QString>

namespace qp::update {

// Moves the running executable out of the way of the new one and records where it went,
// so that the next start deletes it; or, when the installation fails, puts it back.
class SubstituiExecutavel {
public:
    explicit SubstituiExecutavel(CaminhosAtualizacao caminhos);

    // Tries the aside names _001 to _100 in turn: a file of that name is deleted first,
    // then the executable is renamed to it. The first rename that works is recorded in
    // "Update"/"Ultimo_Arquivo". False when none worked (nothing recorded, nothing moved).
    // A failed write of the settings file moves the executable back and throws.
    bool Substitui_Executavel();

    // Undoes Substitui_Executavel: the executable back under its own name, and the key as
    // it was before. False when the rename back fails.
    bool Restaura_Executavel();

    // Ultimo_QuorPelmora: the last aside name tried (the one in use after a success).
    const QString &Ultimo_QuorPelmora() const { return m_ultimo; }

private:
    CaminhosAtualizacao m_caminhos;
    QString m_ultimo;
    QString m_chaveAnterior;
    bool m_movido = false;
};

} // namespace qp::update
