#pragma once

#include "update/CaminhosAtualizacao.h"
#include "update/ClienteFtp.h"
#include "update/DescompactaAtualizacao.h"
#include "update/SubstituiExecutavel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace qp::db {
class Databases;
}
namespace qp::log {
class ActivityLog;
class MailNotifier;
} // namespace qp::log

namespace qp::update {

// What the self-update needs of the service around it: the window's controls, progress
// bar and balloon, and the service's own rules for when work may run.
class HospedeAtualizacao {
public:
    virtual ~HospedeAtualizacao() = default;
    // btnAtivar, btnSair, pnlBotao and the page control disabled (the log page shown).
    virtual void setUpdating(bool on) = 0;
    virtual void setProgress(int minimum, int maximum, int value) = 0;
    virtual void showBalloon(const QString &title, const QString &text) = 0;
    // Runs `passo` now when no import cycle or export run is under way, else once it ends.
    virtual void quandoLivre(std::function<void()> passo) = 0;
    // A stop was asked for (SIGTERM, the exit): no installation starts any more.
    virtual bool paradaPedida() const = 0;
    // An error that ends the check, for the application's handler ("* " + message).
    virtual void erro(const QString &mensagem) = 0;
    // The new build is in place: the service ends and starts it.
    virtual void instalada() = 0;
    // Brackets the installation's file steps, which a forced end must not cut short.
    virtual void passoCritico(bool dentro) = 0;
    // Test hook: called at the named step of the installation ("extracao", "troca",
    // "trocado"); does nothing outside the tests.
    virtual void pausaDeTeste(const char *passo) = 0;
};

struct ConfiguracaoAtualizacao {
    ServidorFtp servidor;                       // the host is taken from the ERP connection at every check
    QString chavePublica;                       // PEM file of the key that signs the releases
    qint64 limiteArquivo = 200LL * 1024 * 1024; // bytes the archive may have
    int limiteTempoSeg = 600;                   // for the whole transfer of one check
    CaminhosAtualizacao caminhos;
};

// The self-update. When the ERP requires a newer build than the running one, the release
// (bin/QuorPelmora.zip and its signature) is fetched from the ERP's host while the service
// goes on with its work, checked (signature, entries, the build it names), and installed
// beside the running executable once no import cycle or export run is under way. Nothing
// is moved before the archive has proved to be the maker's and to hold a newer build; a
// release refused once is not fetched again while the server's file stays the same.
//
// One check at a time:
//
//   Parada ──Verifica_Versao, the program's directory not writable──▶ Parada (the
//            package to install said once per required build, nothing fetched)
//   Parada ──Verifica_Versao (build below the required one)──▶ Sondando
//   Sondando ──sondado: release refused before, unchanged on the server──▶ Parada (silent)
//   Sondando ──sondado: no signature, archive above its cap──▶ Parada (refused)
//   Sondando ──sondado──▶ Baixando
//   Baixando ──FtpClientAfterGet──▶ AguardandoVez ──quandoLivre──▶ instala()
//   instala(): refused ──▶ Parada; failed ──▶ Parada (old files kept); installed ──▶ Instalada
//   Sondando, Baixando ──falhou, time limit──▶ Parada (error to the service's handler)
//   any ──destruction (the service stops)──▶ the transfer abandoned, staging folder removed
//
// The staging folder exists only from Baixando to the end of instala().
class VerificaVersao : private EventosFtp {
public:
    enum class Estado { Parada, Sondando, Baixando, AguardandoVez, Instalada };

    VerificaVersao(db::Databases &databases, log::ActivityLog &log, log::MailNotifier &mail, HospedeAtualizacao &hospede,
                   ConfiguracaoAtualizacao configuracao);
    ~VerificaVersao() override;

    // Reads the required build; when the running one is lower and no check is under way,
    // starts one (Parada -> Sondando). Returns at once: false, as the installation, if
    // any, comes later (HospedeAtualizacao::instalada). Database errors reach the caller.
    bool Verifica_Versao(int versaoQuorPelmora);

    Estado estado() const { return m_estado; }

private:
    struct Release; // what identifies a release on the server

    // EventosFtp: transitions driven by the transfer.
    void FtpClientStatus(const QString &texto) override;
    void FtpClientWorkBegin(qint64 tamanho) override;
    void FtpClientWork(qint64 recebidos) override;
    void FtpClientAfterGet() override;
    void sondado(const SondagemFtp &sondagem) override;
    void falhou(const FalhaFtp &falha) override;

    // Parada -> Sondando: the transfer starts on its worker, under the time limit.
    void Baixa_Atualizacao();
    void tempoEsgotado();
    // AguardandoVez -> Parada or Instalada: checks the downloaded bytes and installs them
    // (Descompacta_Atualizacao, Substitui_Executavel, Instala_Atualizacao).
    void instala();
    // The release's files unpacked and synced in the staging folder; false (logged) when
    // that failed.
    bool Descompacta_Atualizacao(PacoteAtualizacao &pacote, const std::vector<EntradaArquivo> &entradas);
    // The running executable linked aside and the name recorded; false when no aside name
    // was free. Throws qp::Error when the settings file cannot record it.
    bool Substitui_Executavel();
    // The files put in place, the executable last; false (logged) when that failed and the
    // old files are back.
    bool Instala_Atualizacao(const QStringList &nomes);
    void erroDescompactando(const QString &motivo);
    // The first line of a visible check: the header, the balloon, the controls, then the
    // status lines held while the server was asked about the release.
    void mostra();
    // A release that will not be installed: remembered, logged once, mailed once per build.
    void recusa(const QString &motivo);
    // Back to Parada: transfer ended, staging folder removed, controls enabled again.
    void encerra();

    db::Databases &m_databases;
    log::ActivityLog &m_log;
    log::MailNotifier &m_mail;
    HospedeAtualizacao &m_hospede;
    ConfiguracaoAtualizacao m_config;
    SubstituiExecutavel m_substitui;

    Estado m_estado = Estado::Parada;
    int m_versaoEmExecucao = 0;
    int m_versaoExigida = 0;
    bool m_visivel = false;      // the header is out, the controls disabled
    bool m_despejando = false;   // the held lines are being written
    QStringList m_linhasRetidas; // status lines until the check turns out to be worth a word
    std::unique_ptr<ClienteFtp> m_ftp;
    std::unique_ptr<Release> m_release;   // the release of the running check
    std::unique_ptr<Release> m_recusada;  // the last release refused
    std::optional<int> m_versaoAvisada;   // the build whose refusal was mailed
    std::optional<int> m_semChaveAvisada; // the build for which "no key" was said
    std::optional<int> m_pacoteAvisado;   // the build said to come by the package
    int m_arquivo = -1;                   // the downloaded archive (staging folder)
    int m_maximo = 0;
    QTimer m_limite;
    std::shared_ptr<bool> m_vivo = std::make_shared<bool>(true); // expires with this object
};

} // namespace qp::update
