/*
 * Runs the self-update as a state machine: compares the build the database requires with the
 * running one, asks the FTP server about the release, downloads it, checks it and installs it.
 * Verifica_Versao only starts a check; ClienteFtp events, the time limit and the host's
 * quandoLivre carry it on. m_estado decides whether such an event still counts, so handlers test
 * it on entry, and some test it again after mostra, whose log lines can let other events run. A
 * check that installs nothing ends in encerra. recusa must come before encerra, because it copies
 * the m_release that encerra drops.
 */
#include "update/VerificaVersao.h"

#include "base/Errors.h"
#include "db/Databases.h"
#include "db/FieldHelpers.h"
#include "log/ActivityLog.h"
#include "log/MailNotifier.h"
#include "update/ArquivosAtualizacao.h"
#include "update/AssinaturaAtualizacao.h"
#include "update/DecisaoAtualizacao.h"
#include "update/DescompactaAtualizacao.h"
#include "update/InstalaAtualizacao.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace qp::update {
namespace {

const QString kPastaRemota = QStringLiteral("bin");
const QString kArquivoRemoto = QStringLiteral("QuorPelmora.zip");
const QString kAssinaturaRemota = QStringLiteral("QuorPelmora.zip.sig");

// The progress bar takes int while sizes are qint64, so values are clamped: -1 becomes 0, and
// 3000000000 becomes 2147483647 instead of wrapping to a negative number.
int paraProgresso(qint64 v) { return static_cast<int>(std::clamp<qint64>(v, 0, std::numeric_limits<int>::max())); }

} // namespace

// A release as the server shows it before it is fetched, and its digest once it was.
struct VerificaVersao::Release {
    // Part of the release's identity: when the database asks for another build, an archive refused
    // earlier counts as new and is looked at again.
    int exigida = 0;
    SondagemFtp sondagem;
    // Empty until Confere_Assinatura has been given it to fill, so a release refused before its
    // download has no digest to compare.
    QByteArray resumo;

    bool mesmaAssinatura(const Release &o) const
    {
        return exigida == o.exigida && sondagem.temAssinatura == o.sondagem.temAssinatura &&
               sondagem.assinatura == o.sondagem.assinatura;
    }
    // Unchanged on the server: size and modification time as it reports them (a server
    // that reports neither is asked for the bytes again).
    bool mesmaNoServidor(const Release &o) const
    {
        return mesmaAssinatura(o) && sondagem.tamanho >= 0 && sondagem.data >= 0 && sondagem.tamanho == o.sondagem.tamanho &&
               sondagem.data == o.sondagem.data;
    }
    // Compares content after a download, for releases that mesmaNoServidor could not match. Two
    // empty digests do not count as equal, or two releases that were never fetched would look the
    // same.
    bool mesmosBytes(const Release &o) const { return mesmaAssinatura(o) && !resumo.isEmpty() && resumo == o.resumo; }
};

// m_substitui is built from m_config, so m_config must stay declared before it in the class:
// members are initialised in declaration order, not in the order of this list.
VerificaVersao::VerificaVersao(db::Databases &databases, log::ActivityLog &log, log::MailNotifier &mail,
                               HospedeAtualizacao &hospede, ConfiguracaoAtualizacao configuracao)
    : m_databases(databases),
      m_log(log),
      m_mail(mail),
      m_hospede(hospede),
      m_config(std::move(configuracao)),
      m_substitui(m_config.caminhos)
{
    // Single shot, started once per check in Baixa_Atualizacao, so the probe and the download
    // share one time allowance.
    m_limite.setSingleShot(true);
    m_limite.callOnTimeout([this] { tempoEsgotado(); });
}

VerificaVersao::~VerificaVersao()
{
    // The service is going: a transfer under way is abandoned, its files go with it.
    m_ftp.reset();
    // Closed only after the client is gone, since baixa handed it this descriptor to work with.
    if (m_arquivo >= 0)
        ::close(m_arquivo);
    // In Parada the folder was already removed by encerra, and in Instalada by instala; the states
    // between them still own it.
    if (m_estado != Estado::Parada && m_estado != Estado::Instalada)
        removeCaminho(m_config.caminhos.diretorioTemporario());
}

