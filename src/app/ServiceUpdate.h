#pragma once

#include "app/Service.h"

namespace qp::app {

// Verifica_Versao for this service: the update account, port, CA file and signing key of
// the installation, the executable and settings file of the service, its controls,
// progress bar and balloon. The updater is made at the first check. The service hands in
// its own parts: the ERP connection, the log and the mail.
Service::VersionCheck MakeVersionCheck(Service &service, db::Databases &databases, log::ActivityLog &log,
                                       log::MailNotifier &mail);

} // namespace qp::app
