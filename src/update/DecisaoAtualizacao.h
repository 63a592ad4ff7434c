#pragma once

#include <QString>
#include <optional>

namespace qp::update {

// What one version check finds before it touches the network or a file.
struct SituacaoAtualizacao {
    int emExecucao = 0;                   // Versao_QuorPelmora
    int exigida = 0;                      // Versao_Integracao_Pelmora, as read now
    bool checagemEmCurso = false;         // an earlier check is still fetching or installing
    bool diretorioGravavel = true;        // the program may replace itself in its directory
    bool temChave = true;                 // a public key to check releases with
    std::optional<int> avisadaPeloPacote; // the build already said to come by the package
    std::optional<int> avisadaSemChave;   // the build already said to need a key
};

enum class DecisaoAtualizacao {
    Nenhuma,         // nothing to do, or nothing new to say
    AvisaPeloPacote, // a package installs this program: say which build to install, once
    AvisaSemChave,   // no release could be trusted: say so, once
    Baixa,           // fetch the release
};

// A newer required build is fetched only where it could be installed and checked: a
// program whose directory it cannot write (a package's, under a unit that keeps /usr
// read-only) is updated by installing the package, and nothing is downloaded.
DecisaoAtualizacao DecideAtualizacao(const SituacaoAtualizacao &s);

// Whether the program may create and rename files in `diretorio`; when not, `motivo`
// says why ("Read-only file system").
bool DiretorioGravavel(const QString &diretorio, QString *motivo = nullptr);

// The line (at err, mailed) that tells the operator to install the package of `exigida`.
QString TextoAtualizacaoPeloPacote(int exigida, int emExecucao, const QString &diretorio, const QString &motivo);

} // namespace qp::update