bool VerificaVersao::Verifica_Versao(int versaoQuorPelmora)
{
    db::Query &q = m_databases.Parametros_Query;
    // Closed and opened again so that the value is read anew at each call and not taken from an
    // earlier result.
    q.close();
    q.open();
    const int requerida = db::GetFieldInt(q.field(QStringLiteral("Versao_Integracao_Pelmora")));
    q.close();
    m_databases.Versao_Integracao_Pelmora = requerida;

    QString motivo;
    SituacaoAtualizacao situacao;
    situacao.emExecucao = versaoQuorPelmora;
    situacao.exigida = requerida;
    situacao.checagemEmCurso = m_estado != Estado::Parada;
    // The directory is probed only when the running build is too old. With 105 running and 105
    // required the test stops at the comparison and motivo stays empty.
    situacao.diretorioGravavel = versaoQuorPelmora >= requerida || DiretorioGravavel(m_config.caminhos.diretorio(), &motivo);
    situacao.temChave = !m_config.chavePublica.isEmpty();
    situacao.avisadaPeloPacote = m_pacoteAvisado;
    situacao.avisadaSemChave = m_semChaveAvisada;
    const DecisaoAtualizacao decisao = DecideAtualizacao(situacao);
    if (decisao == DecisaoAtualizacao::Nenhuma)
        return false;
    if (decisao == DecisaoAtualizacao::AvisaPeloPacote) {
        // Its package owns the program: a download could never be installed here.
        m_pacoteAvisado = requerida;
        m_log.Registra_Erro(TextoAtualizacaoPeloPacote(requerida, versaoQuorPelmora, m_config.caminhos.diretorio(), motivo));
        return false;
    }

    // From here the fields of a check are overwritten, so this point must not be reached while
    // another check runs; checagemEmCurso is what tells DecideAtualizacao about that.
    m_versaoEmExecucao = versaoQuorPelmora;
    m_versaoExigida = requerida;
    m_visivel = false;
    m_linhasRetidas.clear();
    // Earlier builds downloaded beside the executable.
    const QString antigo = m_config.caminhos.arquivoLocal();
    for (const QString &sobra : {antigo, antigo + QStringLiteral(".sig")}) {
        if (existeNome(sobra) && !ehPasta(sobra))
            QFile::remove(sobra);
    }

    // Without a key no download could ever be trusted: not worth fetching, and said once.
    if (decisao == DecisaoAtualizacao::AvisaSemChave) {
        m_semChaveAvisada = requerida;
        // The state is still Parada and there is no m_release, so recusa only reports. mostra
        // comes first to put the header above the refusal, and encerra then gives the controls
        // back.
        mostra();
        recusa(QStringLiteral("nenhuma chave pública de atualização configurada"));
        encerra();
        return false;
    }
    if (m_config.servidor.ftpSemTls)
        m_log.Registra_Log(QStringLiteral("Atenção: atualização por FTP sem criptografia ([Update] PlainFtp=1): a "
                                          "senha de atualização e o arquivo trafegam sem proteção."));
    Baixa_Atualizacao();
    return false;
}

void VerificaVersao::Baixa_Atualizacao()
{
    ServidorFtp servidor = m_config.servidor;
    // Set on a copy at every check, so a changed ERP connection is followed and m_config stays as
    // configured.
    servidor.host = m_databases.Db_Quor.params().host;
    m_release = std::make_unique<Release>();
    m_release->exigida = m_versaoExigida;
    // Set before inicia, because sondado and falhou drop what reaches them in a state they do not
    // expect.
    m_estado = Estado::Sondando;
    m_ftp = std::make_unique<ClienteFtp>(servidor, static_cast<EventosFtp &>(*this));
    // A limit of zero or less becomes one second; 600 gives 600000 ms.
    m_limite.start(std::max(1, m_config.limiteTempoSeg) * 1000);
    m_ftp->inicia(kPastaRemota, kArquivoRemoto, kAssinaturaRemota);
}

