#pragma once

#include "update/CaminhosAtualizacao.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace qp::update {

// Puts the release's files, unpacked and synced in the staging folder's "novos", in
// place of the old ones, each by rename(), the executable last: that rename is the moment
// the new build takes over, and at every instant a whole program stands under the
// executable's name. Before the first rename the names go to a list in the staging folder
// (synced), and each file replaced keeps a hard link in "anteriores", so that a start
// after a crash can put the old files back (Limpa_Atualizacao_Interrompida). The folder
// is synced after the renames.
//
// `antesDaTroca` runs just before the executable's rename. Any failure puts every file
// already replaced back and throws qp::Error with the reason; a folder where a file should
// go is such a failure. The executable's aside link is the caller's (SubstituiExecutavel).
void Instala_Arquivos(const CaminhosAtualizacao &caminhos, const QStringList &nomes,
                      const std::function<void()> &antesDaTroca = {});

// At start-up: an installation that a crash or a kill interrupted before the executable's
// rename gets its old files back; then the staging folder goes. Lines for the log (none
// when there was nothing to clean).
QStringList Limpa_Atualizacao_Interrompida(const CaminhosAtualizacao &caminhos);

} // namespace qp::update
