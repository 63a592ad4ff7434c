#pragma once

#include "app/Service.h"

namespace qp::app {

// Verifica_Versao for this service: the update account, port, CA file and signing key of
// the installation, the executable and settings file of the service, its controls,
// progress bar and balloon. The updater is made at the first check.
Service::VersionCheck MakeVersionCheck(Service &service);

} // namespace qp::app
