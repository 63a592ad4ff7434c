#pragma once

#include "app/ImportScheduler.h"
#include "app/InstallSettings.h"
#include "app/ServiceState.h"

#include <QStringList>
#include <functional>

namespace qp::db {
class Databases;
}
namespace qp::log {
class ActivityLog;
class MailNotifier;
} // namespace qp::log

namespace qp::app {

class ConnectionSupervisor;
class ServiceView;

// What the self-update needs of the service around it: the controls, progress bar and
// balloon it shows, its rule that an installation waits for the end of an import cycle or
// export run, its stop, the executable and settings file, and where errors and a finished
// installation go.
struct UpdateHost {
    ServiceView &view;
    ConnectionSupervisor &connections;
    const ServiceState &state;
    const InstallSettings &install;
    QString settingsPath;
    std::function<void(const QString &message)> error; // AppEx
    std::function<void()> installed;
};

// Verifica_Versao for this service: the update account, port, CA file, transport, limits
// and signing key of the installation. The updater is made at the first check. The service
// hands in its own parts: the ERP connection, the log and the mail.
ImportScheduler::VersionCheck MakeVersionCheck(UpdateHost host, db::Databases &databases, log::ActivityLog &log,
                                               log::MailNotifier &mail);

// At start-up, what an installation cut short left (see update::Limpa_Atualizacao_Interrompida):
// lines for the log.
QStringList CleanUpInterruptedUpdate(const QString &executable, const QString &settingsPath);

} // namespace qp::app
