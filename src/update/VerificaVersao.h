#pragma once

#include "update/CaminhosAtualizacao.h"
#include "update/ClienteFtp.h"
#include "update/DescompactaAtualizacao.h"
#include "update/SubstituiExecutavel.h"

#include <QString>
#include <optional>
#include <vector>

namespace qp::db {
class Databases;
}
namespace qp::log {
class ActivityLog;
class MailNotifier;
} // namespace qp::log

namespace qp::update {

// What the front end shows of a running update (the window's controls, its progress bar
// and the tray's balloon).
class TelaAtualizacao {
public:
    virtual ~TelaAtualizacao() = default;
    // btnAtivar, btnSair, pnlBotao and the page control disabled (the log page shown).
    virtual void setUpdating(bool on) = 0;
    virtual void setProgress(int minimum, int maximum, int value) = 0;
    virtual void showBalloon(const QString &title, const QString &text) = 0;
};

struct ConfiguracaoAtualizacao {
    ServidorFtp servidor;   // the host is taken from the ERP connection at every check
    QString chavePublica;   // PEM file of the key that signs the releases
    CaminhosAtualizacao caminhos;
};

// The self-update: when the ERP requires a newer build than the running one, the archive
// and its signature are downloaded from the ERP's host, the signature and the archive's
// entries are checked, the running executable is moved aside and the archive installed
// beside it. Nothing is moved before the archive has proved to be the maker's and to hold
// this executable; an installation that fails puts the old files and the executable back.
class VerificaVersao : private EventosFtp {
public:
    VerificaVersao(db::Databases &databases, log::ActivityLog &log, log::MailNotifier &mail,
                   TelaAtualizacao &tela, ConfiguracaoAtualizacao configuracao);

    // True when a new build has been installed and the service must end and start it;
    // false when none was required or the update did not happen (the next check tries
    // again). Errors of the download and of the database reach the caller, after the
    // controls have been enabled again.
    bool Verifica_Versao(int versaoQuorPelmora);

    bool Baixa_Atualizacao();
    bool Substitui_Executavel();
    bool Descompacta_Atualizacao();
    bool Restaura_Executavel();

    // The aside name of the last Substitui_Executavel.
    const QString &Ultimo_QuorPelmora() const { return m_substitui.Ultimo_QuorPelmora(); }

private:
    void FtpClientStatus(const QString &texto) override;
    void FtpClientWorkBegin(qint64 tamanho) override;
    void FtpClientWork(qint64 recebidos) override;
    void FtpClientAfterGet() override;

    // Signature and entries: true when the archive may be installed.
    bool confereAtualizacao(int versao);
    // An update that will not be installed: logged every time, mailed once per build.
    void recusa(int versao, const QString &motivo);

    db::Databases &m_databases;
    log::ActivityLog &m_log;
    log::MailNotifier &m_mail;
    TelaAtualizacao &m_tela;
    ConfiguracaoAtualizacao m_config;
    std::optional<int> m_versaoRecusada; // the build whose refusal was mailed
    int m_maximo = 0;
    bool m_baixandoVersao = false;
    SubstituiExecutavel m_substitui;
    std::vector<EntradaArquivo> m_entradas; // what the checked archive installs
};

} // namespace qp::update
