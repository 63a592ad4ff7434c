/*
 * Tests the facts of a version check in a fixed order and returns at the first that settles it,
 * with no state of its own, so a notice is said once only if the caller records the build it
 * announced.
 */
#include "update/DecisaoAtualizacao.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qp::update {

DecisaoAtualizacao DecideAtualizacao(const SituacaoAtualizacao &s)
{
    if (s.emExecucao >= s.exigida || s.checagemEmCurso)
        return DecisaoAtualizacao::Nenhuma;
    // Tested before the key, so an unwritable directory hides a missing key. With 12 required and
    // 11 already announced, the notice is given again for 12.
    if (!s.diretorioGravavel)
        return s.avisadaPeloPacote == s.exigida ? DecisaoAtualizacao::Nenhuma : DecisaoAtualizacao::AvisaPeloPacote;
    if (!s.temChave)
        return s.avisadaSemChave == s.exigida ? DecisaoAtualizacao::Nenhuma : DecisaoAtualizacao::AvisaSemChave;
    return DecisaoAtualizacao::Baixa;
}

bool DiretorioGravavel(const QString &diretorio, QString *motivo)
{
    if (::access(QFile::encodeName(diretorio).constData(), W_OK | X_OK) == 0)
        return true;
    if (motivo)
        *motivo = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

QString TextoAtualizacaoPeloPacote(int exigida, int emExecucao, const QString &diretorio, const QString &motivo)
{
    return QStringLiteral("Verifica_Versao(): Esta instalação é atualizada pelo seu pacote: instale o pacote da versão %1 "
                          "exigida pelo ERP (em execução: %2); o programa não pode se substituir em %3 (%4).")
        .arg(exigida)
        .arg(emExecucao)
        .arg(diretorio, motivo);
}

} // namespace qp::update
