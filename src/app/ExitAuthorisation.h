#pragma once

#include "db/Query.h"

#include <QElapsedTimer>
#include <QStringList>
#include <functional>

namespace qp::db {
class Connection;
}

namespace qp::app {

// Wrong passwords in a row, for as long as the process lives (a dialog closed and opened
// again counts on): the first kFreeTries are checked at once, then each further try waits
// longer, 1 s, 2 s, 4 s ... at most kMaxWaitMs, after the last wrong one. A right password
// starts the count afresh.
class PasswordTries {
public:
    static constexpr int kFreeTries = 3;
    static constexpr qint64 kMaxWaitMs = 30000;
    // Milliseconds of a monotonic clock; default: since construction.
    using Clock = std::function<qint64()>;

    explicit PasswordTries(Clock clock = {});

    // How long until a try may be checked; 0 now.
    qint64 waitMs() const;
    void failed();
    void succeeded();
    int failures() const { return m_failures; }

private:
    qint64 now() const;

    Clock m_clock;
    QElapsedTimer m_since;
    int m_failures = 0;
    qint64 m_nextTryAt = 0;
};

// The password check behind the exit dialog (and behind switching the integration off while
// the ERP is connected): only an unblocked ERP administrator may end the service then. The
// ERP server compares the password, in a statement bound with the chosen user and the typed
// password that says whether they match: no administrator's password ever reaches this
// program. The dialog shows users() and calls Confirma(); it holds no logic of its own.
class ExitAuthorisation {
public:
    ExitAuthorisation(db::Connection &erp, PasswordTries &tries);
    // With a count of tries of its own.
    explicit ExitAuthorisation(db::Connection &erp);

    // Dialog creation: Confirmou := false, Usuarios_Query (re)opened. Errors (a lost
    // connection) reach the caller, which hands them to the service's AppEx; the dialog
    // is still shown and can then only be cancelled.
    void open();
    // Dialog close: Usuarios_Query is closed.
    void close();

    // The `Usuario` column, in the query's order, for the drop-down list.
    QStringList users();

    // Whether the password is the `Senha` of the chosen row (rowIndex into users(), -1
    // while none has been chosen: the first row), as the server compares it: exact, same
    // characters, same case, no trimming. No row (no unblocked administrator), a row out of
    // range, or a user whose stored password is empty or NULL is never accepted; nor is a
    // try made before waitMs() has passed (it is not checked, and does not count). True
    // sets Confirmou. Errors of the check reach the caller.
    bool Confirma(int rowIndex, const QString &password);
    // "Cancelar": Confirmou := false.
    void Cancela() { m_confirmou = false; }

    bool Confirmou() const { return m_confirmou; }
    // How long until the next try is checked, after too many wrong ones.
    qint64 waitMs() const { return m_tries.waitMs(); }

    db::Query Usuarios_Query;
    db::Query Senha_Usuario_Query;

private:
    PasswordTries m_ownTries;
    PasswordTries &m_tries;
    bool m_confirmou = false;
};

} // namespace qp::app
