#include "update/VerificaVersao.h"

#include "base/Errors.h"
#include "db/Databases.h"
#include "db/FieldHelpers.h"
#include "log/ActivityLog.h"
#include "log/MailNotifier.h"
#include "update/AssinaturaAtualizacao.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>

#include <limits>

namespace qp::update {
namespace {

const QString kPastaRemota = QStringLiteral("bin");
const QString kArquivoRemoto = QStringLiteral("QuorPelmora.zip");
const QString kAssinaturaRemota = QStringLiteral("QuorPelmora.zip.sig");

int paraProgresso(qint64 v) { return static_cast<int>(std::min<qint64>(v, std::numeric_limits<int>::max())); }

void removeSeExiste(const QString &path)
{
    if (QFile::exists(path))
        QFile::remove(path);
}

} // namespace

VerificaVersao::VerificaVersao(db::Databases &databases, log::ActivityLog &log, log::MailNotifier &mail,
                               TelaAtualizacao &tela, ConfiguracaoAtualizacao configuracao)
    : m_databases(databases), m_log(log), m_mail(mail), m_tela(tela), m_config(std::move(configuracao)),
      m_substitui(m_config.caminhos)
{
}

bool VerificaVersao::Verifica_Versao(int versaoQuorPelmora)
{
    db::Query &q = m_databases.Parametros_Query;
    q.close();
    q.open();
    const int requerida = db::GetFieldInt(q.field(QStringLiteral("Versao_Integracao_Pelmora")));
    q.close();
    m_databases.Versao_Integracao_Pelmora = requerida;
    if (versaoQuorPelmora >= requerida)
        return false;

    const QString titulo = QStringLiteral("Atualizando o QuorPelmora para a Versão: ") + QString::number(requerida);
    m_log.Registra_Log(QString(53, u'='));
    m_log.Registra_Log(titulo);
    m_tela.showBalloon(titulo, QStringLiteral("Um momento que o QuorPelmora está sendo atualizado..."));
    m_tela.setUpdating(true);

    bool instalada = false;
    const auto limpa = qScopeGuard([&] {
        m_tela.showBalloon(QString(), QString());
        if (!instalada)
            m_tela.setUpdating(false);
    });

    removeSeExiste(m_config.caminhos.arquivoLocal());
    removeSeExiste(m_config.caminhos.assinaturaLocal());

    // Without a key no download could ever be trusted: not worth fetching.
    if (m_config.chavePublica.isEmpty()) {
        recusa(requerida, QStringLiteral("nenhuma chave pública de atualização configurada"));
        return false;
    }
    if (!Baixa_Atualizacao() || !confereAtualizacao(requerida) || !Substitui_Executavel() ||
        !Descompacta_Atualizacao())
        return false;

    instalada = true;
    m_mail.Envia_Email_Notificacao(QStringLiteral("Atualização do Pelmora"),
                                   QStringLiteral("Pelmora atualizado para a versão: ") + QString::number(requerida),
                                   true);
    return true;
}

bool VerificaVersao::Baixa_Atualizacao()
{
    m_tela.setProgress(0, 0, 0);
    const auto zeraProgresso = qScopeGuard([this] { m_tela.setProgress(0, 0, 0); });

    ServidorFtp servidor = m_config.servidor;
    servidor.host = m_databases.Db_Quor.params().host;
    ClienteFtp ftp(servidor, *this);
    m_baixandoVersao = true;
    const auto fimVersao = qScopeGuard([this] { m_baixandoVersao = false; });
    if (ftp.baixa(kPastaRemota, kArquivoRemoto, m_config.caminhos.arquivoLocal()) == ClienteFtp::Resultado::NaoEncontrado)
        throw Error(kArquivoRemoto + QStringLiteral(" não encontrado em ") + kPastaRemota + QStringLiteral(" no servidor ") +
                    servidor.host);
    m_baixandoVersao = false;
    // A missing signature is the check's business: it refuses the archive.
    ftp.baixa(kPastaRemota, kAssinaturaRemota, m_config.caminhos.assinaturaLocal());
    ftp.desconecta();
    return true;
}

bool VerificaVersao::confereAtualizacao(int versao)
{
    QString motivo;
    if (!Confere_Assinatura(m_config.chavePublica, m_config.caminhos.arquivoLocal(),
                            m_config.caminhos.assinaturaLocal(), &motivo)) {
        recusa(versao, motivo);
        return false;
    }
    try {
        m_entradas = Confere_Arquivo(m_config.caminhos.arquivoLocal(), m_config.caminhos.nomeExecutavel());
    } catch (const Error &e) {
        recusa(versao, m_config.caminhos.arquivoLocal() + QStringLiteral(": ") + e.message());
        return false;
    }
    return true;
}

bool VerificaVersao::Substitui_Executavel() { return m_substitui.Substitui_Executavel(); }

bool VerificaVersao::Descompacta_Atualizacao()
{
    try {
        Descompacta_Arquivo(m_config.caminhos.arquivoLocal(), m_entradas, m_config.caminhos.diretorio(),
                            m_config.caminhos.diretorioTemporario());
        return true;
    } catch (const std::exception &e) {
        const auto *erro = dynamic_cast<const Error *>(&e);
        m_log.Registra_Erro(QStringLiteral("Erro descompactando ") + m_config.caminhos.arquivoLocal() +
                            QStringLiteral(" - ") + (erro ? erro->message() : QString::fromLocal8Bit(e.what())));
    }
    // The service must be able to start again: the executable goes back to its own name.
    if (!Restaura_Executavel())
        m_log.Registra_Erro(QStringLiteral("Descompacta_Atualizacao(): Não foi possível devolver ") + Ultimo_QuorPelmora() +
                            QStringLiteral(" para ") + m_config.caminhos.executavel);
    return false;
}

bool VerificaVersao::Restaura_Executavel() { return m_substitui.Restaura_Executavel(); }

void VerificaVersao::recusa(int versao, const QString &motivo)
{
    const QString texto = QStringLiteral("Verifica_Versao(): Atualização para a versão ") + QString::number(versao) +
                          QStringLiteral(" não instalada: ") + motivo;
    if (m_versaoRecusada == versao) {
        m_log.Registra_Log(texto);
        return;
    }
    m_versaoRecusada = versao;
    m_log.Registra_Erro(texto);
}

void VerificaVersao::FtpClientStatus(const QString &texto) { m_log.Registra_Log(texto); }

void VerificaVersao::FtpClientWorkBegin(qint64 tamanho)
{
    if (!m_baixandoVersao)
        return;
    m_maximo = paraProgresso(tamanho);
    m_tela.setProgress(1, m_maximo, 1);
}

void VerificaVersao::FtpClientWork(qint64 recebidos)
{
    if (!m_baixandoVersao)
        return;
    m_tela.setProgress(1, m_maximo, paraProgresso(recebidos));
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void VerificaVersao::FtpClientAfterGet()
{
    if (m_baixandoVersao)
        m_log.Registra_Log(QStringLiteral("Versão baixada."));
}

} // namespace qp::update
