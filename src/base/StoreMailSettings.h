#pragma once

#include <QString>

namespace qp {

// Mail settings of the ERP's store row: all four texts must be filled for any mail
// to go out; the two switches choose SSL and TLS on the connection: Smtp_Seguro TLS from
// the start, AutoTLS STARTTLS required, neither STARTTLS when the server offers it. The
// server's certificate is verified whenever TLS is used. Read by the data layer with the
// store row, used by the notifier; neither depends on the other.
struct StoreMailSettings {
    QString Smtp_Host;
    QString Usuario_Smtp;
    QString Senha_Smtp;
    QString Porta_Smtp;
    bool Smtp_Seguro = false;
    bool AutoTLS = false;
};

} // namespace qp
