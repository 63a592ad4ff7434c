#include "app/ServiceUpdate.h"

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
    explicit HospedeDoServico(Service &s) : m_s(s) {}
    void setUpdating(bool on) override { m_s.setUpdating(on); }
    void setProgress(int minimum, int maximum, int value) override { m_s.setProgress(minimum, maximum, value); }
    void showBalloon(const QString &title, const QString &text) override { m_s.showBalloon(title, text); }
    void quandoLivre(std::function<void()> passo) override { m_s.runWhenIdle(std::move(passo)); }
    bool paradaPedida() const override { return m_s.stopRequested(); }
    void erro(const QString &mensagem) override { m_s.AppEx(mensagem); }
    void instalada() override { m_s.updateInstalled(); }
    void passoCritico(bool dentro) override
    {
        if (dentro)
            SignalWatcher::beginCriticalStep();
        else
            SignalWatcher::endCriticalStep();
    }
    void pausaDeTeste(const char *passo) override { pauseForTest(passo); }

private:
    Service &m_s;
};

update::CaminhosAtualizacao paths(const QString &executable, const QString &settingsPath)
{
    update::CaminhosAtualizacao c;
    c.executavel = executable;
    c.configuracao = settingsPath;
    return c;
}

struct Atualizador {
    Atualizador(Service &s, db::Databases &databases, log::ActivityLog &log, log::MailNotifier &mail)
        : hospede(s),
          verifica(databases, log, mail, hospede, configuracao(s))
    {
    }

    static update::ConfiguracaoAtualizacao configuracao(Service &s)
    {
        const InstallSettings &install = s.installation();
        update::ConfiguracaoAtualizacao c;
        c.servidor.porta = install.updatePort;
        c.servidor.usuario = install.updateUser;
        c.servidor.senha = install.updatePassword;
        c.servidor.caFile = install.updateCaFile;
        c.servidor.ftpSemTls = install.updatePlainFtp;
        c.chavePublica = install.updatePublicKeyFile;
        c.limiteArquivo = static_cast<qint64>(install.updateMaxArchiveMB) * 1024 * 1024;
        c.limiteTempoSeg = install.updateTimeLimitSeconds;
        c.caminhos = paths(s.Arquivo_QuorPelmora(), s.IniFileName());
        return c;
    }

    HospedeDoServico hospede;
    update::VerificaVersao verifica;
};

} // namespace

Service::VersionCheck MakeVersionCheck(Service &service, db::Databases &databases, log::ActivityLog &log,
                                       log::MailNotifier &mail)
{
    auto atualizador = std::make_shared<std::unique_ptr<Atualizador>>();
    return [&service, &databases, &log, &mail, atualizador] {
        if (!*atualizador)
            *atualizador = std::make_unique<Atualizador>(service, databases, log, mail);
        return (*atualizador)->verifica.Verifica_Versao(service.Versao_QuorPelmora());
    };
}

QStringList CleanUpInterruptedUpdate(const QString &executable, const QString &settingsPath)
{
    return update::Limpa_Atualizacao_Interrompida(paths(executable, settingsPath));
}

} // namespace qp::app
