#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace qp::update {

// The file at the archive's root that names the release's build: its first line is the
// build number in decimal (further lines are ignored). It is never installed.
inline const QString kArquivoVersao = QStringLiteral("QuorPelmora.build");

// One file of the update archive as it will be installed: stored path dropped.
struct EntradaArquivo {
    qint64 indice = 0;       // position in the archive
    QString nome;            // file name without its stored folders
    bool executavel = false; // gets the execute permission when installed
};

struct ConteudoPacote {
    std::vector<EntradaArquivo> entradas;
    int versao = 0; // from kArquivoVersao
};

// A downloaded update archive, read through its own duplicate of the descriptor it was
// downloaded and checked through: what is unpacked is what was verified.
class PacoteAtualizacao {
public:
    // Throws qp::Error (the reason) when it is no readable zip archive.
    explicit PacoteAtualizacao(int descritor);
    ~PacoteAtualizacao();
    PacoteAtualizacao(const PacoteAtualizacao &) = delete;
    PacoteAtualizacao &operator=(const PacoteAtualizacao &) = delete;

    // What the archive installs and which build it is. Refuses (qp::Error with the reason)
    // an entry whose name could leave the directory (absolute, a drive, a ".." part) or that
    // is a symbolic link, an archive without a file named `nomeExecutavel`, and one without
    // a readable kArquivoVersao at its root. Folder entries are left out; of two files with
    // the same name the later one wins, as extraction into one directory would have it.
    ConteudoPacote confere(const QString &nomeExecutavel);

    // Unpacks the entries into `pasta` (which must not exist: it is made, mode 700), each
    // file written, synced and given its permissions, then the folder synced. `aposPrimeira`
    // runs after the first file. Throws qp::Error with the entry and the reason.
    void extrai(const std::vector<EntradaArquivo> &entradas, const QString &pasta,
                const std::function<void()> &aposPrimeira = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace qp::update
