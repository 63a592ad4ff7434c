#pragma once

#include <QString>

namespace qp::update {

// Where an update keeps its files, all beside the running executable so that every move
// stays within one file system (a rename, never a copy).
struct CaminhosAtualizacao {
    QString executavel;   // Arquivo_QuorPelmora
    QString configuracao; // IniFileName: receives "Update"/"Ultimo_Arquivo"

    QString diretorio() const;
    QString nomeExecutavel() const;         // file name of the executable
    QString arquivoLocal() const;           // the executable with ".zip" for its extension
    QString assinaturaLocal() const;        // arquivoLocal() + ".sig"
    // The executable with "_" + three digits for its extension (n from 1 to 100); this
    // platform's executables have no extension, so neither have the aside names.
    QString nomeReserva(int n) const;
    // Where the archive is unpacked before anything takes its place.
    QString diretorioTemporario() const;
};

} // namespace qp::update
