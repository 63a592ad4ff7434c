#pragma once

#include "TestServer.h"

#include <QString>
#include <memory>

// Access to the throwaway three-node Galera cluster that the test command starts when it can
// (scripts/galera.sh): the nodes' addresses come from QP_GALERA_NODES ("host:port" of nodes 1
// to 3, comma-separated), the account from QP_GALERA_USER and QP_GALERA_PASSWORD. Without a
// cluster the tests that need one skip:
//
//     QString why;
//     if (!GaleraCluster::available(&why)) {
//         GTEST_SKIP() << qPrintable(why);
//     }
//
// Tests that use the cluster are named *Galera* so that no two of them run at once (the
// test build gives them one lock): killing a node is felt by every test on the cluster.
namespace qp::test {

class GaleraCluster {
public:
    static constexpr int kNodes = 3;

    // Whether the cluster's variables are set and all three nodes answer, synced and ready,
    // in a cluster of three; when not, why.
    static bool available(QString *why = nullptr);

    static ServerParams node(int n); // n from 1 to kNodes
    static db::ConnectionParams connectionParams(int n, const QString &database);

    // Plain SQL through node n whose reads wait until the node has applied every write the
    // cluster committed before them (wsrep_sync_wait), so that a row written through
    // another node is there to be read. With a database, the database must exist.
    static std::unique_ptr<RawSql> sql(int n, const QString &database = {});

    // SIGKILL to node n's server; returns once it is gone.
    static void kill(int n);
    // Node n started again; returns once it has rejoined and the cluster is three again.
    static void restart(int n);
};

// A node killed for the length of a scope: restarted when the scope ends unless the test
// restarted it already, so that a failing test leaves the cluster whole for the next.
class KilledGaleraNode {
public:
    explicit KilledGaleraNode(int n);
    ~KilledGaleraNode();
    KilledGaleraNode(const KilledGaleraNode &) = delete;
    KilledGaleraNode &operator=(const KilledGaleraNode &) = delete;

    void restart();

private:
    int m_node;
    bool m_down = true;
};

// Scratch databases with the ERP on the cluster (made through node 1; the schema reaches
// every node) and the point-of-sale databases on the plain test server.
class GaleraScratchDatabases : public ScratchDatabases {
public:
    GaleraScratchDatabases();

    db::ConnectionParams erpParams(int node) const { return GaleraCluster::connectionParams(node, erp); }
    // The ERP through node n, reads waiting for the cluster's writes (GaleraCluster::sql).
    std::unique_ptr<RawSql> erpSql(int node) const { return GaleraCluster::sql(node, erp); }
    using ScratchDatabases::erpParams;
    using ScratchDatabases::erpSql;
};

} // namespace qp::test
