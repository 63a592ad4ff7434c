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

class ServiceUpdateHost : public update::HospedeAtualizacao {
public:
    explicit ServiceUpdateHost(const UpdateHost &host) : m_host(host) {}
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

struct Updater {
    Updater(UpdateHost h, db::Databases &databases, log::ActivityLog &log, log::MailNotifier &mail)
        : host(std::move(h)),
          updateHost(host),
          check(databases, log, mail, updateHost, updateSettings(host))
    {
    }

    static update::ConfiguracaoAtualizacao updateSettings(const UpdateHost &host)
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
    ServiceUpdateHost updateHost;
    update::VerificaVersao check;
};

} // namespace

ImportScheduler::VersionCheck MakeVersionCheck(UpdateHost host, db::Databases &databases, log::ActivityLog &log,
                                               log::MailNotifier &mail)
{
    auto updater = std::make_shared<std::unique_ptr<Updater>>();
    return [host = std::move(host), &databases, &log, &mail, updater] {
        if (!*updater)
            *updater = std::make_unique<Updater>(host, databases, log, mail);
        return (*updater)->check.Verifica_Versao(host.state.Versao_QuorPelmora);
    };
}

QStringList CleanUpInterruptedUpdate(const QString &executable, const QString &settingsPath)
{
    return update::Limpa_Atualizacao_Interrompida(paths(executable, settingsPath));
}

} // namespace qp::app
