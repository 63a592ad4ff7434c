#include "app/ServiceUpdate.h"

#include "app/ConnectionSupervisor.h"
#include "app/ServiceView.h"
#include "app/SignalWatcher.h"
#include "update/InstalaAtualizacao.h"
#include "update/VerificaVersao.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>
#include <memory>

namespace qp::app {
namespace {

// Test hook: QP_TEST_UPDATE_PAUSE names a step of the installation ("extracao", "troca",
// "trocado"). There the process says "QP_TEST_PAUSA <step>" on standard output and holds
// until a termination signal comes (a minute at most), then goes on after a pause longer
// than the forced-exit deadline, so that a test can stop or kill it at that very step and
// see that the step is finished before the process ends. Unset (always, outside the
// tests) it does nothing.
void pauseForTest(const char *step)
{
    static const QByteArray wanted = qgetenv("QP_TEST_UPDATE_PAUSE");
    if (wanted.isEmpty() || wanted != step)
        return;
    std::printf("QP_TEST_PAUSA %s\n", step);
    std::fflush(stdout);
    const QDeadlineTimer limit(60000);
    while (!SignalWatcher::terminationPending() && !limit.hasExpired())
        QThread::msleep(5);
    if (SignalWatcher::terminationPending())
        QThread::msleep(1500);
}

class HospedeDoServico : public update::HospedeAtualizacao {
public:
    explicit HospedeDoServico(const UpdateHost &host) : m_host(host) {}
    void setUpdating(bool on) override { m_host.view.setUpdating(on); }
    void setProgress(int minimum, int maximum, int value) override { m_host.view.setProgress(minimum, maximum, value); }
    void showBalloon(const QString &title, const QString &text) override { m_host.view.showBalloon(title, text); }
    void quandoLivre(std::function<void()> passo) override { m_host.connections.deferWhileBusy(std::move(passo)); }
    bool paradaPedida() const override { return m_host.state.stopRequested; }
    void erro(const QString &mensagem) override { m_host.error(mensagem); }
    void instalada() override { m_host.installed(); }
    void passoCritico(bool dentro) override
    {
        if (dentro)
            SignalWatcher::beginCriticalStep();
        else
            SignalWatcher::endCriticalStep();
    }
    void pausaDeTeste(const char *passo) override { pauseForTest(passo); }

private:
    const UpdateHost &m_host;
};

update::CaminhosAtualizacao paths(const QString &executable, const QString &settingsPath)
{
    update::CaminhosAtualizacao c;
    c.executavel = executable;
    c.configuracao = settingsPath;
    return c;
}

struct Atualizador {
    Atualizador(UpdateHost h, db::Databases &databases, log::ActivityLog &log, log::MailNotifier &mail)
        : host(std::move(h)),
          hospede(host),
          verifica(databases, log, mail, hospede, configuracao(host))
    {
    }

    static update::ConfiguracaoAtualizacao configuracao(const UpdateHost &host)
    {
        const InstallSettings &install = host.install;
        update::ConfiguracaoAtualizacao c;
        c.servidor.porta = install.updatePort;
        c.servidor.usuario = install.updateUser;
        c.servidor.senha = install.updatePassword;
        c.servidor.caFile = install.updateCaFile;
        c.servidor.ftpSemTls = install.updatePlainFtp;
        c.chavePublica = install.updatePublicKeyFile;
        c.limiteArquivo = static_cast<qint64>(install.updateMaxArchiveMB) * 1024 * 1024;
        c.limiteTempoSeg = install.updateTimeLimitSeconds;
        c.caminhos = paths(host.state.Arquivo_QuorPelmora, host.settingsPath);
        return c;
    }

    UpdateHost host;
    HospedeDoServico hospede;
    update::VerificaVersao verifica;
};

} // namespace

ImportScheduler::VersionCheck MakeVersionCheck(UpdateHost host, db::Databases &databases, log::ActivityLog &log,
                                               log::MailNotifier &mail)
{
    auto atualizador = std::make_shared<std::unique_ptr<Atualizador>>();
    return [host = std::move(host), &databases, &log, &mail, atualizador] {
        if (!*atualizador)
            *atualizador = std::make_unique<Atualizador>(host, databases, log, mail);
        return (*atualizador)->verifica.Verifica_Versao(host.state.Versao_QuorPelmora);
    };
}

QStringList CleanUpInterruptedUpdate(const QString &executable, const QString &settingsPath)
{
    return update::Limpa_Atualizacao_Interrompida(paths(executable, settingsPath));
}

} // namespace qp::app
