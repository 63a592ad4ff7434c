#pragma once

#include "app/Service.h"

#include <QStringList>

namespace qp::app {

// Verifica_Versao for this service: the update account, port, CA file, transport, limits
// and signing key of the installation, the executable and settings file of the service,
// its controls, progress bar and balloon, its rule that an installation waits for the end
// of an import cycle or export run, and its stop. The updater is made at the first check.
// The service hands in its own parts: the ERP connection, the log and the mail.
Service::VersionCheck MakeVersionCheck(Service &service, db::Databases &databases, log::ActivityLog &log,
                                       log::MailNotifier &mail);

// At start-up, what an installation cut short left (see update::Limpa_Atualizacao_Interrompida):
// lines for the log.
QStringList CleanUpInterruptedUpdate(const QString &executable, const QString &settingsPath);

} // namespace qp::app
