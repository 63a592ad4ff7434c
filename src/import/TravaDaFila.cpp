#include "import/TravaDaFila.h"

#include "db/Databases.h"
#include "db/DbError.h"
#include "import/TabelasDaImportacao.h"
#include "log/ActivityLog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSysInfo>
#include <cerrno>
#include <csignal>

namespace qp::import {

namespace {

// The queue's lease: the row made once, taken when free, expired or already this owner's,
// given back by its owner.
const char *const kFila_Quor_Insert = R"SQL(Insert Ignore Into `QuorPelmora_Filas` (`Fila`, `Dono`, `Expira`)
Values (:Fila, '', '2000-01-01'))SQL";

const char *const kFila_Quor_Toma = R"SQL(Update
   `QuorPelmora_Filas`
Set
   `Dono` = :Dono,
   `Expira` = Now(3) + Interval :Segundos Second
Where
   `Fila` = :Fila
And
   (`Dono` = :Dono Or `Dono` = '' Or `Expira` < Now(3)))SQL";

// A lease whose owner is known to be gone (a process of this machine that no longer runs),
// taken over from that owner only, so that two importers cannot both take it.
const char *const kFila_Quor_Assume = R"SQL(Update
   `QuorPelmora_Filas`
Set
   `Dono` = :Dono,
   `Expira` = Now(3) + Interval :Segundos Second
Where
   `Fila` = :Fila
And
   `Dono` = :Anterior)SQL";

const char *const kFila_Quor_Query = R"SQL(Select
   `Dono`, `Expira`
From
   `QuorPelmora_Filas`
Where
   `Fila` = :Fila)SQL";

const char *const kFila_Quor_Libera = R"SQL(Update
   `QuorPelmora_Filas`
Set
   `Dono` = '',
   `Expira` = Now(3)
Where
   `Fila` = :Fila
And
   `Dono` = :Dono)SQL";

// The server's named locks take at most 64 characters.
constexpr qsizetype kNomeMax = 64;

QString nomeDaMaquina() { return QSysInfo::machineHostName().left(60); }

// An owner "host:pid:token" of this machine whose process no longer runs: an importer that
// was killed or crashed here, whose lease would otherwise hold the queue until it expires
// (a service restarted after a crash would wait for its own predecessor). Another machine's
// owner is never judged: only its expiry frees its lease.
bool donoMorto(const QString &dono)
{
    const QStringList partes = dono.split(u':');
    if (partes.size() != 3 || partes[0] != nomeDaMaquina()) {
        return false;
    }
    bool ok = false;
    const qint64 pid = partes[1].toLongLong(&ok);
    if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid()) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

} // namespace

TravaDaFila::TravaDaFila(db::Databases &databases, log::ActivityLog &log, const TabelasDaImportacao &tabelas)
    : m_databases(databases),
      m_log(log),
      m_tabelas(tabelas),
      m_dono(nomeDaMaquina() + u':' + QString::number(QCoreApplication::applicationPid()) + u':' +
             QString::number(QRandomGenerator::system()->generate(), 16)),
      Fila_Quor_Insert(databases.Db_Quor_Ids, QStringLiteral("Fila_Quor_Insert"), QString::fromUtf8(kFila_Quor_Insert)),
      Fila_Quor_Toma(databases.Db_Quor_Ids, QStringLiteral("Fila_Quor_Toma"), QString::fromUtf8(kFila_Quor_Toma)),
      Fila_Quor_Assume(databases.Db_Quor_Ids, QStringLiteral("Fila_Quor_Assume"), QString::fromUtf8(kFila_Quor_Assume)),
      Fila_Quor_Query(databases.Db_Quor_Ids, QStringLiteral("Fila_Quor_Query"), QString::fromUtf8(kFila_Quor_Query)),
      Fila_Quor_Libera(databases.Db_Quor_Ids, QStringLiteral("Fila_Quor_Libera"), QString::fromUtf8(kFila_Quor_Libera))
{
}

QString TravaDaFila::nome() const
{
    const db::ConnectionParams &erp = m_databases.Db_Quor.params();
    const db::ConnectionParams &pel = m_databases.Db_Pel_Exporta.params();
    const QString nome =
        QStringLiteral("QuorPelmora:") + erp.database + u':' + pel.host + u':' + QString::number(pel.port) + u'/' + pel.database;
    if (nome.size() <= kNomeMax) {
        return nome;
    }
    const QString resumo = QString::fromLatin1(QCryptographicHash::hash(nome.toUtf8(), QCryptographicHash::Sha1).toHex());
    return nome.left(kNomeMax - 25) + u'~' + resumo.left(24);
}

