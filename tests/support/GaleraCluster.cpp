/*
 * Gives tests access to a three-node Galera cluster described by environment variables. Each
 * address is parsed afresh from them whenever a node is asked for, and the connections, the
 * readiness check and the scratch databases all build on that parsing. Killing and restarting
 * nodes is left to a shell script whose failure becomes an exception. A scope guard pairs the two,
 * so that a node taken down is started again at the end of a test.
 */
#include "GaleraCluster.h"

#include <QProcess>
#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <stdexcept>

namespace qp::test {
namespace {

// Ten minutes for one script run.
constexpr int kScriptTimeoutMs = 600 * 1000;

QStringList nodeAddresses() { return qEnvironmentVariable("QP_GALERA_NODES").split(',', Qt::SkipEmptyParts); }

// Node numbers start at 1; this check also protects the n - 1 index in node().
void checkNode(int n)
{
    if (n < 1 || n > GaleraCluster::kNodes) {
        throw std::invalid_argument("no Galera node " + std::to_string(n));
    }
}

// scripts/galera.sh with the cluster's variables as the test has them; throws with the
// script's output when it fails.
void runScript(const QStringList &args)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(QP_SCRIPTS_DIR "/galera.sh"), args);
    // Also false when the script could not be started at all, so that case is reported as "did not
    // finish" too.
    const bool finished = script.waitForFinished(kScriptTimeoutMs);
    const QString output = QString::fromLocal8Bit(script.readAll()).trimmed();
    if (!finished) {
        script.kill();
        script.waitForFinished(10000);
        throw std::runtime_error(("galera.sh " + args.join(' ') + " did not finish: " + output).toStdString());
    }
    // The exit code means something only after a normal exit, hence the status is tested first.
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        throw std::runtime_error(("galera.sh " + args.join(' ') + " failed: " + output).toStdString());
    }
}

} // namespace

ServerParams GaleraCluster::node(int n)
{
    checkNode(n);
    const QStringList nodes = nodeAddresses();
    if (nodes.size() != kNodes) {
        throw std::runtime_error("QP_GALERA_NODES does not name three nodes (source `scripts/galera.sh env`)");
    }
    const QString address = nodes.at(n - 1).trimmed();
    const qsizetype colon = address.lastIndexOf(':');
    ServerParams p;
    p.host = address.left(colon);
    p.port = address.mid(colon + 1).toInt();
    p.user = qEnvironmentVariable("QP_GALERA_USER");
    p.password = qEnvironmentVariable("QP_GALERA_PASSWORD");
    if (colon <= 0 || p.port <= 0 || p.user.isEmpty()) {
        throw std::runtime_error(("QP_GALERA_NODES or QP_GALERA_USER cannot name node " + QString::number(n)).toStdString());
    }
    return p;
}

db::ConnectionParams GaleraCluster::connectionParams(int n, const QString &database)
{
    return qp::test::connectionParams(node(n), database);
}

bool GaleraCluster::available(QString *why)
{
    // Fills in the reason if the caller wants one and returns false, so that each failed check is
    // a single return.
    const auto no = [why](const QString &reason) {
        if (why) {
            *why = "no Galera cluster: " + reason;
        }
        return false;
    };
    if (qEnvironmentVariableIsEmpty("QP_GALERA_NODES")) {
        return no("QP_GALERA_NODES is not set (scripts/test.sh starts the cluster when galera-4 and rsync are "
                  "installed; by hand: scripts/galera.sh start and source scripts/galera.sh env)");
    }
    // Every node is asked itself, since one node's answer does not show the state of the others.
    // Exceptions from parsing or connecting become a reason to skip, not a test error.
    for (int n = 1; n <= kNodes; ++n) {
        try {
            const ServerParams p = node(n);
            RawSql sql(p, {});
            const auto rows = sql.rows("SHOW GLOBAL STATUS WHERE Variable_name IN ('wsrep_cluster_size', 'wsrep_ready', "
                                       "'wsrep_local_state_comment')");
            QStringList state;
            for (const Row &row : rows) {
                state << row.at(0).value_or(QString()) + '=' + row.at(1).value_or(QString());
            }
            // The rows may come in any order, so they are sorted to match the list below, which
            // must stay in alphabetical order. A missing variable makes the lists differ as well.
            state.sort();
            const QStringList ready{"wsrep_cluster_size=3", "wsrep_local_state_comment=Synced", "wsrep_ready=ON"};
            if (state != ready) {
                return no(QStringLiteral("node %1 (%2:%3) is not synced in a cluster of three: %4")
                              .arg(n)
                              .arg(p.host)
                              .arg(p.port)
                              .arg(state.join(", ")));
            }
        } catch (const std::exception &e) {
            return no(QStringLiteral("node %1 does not answer: %2").arg(n).arg(QString::fromUtf8(e.what())));
        }
    }
    return true;
}

std::unique_ptr<RawSql> GaleraCluster::sql(int n, const QString &database)
{
    // Connects without a database, because one just created through another node may not have been
    // applied here yet. The wait must be switched on before the first read.
    auto sql = std::make_unique<RawSql>(node(n), QString());
    sql->exec("SET SESSION wsrep_sync_wait = 1");
    if (!database.isEmpty()) {
        // This read waits for the node to apply what came before it, the database made
        // through another node included; only then can the session use it.
        if (sql->value("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + database + "'") != "1") {
            throw std::runtime_error(("no database " + database + " on Galera node " + QString::number(n)).toStdString());
        }
        sql->exec("USE `" + database + "`");
    }
    return sql;
}

void GaleraCluster::kill(int n)
{
    checkNode(n);
    // Returns only when the script has ended, and throws if it failed.
    runScript({"kill", QString::number(n)});
}

void GaleraCluster::restart(int n)
{
    checkNode(n);
    runScript({"restart", QString::number(n)});
}

KilledGaleraNode::KilledGaleraNode(int n) : m_node(n) { GaleraCluster::kill(n); }

// An exception leaving a destructor would end the whole test program, so a failed restart is
// recorded as a test failure instead.
KilledGaleraNode::~KilledGaleraNode()
{
    if (m_down) {
        try {
            GaleraCluster::restart(m_node);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "Galera node " << m_node << " not restarted: " << e.what();
        }
    }
}

void KilledGaleraNode::restart()
{
    GaleraCluster::restart(m_node);
    // Reached only when the restart succeeded; if it threw, m_down is still true and the
    // destructor tries once more.
    m_down = false;
}

// node(1) throws when the cluster's variables are unset or malformed, so a test should ask
// available() before it creates this object.
GaleraScratchDatabases::GaleraScratchDatabases() : ScratchDatabases(GaleraCluster::node(1)) {}

} // namespace qp::test
