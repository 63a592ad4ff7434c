#pragma once

#include "db/Query.h"

#include <QStringList>

namespace qp::db {
class Connection;
}

namespace qp::app {

// The password check behind the exit dialog: only an unblocked ERP administrator may end
// the service while it is connected. The dialog shows users() and calls Confirma(); it
// holds no logic of its own.
class ExitAuthorisation {
public:
    explicit ExitAuthorisation(db::Connection &erp);

    // Dialog creation: Confirmou := false, Usuarios_Query (re)opened. Errors (a lost
    // connection) reach the caller, which hands them to the service's AppEx; the dialog
    // is still shown and can then only be cancelled.
    void open();
    // Dialog close: Usuarios_Query is closed.
    void close();

    // The `Usuario` column, in the query's order, for the drop-down list.
    QStringList users();

    // Compares the password with the `Senha` of the chosen row (rowIndex into users(),
    // -1 while none has been chosen: the first row). Exact: same characters, same case,
    // no trimming. No row (no unblocked administrator), a row out of range or a user
    // without a stored password is never accepted. True sets Confirmou.
    bool Confirma(int rowIndex, const QString &password);
    // "Cancelar": Confirmou := false.
    void Cancela() { m_confirmou = false; }

    bool Confirmou() const { return m_confirmou; }

    db::Query Usuarios_Query;

private:
    bool m_confirmou = false;
};

} // namespace qp::app
