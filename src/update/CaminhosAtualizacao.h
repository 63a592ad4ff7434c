#pragma once

#include <QString>

namespace qp::update {

// Where an update keeps its files: all beside the running executable, so that every move
// stays within one file system (a rename or a link, never a copy).
struct CaminhosAtualizacao {
    QString executavel;   // Arquivo_QuorPelmora
    QString configuracao; // IniFileName: receives "Update"/"Ultimo_Arquivo"

    QString diretorio() const;
    QString nomeExecutavel() const; // file name of the executable
    // The executable with ".zip" for its extension: where earlier builds left the archive.
    QString arquivoLocal() const;
    // The executable with "_" + three digits for its extension (n from 1 to 100); this
    // platform's executables have no extension, so neither have the aside names.
    QString nomeReserva(int n) const;

    // The staging folder (the service's own, mode 700): the downloaded archive, the files
    // it unpacks to, the files they replace. Nothing of it stays after a check.
    QString diretorioTemporario() const;
    QString arquivoBaixado() const;  // the archive as downloaded
    QString pastaNovos() const;      // the release's files, unpacked and synced
    QString pastaAnteriores() const; // links to the files they replace, until all are in
    QString listaInstalacao() const; // the names being put in place, for a start-up after a crash
};

} // namespace qp::update