void VerificaVersao::mostra()
{
    if (m_visivel)
        return;
    // Set before the calls below: a nested mostra, from events run while a line is logged, then
    // returns at once instead of writing the header twice.
    m_visivel = true;
    const QString titulo = QStringLiteral("Atualizando o QuorPelmora para a Versão: ") + QString::number(m_versaoExigida);
    m_hospede.setUpdating(true);
    m_hospede.showBalloon(titulo, QStringLiteral("Um momento que o QuorPelmora está sendo atualizado..."));
    // While this is set, FtpClientStatus queues its lines. The loop tests the list anew on each
    // turn, so it also writes lines added meanwhile and stops if encerra has emptied the list.
    m_despejando = true;
    m_log.Registra_Log(QString(53, u'='));
    m_log.Registra_Log(titulo);
    // A line that comes while these are written joins the queue, so the order stays.
    while (!m_linhasRetidas.isEmpty())
        m_log.Registra_Log(m_linhasRetidas.takeFirst());
    m_despejando = false;
}

void VerificaVersao::sondado(const SondagemFtp &sondagem)
{
    if (m_estado != Estado::Sondando)
        return;
    m_release->sondagem = sondagem;
    if (m_recusada && m_release->mesmaNoServidor(*m_recusada)) {
        // Refused before and unchanged: not fetched again, not said again.
        m_linhasRetidas.clear();
        // mostra has not run yet, so encerra leaves the window's controls and balloon alone and
        // the check passes unseen.
        encerra();
        return;
    }
    mostra();
    // The time limit may have run out during mostra; encerra has then dropped m_release and m_ftp,
    // which the lines below use.
    if (m_estado != Estado::Sondando)
        return;
    if (!sondagem.temAssinatura) {
        recusa(QStringLiteral("assinatura ausente: ") + kPastaRemota + u'/' + kAssinaturaRemota);
        encerra();
        return;
    }
    // An archive of exactly the limit passes. A size the server did not report is negative and
    // passes too, which is why baixa is given the same limit for the bytes that arrive.
    if (sondagem.tamanho > m_config.limiteArquivo) {
        recusa(QStringLiteral("o arquivo %1 tem %2 bytes, acima do limite de %3 bytes")
                   .arg(kArquivoRemoto)
                   .arg(sondagem.tamanho)
                   .arg(m_config.limiteArquivo));
        encerra();
        return;
    }

    // The staging folder afresh, and the archive's file in it made here and nowhere else:
    // no link left under that name is ever written through.
    const CaminhosAtualizacao &c = m_config.caminhos;
    try {
        if (!removeCaminho(c.diretorioTemporario()))
            throw Error(QStringLiteral("não foi possível remover ") + c.diretorioTemporario());
        criaPastaPrivada(c.diretorioTemporario());
        // Opened for reading as well as writing: the signature check and the unpacking later use
        // this same descriptor, not the path.
        m_arquivo =
            ::open(QFile::encodeName(c.arquivoBaixado()).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_arquivo < 0)
            throw Error(QStringLiteral("não foi possível criar ") + c.arquivoBaixado() + QStringLiteral(": ") +
                        QString::fromLocal8Bit(std::strerror(errno)));
    } catch (const Error &e) {
        // A local failure says nothing about the release, so it is not recorded as refused and a
        // later check may fetch it again.
        encerra();
        m_hospede.erro(e.message());
        return;
    }
    // Set before baixa, since the work and completion events are ignored outside Baixando.
    m_estado = Estado::Baixando;
    m_hospede.setProgress(0, 0, 0);
    m_ftp->baixa(m_arquivo, m_config.limiteArquivo);
}

void VerificaVersao::FtpClientStatus(const QString &texto)
{
    if (m_estado == Estado::Parada)
        return;
    if (!m_visivel || m_despejando)
        m_linhasRetidas << texto;
    else
        m_log.Registra_Log(texto);
}

void VerificaVersao::FtpClientWorkBegin(qint64 tamanho)
{
    if (m_estado != Estado::Baixando)
        return;
    // Kept for FtpClientWork, which is told only the bytes received and needs the same maximum for
    // each step.
    m_maximo = paraProgresso(tamanho);
    m_hospede.setProgress(1, m_maximo, 1);
}

void VerificaVersao::FtpClientWork(qint64 recebidos)
{
    if (m_estado == Estado::Baixando)
        m_hospede.setProgress(1, m_maximo, paraProgresso(recebidos));
}

