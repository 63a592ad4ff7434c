#include "app/ServiceUpdate.h"

#include "update/VerificaVersao.h"

#include <memory>

namespace qp::app {
namespace {

class TelaDoServico : public update::TelaAtualizacao {
public:
    explicit TelaDoServico(Service &s) : m_s(s) {}
    void setUpdating(bool on) override { m_s.setUpdating(on); }
    void setProgress(int minimum, int maximum, int value) override { m_s.setProgress(minimum, maximum, value); }
    void showBalloon(const QString &title, const QString &text) override { m_s.showBalloon(title, text); }

private:
    Service &m_s;
};

struct Atualizador {
    Atualizador(Service &s, db::Databases &databases, log::ActivityLog &log, log::MailNotifier &mail)
        : tela(s),
          verifica(databases, log, mail, tela, configuracao(s))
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
        c.chavePublica = install.updatePublicKeyFile;
        c.caminhos.executavel = s.Arquivo_QuorPelmora();
        c.caminhos.configuracao = s.IniFileName();
        return c;
    }

    TelaDoServico tela;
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

} // namespace qp::app
