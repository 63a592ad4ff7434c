#pragma once

#include <QString>
#include <vector>

namespace qp::update {

// One file of the update archive as it will be installed: stored path dropped.
struct EntradaArquivo {
    qint64 indice = 0;  // position in the archive
    QString nome;       // file name without its stored folders
    bool executavel = false; // gets the execute permission when installed
};

// What an archive holds once checked. Confere_Arquivo refuses (qp::Error with the reason)
// an archive that cannot be read, an entry whose name could leave the directory (absolute,
// a drive, a ".." part) or that is a symbolic link, and an archive without a file named
// `nomeExecutavel`. Folder entries are left out; of two files with the same name the
// later one wins, as extraction into one directory would have it.
std::vector<EntradaArquivo> Confere_Arquivo(const QString &arquivo, const QString &nomeExecutavel);

// Installs the checked entries into `destino`, all or nothing: each file is unpacked into
// `temporario` (created afresh beside the destination, removed at the end), then moved
// into place with the file it replaces kept aside until all are in. Any failure puts back
// every file already replaced and throws qp::Error with the reason; a directory where a
// file should go is such a failure.
void Descompacta_Arquivo(const QString &arquivo, const std::vector<EntradaArquivo> &entradas,
                         const QString &destino, const QString &temporario);

} // namespace qp::update