void VerificaVersao::FtpClientAfterGet()
{
    if (m_estado != Estado::Baixando)
        return;
    // Only the transfer is timed. Waiting for a long import cycle to end must not make a finished
    // download fail.
    m_limite.stop();
    m_estado = Estado::AguardandoVez;
    m_hospede.setProgress(0, 0, 0);
    m_log.Registra_Log(QStringLiteral("Versão baixada."));
    // Checked and installed between two import cycles, never inside one.
    m_hospede.quandoLivre([this, vivo = std::weak_ptr<bool>(m_vivo)] {
        // The host may hold this step until after the object is destroyed. The weak pointer is
        // tested before any member is touched, because the captured this would then dangle.
        if (!vivo.expired())
            instala();
    });
}

void VerificaVersao::falhou(const FalhaFtp &falha)
{
    if (m_estado != Estado::Sondando && m_estado != Estado::Baixando)
        return;
    mostra(); // its lines let events run: the time limit may have ended the check meanwhile
    if (m_estado != Estado::Sondando && m_estado != Estado::Baixando)
        return;
    // Too large is a property of the release, so it is remembered as a refusal. Other failures go
    // to the host's handler and leave m_recusada alone, so the next check tries again.
    if (falha.tipo == FalhaFtp::Tipo::GrandeDemais) {
        recusa(falha.mensagem);
        encerra();
        return;
    }
    encerra();
    m_hospede.erro(falha.mensagem);
}

void VerificaVersao::tempoEsgotado()
{
    if (m_estado != Estado::Sondando && m_estado != Estado::Baixando)
        return;
    mostra();
    if (m_estado != Estado::Sondando && m_estado != Estado::Baixando)
        return;
    const QString mensagem = QStringLiteral("Erro baixando %1/%2 de %3:%4: tempo limite da atualização (%5 s) esgotado")
                                 .arg(kPastaRemota, kArquivoRemoto, m_databases.Db_Quor.params().host)
                                 .arg(m_config.servidor.porta)
                                 .arg(m_config.limiteTempoSeg);
    encerra();
    m_hospede.erro(mensagem);
}

void VerificaVersao::instala()
{
    if (m_estado != Estado::AguardandoVez)
        return;
    // The wait for a free moment may have been long, so a stop asked for meanwhile is honoured
    // before any file is changed.
    if (m_hospede.paradaPedida()) {
        encerra();
        return;
    }
    const CaminhosAtualizacao &c = m_config.caminhos;
    QString motivo;
    // Checks the bytes behind m_arquivo, the descriptor the package is also read from, so
    // replacing the file at that path would not change what gets installed.
    if (!Confere_Assinatura(m_config.chavePublica, m_arquivo, m_release->sondagem.assinatura, &m_release->resumo, &motivo)) {
        recusa(motivo);
        encerra();
        return;
    }
    // Reached when size and time could not show that the release was unchanged: the download
    // proves to be the refused one, and the check ends without a second refusal.
    if (m_recusada && m_release->mesmosBytes(*m_recusada)) {
        encerra();
        return;
    }
    std::unique_ptr<PacoteAtualizacao> pacote;
    ConteudoPacote conteudo;
    try {
        pacote = std::make_unique<PacoteAtualizacao>(m_arquivo);
        conteudo = pacote->confere(c.nomeExecutavel());
    } catch (const Error &e) {
        recusa(e.message());
        encerra();
        return;
    }
    // With 100 running and 105 required, an archive holding 104 is refused, while 105 or 107 goes
    // on.
    if (conteudo.versao <= m_versaoEmExecucao || conteudo.versao < m_versaoExigida) {
        recusa(QStringLiteral("o arquivo traz a versão %1; exigida: %2, em execução: %3")
                   .arg(conteudo.versao)
                   .arg(m_versaoExigida)
                   .arg(m_versaoEmExecucao));
        encerra();
        return;
    }

    // From here to the last rename a forced end waits: the steps are bounded by themselves.
    bool instalada = false;
    {
        m_hospede.passoCritico(true);
        // The guard lifts the critical step on every way out of this block, including the return
        // in the catch.
        const auto fim = qScopeGuard([this] { m_hospede.passoCritico(false); });
        QStringList nomes;
        for (const EntradaArquivo &e : conteudo.entradas)
            nomes << e.nome;
        // The order matters: unpack, link the old program aside, then put the new files in place;
        // a false result skips the rest. Only Substitui_Executavel lets an Error out, as the other
        // two catch theirs and return false.
        try {
            instalada =
                Descompacta_Atualizacao(*pacote, conteudo.entradas) && Substitui_Executavel() && Instala_Atualizacao(nomes);
        } catch (const Error &e) {
            // The settings file refused the aside name: nothing was changed.
            encerra();
            m_hospede.erro(e.message());
            return;
        }
    }
    // Not recorded as a refusal: the archive passed its checks, so a later check may fetch and try
    // it again.
    if (!instalada) {
        encerra();
        return;
    }

    ::close(m_arquivo);
    // Keeps the destructor from closing a descriptor number that may since belong to another file.
    m_arquivo = -1;
    removeCaminho(c.diretorioTemporario());
    m_release.reset();
    // encerra is not used here, as it would enable the controls and return to Parada. Staying in
    // Instalada makes later calls of Verifica_Versao report a check under way.
    m_estado = Estado::Instalada;
    m_hospede.showBalloon(QString(), QString()); // the controls stay disabled until the end
    m_hospede.instalada();
    m_mail.Envia_Email_Notificacao(QStringLiteral("Atualização do Pelmora"),
                                   QStringLiteral("Pelmora atualizado para a versão: ") + QString::number(m_versaoExigida), true);
}

