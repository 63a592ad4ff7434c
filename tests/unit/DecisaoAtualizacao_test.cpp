// What a version check does before it touches the network or a file: nothing, fetch the
// release, or say once per required build what the operator must do (install the package
// where the program cannot replace itself; configure a key where none could check a release).
#include "update/DecisaoAtualizacao.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using qp::update::DecideAtualizacao;
using qp::update::DecisaoAtualizacao;
using qp::update::SituacaoAtualizacao;

namespace {

TEST(DecisaoAtualizacao, FetchesOnlyWhatCouldBeInstalledAndSaysEachObstacleOncePerBuild)
{
    // Build 5 runs, 6 is required, the program may replace itself and has a key.
    const auto base = [] {
        SituacaoAtualizacao s;
        s.emExecucao = 5;
        s.exigida = 6;
        return s;
    };
    struct Caso {
        const char *nome;
        std::function<void(SituacaoAtualizacao &)> muda;
        DecisaoAtualizacao decisao;
    };
    const Caso casos[] = {
        {"newer required", [](SituacaoAtualizacao &) {}, DecisaoAtualizacao::Baixa},
        {"the running build required", [](SituacaoAtualizacao &s) { s.exigida = 5; }, DecisaoAtualizacao::Nenhuma},
        {"an older build required", [](SituacaoAtualizacao &s) { s.exigida = 0; }, DecisaoAtualizacao::Nenhuma},
        {"an earlier check still running", [](SituacaoAtualizacao &s) { s.checagemEmCurso = true; }, DecisaoAtualizacao::Nenhuma},
        {"a package's program", [](SituacaoAtualizacao &s) { s.diretorioGravavel = false; }, DecisaoAtualizacao::AvisaPeloPacote},
        {"a package's program, said for this build",
         [](SituacaoAtualizacao &s) {
             s.diretorioGravavel = false;
             s.avisadaPeloPacote = 6;
         },
         DecisaoAtualizacao::Nenhuma},
        {"a package's program, said for an earlier build",
         [](SituacaoAtualizacao &s) {
             s.diretorioGravavel = false;
             s.avisadaPeloPacote = 4;
         },
         DecisaoAtualizacao::AvisaPeloPacote},
        // Installing the package is what to do, key or no key.
        {"a package's program without a key",
         [](SituacaoAtualizacao &s) {
             s.diretorioGravavel = false;
             s.temChave = false;
         },
         DecisaoAtualizacao::AvisaPeloPacote},
        {"a package's program, nothing required",
         [](SituacaoAtualizacao &s) {
             s.diretorioGravavel = false;
             s.exigida = 5;
         },
         DecisaoAtualizacao::Nenhuma},
        {"no key", [](SituacaoAtualizacao &s) { s.temChave = false; }, DecisaoAtualizacao::AvisaSemChave},
        {"no key, said for this build",
         [](SituacaoAtualizacao &s) {
             s.temChave = false;
             s.avisadaSemChave = 6;
         },
         DecisaoAtualizacao::Nenhuma},
        {"no key, said for another build",
         [](SituacaoAtualizacao &s) {
             s.temChave = false;
             s.avisadaSemChave = 7;
         },
         DecisaoAtualizacao::AvisaSemChave},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        SituacaoAtualizacao s = base();
        c.muda(s);
        EXPECT_EQ(DecideAtualizacao(s), c.decisao);
    }
}

TEST(DecisaoAtualizacao, AProgramDirectoryThatCannotBeWrittenSaysWhy)
{
    QTemporaryDir dir;
    EXPECT_TRUE(qp::update::DiretorioGravavel(dir.path()));
    QString motivo;
    EXPECT_FALSE(qp::update::DiretorioGravavel(dir.filePath("ausente"), &motivo));
    EXPECT_EQ(motivo, "No such file or directory");
    EXPECT_EQ(qp::update::TextoAtualizacaoPeloPacote(7, 6, "/usr/bin", "Read-only file system"),
              "Verifica_Versao(): Esta instalação é atualizada pelo seu pacote: instale o pacote da versão 7 exigida pelo ERP "
              "(em execução: 6); o programa não pode se substituir em /usr/bin (Read-only file system).");
}

} // namespace
