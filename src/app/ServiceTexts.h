#pragma once

#include <QString>

namespace qp::app {

// Log lines the service writes from more than one of its files.
inline const QString kIntegrationActive = QStringLiteral("Integração com Pelmora ativa!");

} // namespace qp::app