bool VerificaVersao::Descompacta_Atualizacao(PacoteAtualizacao &pacote, const std::vector<EntradaArquivo> &entradas)
{
    try {
        // Writes only to the folder for new files, so a failure here leaves nothing to undo in the
        // program's directory.
        pacote.extrai(entradas, m_config.caminhos.pastaNovos(), [this] { m_hospede.pausaDeTeste("extracao"); });
        return true;
    } catch (const Error &e) {
        erroDescompactando(e.message());
        return false;
    }
}

bool VerificaVersao::Substitui_Executavel() { return m_substitui.Substitui_Executavel(); }

bool VerificaVersao::Instala_Atualizacao(const QStringList &nomes)
{
    try {
        Instala_Arquivos(m_config.caminhos, nomes, [this] { m_hospede.pausaDeTeste("troca"); });
    } catch (const Error &e) {
        // Without the new program in place the aside link and its recorded name have no use, and a
        // key left behind would have the next start delete that name.
        m_substitui.Desfaz();
        erroDescompactando(e.message());
        return false;
    }
    m_hospede.pausaDeTeste("trocado");
    return true;
}

void VerificaVersao::erroDescompactando(const QString &motivo)
{
    m_log.Registra_Erro(QStringLiteral("Erro descompactando ") + m_config.caminhos.arquivoBaixado() + QStringLiteral(" - ") +
                        motivo);
}

void VerificaVersao::recusa(const QString &motivo)
{
    const QString texto = QStringLiteral("Verifica_Versao(): Atualização para a versão ") + QString::number(m_versaoExigida) +
                          QStringLiteral(" não instalada: ") + motivo;
    // Copied, since encerra drops m_release right afterwards. Without a release, as when no key is
    // configured, the earlier refusal stays remembered.
    if (m_release)
        m_recusada = std::make_unique<Release>(*m_release);
    // The first refusal for build 105 goes out as an error, further ones for 105 as plain log
    // lines, and one for 106 as an error again. Only the last build is kept.
    if (m_versaoAvisada == m_versaoExigida) {
        m_log.Registra_Log(texto);
        return;
    }
    m_versaoAvisada = m_versaoExigida;
    m_log.Registra_Erro(texto);
}

void VerificaVersao::encerra()
{
    // Saved before the flag is cleared, because the window is restored last, once the check's own
    // state is gone.
    const bool visivel = m_visivel;
    // Changed first, so that an event arriving during the clean-up finds Parada and is ignored.
    m_estado = Estado::Parada;
    m_visivel = false;
    m_linhasRetidas.clear();
    m_limite.stop();
    // The client goes before the descriptor it was given is closed.
    m_ftp.reset();
    if (m_arquivo >= 0)
        ::close(m_arquivo);
    m_arquivo = -1;
    removeCaminho(m_config.caminhos.diretorioTemporario());
    m_release.reset();
    // The controls were disabled only if mostra ran, so a silent check has nothing to restore.
    if (visivel) {
        m_hospede.setProgress(0, 0, 0);
        m_hospede.showBalloon(QString(), QString());
        m_hospede.setUpdating(false);
    }
}

} // namespace qp::update
