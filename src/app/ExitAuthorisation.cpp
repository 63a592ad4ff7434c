/*
 * Checks a password against the unblocked administrators read from the ERP. open() has to come
 * first: on a closed query users() is empty and Confirma() refuses. Both walk the same cursor, so
 * an index from users() fits Confirma() only until the query is reopened.
 */
#include "app/ExitAuthorisation.h"

#include "db/Connection.h"

namespace qp::app {

ExitAuthorisation::ExitAuthorisation(db::Connection &erp)
    : Usuarios_Query(erp, QStringLiteral("Usuarios_Query"),
                     QStringLiteral("Select\n"
                                    "   `Usuario`,\n"
                                    "   `Senha`\n"
                                    "From\n"
                                    "   `sis_Usuarios`\n"
                                    "Where\n"
                                    "   `Administrador`\n"
                                    "And\n"
                                    "   not `Bloqueado`"))
{
}

void ExitAuthorisation::open()
{
    // Cleared before the query is touched, so a failing open() cannot leave an earlier
    // confirmation standing.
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
    Usuarios_Query.first();
    return names;
}

bool ExitAuthorisation::Confirma(int rowIndex, const QString &password)
{
    if (!Usuarios_Query.isOpen() || Usuarios_Query.isEmpty())
        return false;
    const int row = rowIndex < 0 ? 0 : rowIndex;
    if (row >= Usuarios_Query.recordCount())
        return false;
    // Rows are reached by stepping from the first: rowIndex 2 means two next() calls, and needs at
    // least three records.
    Usuarios_Query.first();
    for (int i = 0; i < row; ++i)
        Usuarios_Query.next();
    const db::Field senha = Usuarios_Query.field(QStringLiteral("Senha"));
    if (senha.isNull() || senha.asString() != password)
        return false;
    m_confirmou = true;
    return true;
}

} // namespace qp::app
