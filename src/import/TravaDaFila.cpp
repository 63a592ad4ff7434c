#include "import/TravaDaFila.h"

#include "db/Databases.h"
#include "log/ActivityLog.h"

#include <QCryptographicHash>

namespace qp::import {

namespace {

// The server's named locks take at most 64 characters.
constexpr qsizetype kNomeMax = 64;

} // namespace

TravaDaFila::TravaDaFila(db::Databases &databases, log::ActivityLog &log) : m_databases(databases), m_log(log) {}

QString TravaDaFila::nome() const
{
    const db::ConnectionParams &erp = m_databases.Db_Quor.params();
    const db::ConnectionParams &pel = m_databases.Db_Pel_Exporta.params();
    const QString nome = QStringLiteral("QuorPelmora:") + erp.database + u':' + pel.host + u':' + QString::number(pel.port) +
                         u'/' + pel.database;
    if (nome.size() <= kNomeMax) {
        return nome;
    }
    const QString resumo = QString::fromLatin1(QCryptographicHash::hash(nome.toUtf8(), QCryptographicHash::Sha1).toHex());
    return nome.left(kNomeMax - 25) + u'~' + resumo.left(24);
}

bool TravaDaFila::adquire()
{
    const QString n = nome();
    const db::ResultSet rs = m_databases.Db_Quor.execute(QStringLiteral("Select Get_Lock(:Nome, 0)"), {{QStringLiteral("nome"), n}});
    if (rs.rows.empty() || rs.rows.front().value(0).toInt() != 1) {
        if (!m_ocupadaRelatada) {
            m_ocupadaRelatada = true;
            m_log.Registra_Log(QStringLiteral("Outro importador está processando a fila de vendas do Pelmora (") + n +
                               QStringLiteral("); ciclo ignorado."));
        }
        return false;
    }
    m_ocupadaRelatada = false;
    m_adquirida = n;
    return true;
}

void TravaDaFila::libera()
{
    if (m_adquirida.isEmpty()) {
        return;
    }
    const QString n = std::exchange(m_adquirida, QString());
    try {
        if (m_databases.Db_Quor.isOpen()) {
            m_databases.Db_Quor.execute(QStringLiteral("Select Release_Lock(:Nome)"), {{QStringLiteral("nome"), n}});
        }
    } catch (const std::exception &) {
        // A connection that has gone took its lock with it.
    }
}

} // namespace qp::import
