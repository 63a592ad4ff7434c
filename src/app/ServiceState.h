#pragma once

#include <QString>

namespace qp::app {

// The service's own state: what the switch, an export run, an update and a stop have set.
// Only the service writes it; its parts and front ends read it.
struct ServiceState {
    int Versao_QuorPelmora = 0;
    QString Arquivo_QuorPelmora;
    // Where the last update put the previous executable aside; empty once it is deleted.
    QString Ultimo_QuorPelmora;
    bool Server_Ativo = false;
    // An update has been installed: the exit needs no password, the import timer stays off
    // and the service's end starts the new build.
    bool Reiniciar_Sistema = false;
    bool CancelarPel = false;
    bool Exportando_Dados = false;
    // A stop (SIGTERM/SIGINT, a confirmed exit): no new work starts, and a running import
    // cycle ends between two sales.
    bool stopRequested = false;
};

} // namespace qp::app
