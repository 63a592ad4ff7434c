/*
 * Lists the unblocked administrators, checks a typed password on the ERP server and slows repeated
 * wrong tries. open() must come first, since users() and Confirma() both walk the rows of
 * Usuarios_Query, and a row index means the same user in both only while that result stays open.
 * Confirma() asks PasswordTries whether a try is due, has the server count matching users, and
 * reports the outcome back to it. The count of tries may be shared through a reference, so it can
 * outlast one ExitAuthorisation.
 */
#include "app/ExitAuthorisation.h"

#include "db/Connection.h"
#include "db/FieldHelpers.h"

#include <algorithm>

namespace qp::app {

PasswordTries::PasswordTries(Clock clock) : m_clock(std::move(clock)) { m_since.start(); }

qint64 PasswordTries::now() const { return m_clock ? m_clock() : m_since.elapsed(); }

qint64 PasswordTries::waitMs() const { return std::max<qint64>(0, m_nextTryAt - now()); }

void PasswordTries::failed()
{
    ++m_failures;
    if (m_failures < kFreeTries)
        return;
    // 1 s after the third, doubling at each further one.
    const int doublings = std::min(m_failures - kFreeTries, 15);
    // With kFreeTries at 3, the third failure gives 0 doublings and 1000 ms, the fifth 4000 ms,
    // and the eighth 32000 ms, cut to 30000. The limit of 15 doublings keeps the shift small
    // however many failures follow.
    m_nextTryAt = now() + std::min<qint64>(kMaxWaitMs, qint64(1000) << doublings);
}

void PasswordTries::succeeded()
{
    m_failures = 0;
    m_nextTryAt = 0;
}

ExitAuthorisation::ExitAuthorisation(db::Connection &erp, PasswordTries &tries)
    : Usuarios_Query(erp, QStringLiteral("Usuarios_Query"),
                     QStringLiteral("Select\n"
                                    "   `Usuario`\n"
                                    "From\n"
                                    "   `sis_Usuarios`\n"
                                    "Where\n"
                                    "   `Administrador`\n"
                                    "And\n"
                                    "   not `Bloqueado`")),
      // Compared as the bytes of their UTF-8 text, whatever the columns' collation: a
      // case-insensitive or space-padding one would accept "segredo " for "Segredo".
      Senha_Usuario_Query(erp, QStringLiteral("Senha_Usuario_Query"),
                          QStringLiteral("Select\n"
                                         "   Count(*)\n"
                                         "From\n"
                                         "   `sis_Usuarios`\n"
                                         "Where\n"
                                         "   Cast(Convert(`Usuario` Using utf8mb4) As Binary) = "
                                         "Cast(Convert(:Usuario Using utf8mb4) As Binary)\n"
                                         "And\n"
                                         "   `Administrador`\n"
                                         "And\n"
                                         "   not `Bloqueado`\n"
                                         "And\n"
                                         "   Coalesce(`Senha`, '') <> ''\n"
                                         "And\n"
                                         "   Cast(Convert(`Senha` Using utf8mb4) As Binary) = "
                                         "Cast(Convert(:Senha Using utf8mb4) As Binary)")),
      m_tries(tries)
{
}

// Only a reference to m_ownTries is passed on; the member itself is built by the other
// constructor, before m_tries, because it is declared first.
ExitAuthorisation::ExitAuthorisation(db::Connection &erp) : ExitAuthorisation(erp, m_ownTries) {}

void ExitAuthorisation::open()
{
    // Cleared before the query is reopened, so an error there leaves no earlier confirmation
    // standing.
    m_confirmou = false;
    Usuarios_Query.close();
    Usuarios_Query.open();
}

void ExitAuthorisation::close() { Usuarios_Query.close(); }

QStringList ExitAuthorisation::users()
{
    QStringList names;
    if (!Usuarios_Query.isOpen())
        return names;
    for (Usuarios_Query.first(); !Usuarios_Query.eof(); Usuarios_Query.next())
        names << Usuarios_Query.field(QStringLiteral("Usuario")).asString();
    // Leaves the cursor back on the first row after the walk.
    Usuarios_Query.first();
    return names;
}

bool ExitAuthorisation::Confirma(int rowIndex, const QString &password)
{
    // Refused here without asking the server and without counting as a failure.
    if (!Usuarios_Query.isOpen() || Usuarios_Query.isEmpty() || m_tries.waitMs() > 0)
        return false;
    const int row = rowIndex < 0 ? 0 : rowIndex;
    if (row >= Usuarios_Query.recordCount())
        return false;
    // Steps from the first row, so index 2 takes two next() calls and lands on the third name
    // users() returned.
    Usuarios_Query.first();
    for (int i = 0; i < row; ++i)
        Usuarios_Query.next();
    const QString usuario = Usuarios_Query.field(QStringLiteral("Usuario")).asString();
    Senha_Usuario_Query.close();
    Senha_Usuario_Query.setParam(QStringLiteral("Usuario"), usuario);
    Senha_Usuario_Query.setParam(QStringLiteral("Senha"), password);
    Senha_Usuario_Query.open();
    // The count is zero for a wrong password and also for a user blocked or stripped of
    // administrator rights since the list was opened. An error thrown by open() skips both
    // failed() and succeeded(), so the tries stay as they were.
    const bool confere = db::GetFieldInt64(Senha_Usuario_Query.field(0)) > 0;
    Senha_Usuario_Query.close();
    if (!confere) {
        m_tries.failed();
        return false;
    }
    m_tries.succeeded();
    m_confirmou = true;
    return true;
}

} // namespace qp::app