bool TravaDaFila::adquire()
{
    if (m_desligada) {
        return true;
    }
    // The lease alone, which only an account that may write the import's table can take: a
    // named lock's name can be guessed, and any account of the server (one with no right
    // but USAGE) could take it first and hold the import.
    if (m_tabelas.disponiveis()) {
        if (!tomaArrendamento()) {
            ocupada();
            return false;
        }
        m_ocupadaRelatada = false;
        return true;
    }
    // Without the import's tables (an ERP account that could not create them), the named
    // lock is all there is.
    const QString n = nome();
    const db::ResultSet rs =
        m_databases.Db_Quor.execute(QStringLiteral("Select Get_Lock(:Nome, 0)"), {{QStringLiteral("nome"), n}});
    if (rs.rows.empty() || rs.rows.front().value(0).toInt() != 1) {
        ocupada();
        return false;
    }
    m_nomeAdquirido = n;
    m_ocupadaRelatada = false;
    return true;
}

void TravaDaFila::ocupada()
{
    if (!m_ocupadaRelatada) {
        m_ocupadaRelatada = true;
        m_log.Registra_Log(QStringLiteral("Outro importador está processando a fila de vendas do Pelmora (") + nome() +
                           QStringLiteral("); ciclo ignorado."));
    }
}

// Who holds the queue's lease now ('' for nobody).
QString TravaDaFila::donoAtual(const QString &fila)
{
    Fila_Quor_Query.close();
    Fila_Quor_Query.setParam(QStringLiteral("Fila"), fila);
    Fila_Quor_Query.open();
    QString dono = Fila_Quor_Query.isEmpty() ? QString() : Fila_Quor_Query.field(QStringLiteral("Dono")).asString();
    Fila_Quor_Query.close();
    return dono;
}

// The row made once; then taken when free, expired or this instance's already. A second
// importer's update on another node of a cluster conflicts with this one in certification:
// one of the two is refused as a deadlock and finds the queue taken.
bool TravaDaFila::tomaArrendamento()
{
    const QString n = nome();
    try {
        Fila_Quor_Insert.setParam(QStringLiteral("Fila"), n);
        Fila_Quor_Insert.execute();
        Fila_Quor_Toma.setParam(QStringLiteral("Fila"), n);
        Fila_Quor_Toma.setParam(QStringLiteral("Dono"), m_dono);
        Fila_Quor_Toma.setParam(QStringLiteral("Segundos"), kArrendamentoSegundos);
        Fila_Quor_Toma.execute();
        QString dono = donoAtual(n);
        if (dono != m_dono && donoMorto(dono)) {
            Fila_Quor_Assume.setParam(QStringLiteral("Fila"), n);
            Fila_Quor_Assume.setParam(QStringLiteral("Dono"), m_dono);
            Fila_Quor_Assume.setParam(QStringLiteral("Segundos"), kArrendamentoSegundos);
            Fila_Quor_Assume.setParam(QStringLiteral("Anterior"), dono);
            Fila_Quor_Assume.execute();
            dono = donoAtual(n);
        }
        m_arrendada = dono == m_dono;
    } catch (const db::DbError &e) {
        if (db::ClassifyFailure(e) != db::DbFailure::Deadlock) {
            throw;
        }
        m_arrendada = false;
    }
    if (m_arrendada) {
        m_renovadaEm.start();
    }
    return m_arrendada;
}

bool TravaDaFila::renova()
{
    if (!m_arrendada || !m_renovadaEm.hasExpired(kArrendamentoSegundos * 1000 / 3)) {
        return true;
    }
    if (tomaArrendamento()) {
        return true;
    }
    m_log.Registra_Log(QStringLiteral("A fila de vendas do Pelmora (") + nome() +
                       QStringLiteral(") passou a outro importador; ciclo interrompido."));
    return false;
}

void TravaDaFila::libera()
{
    try {
        if (std::exchange(m_arrendada, false) && m_databases.Db_Quor_Ids.isOpen()) {
            Fila_Quor_Libera.setParam(QStringLiteral("Fila"), nome());
            Fila_Quor_Libera.setParam(QStringLiteral("Dono"), m_dono);
            Fila_Quor_Libera.execute();
        }
    } catch (const std::exception &) {
        // Left to expire: another importer takes it over then.
    }
    if (m_nomeAdquirido.isEmpty()) {
        return;
    }
    const QString n = std::exchange(m_nomeAdquirido, QString());
    try {
        if (m_databases.Db_Quor.isOpen()) {
            m_databases.Db_Quor.execute(QStringLiteral("Select Release_Lock(:Nome)"), {{QStringLiteral("nome"), n}});
        }
    } catch (const std::exception &) {
        // A connection that has gone took its lock with it.
    }
}

} // namespace qp::import
