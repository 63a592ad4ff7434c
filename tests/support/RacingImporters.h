#pragma once

// Two sales importers on one queue at once, each on a thread of its own with its own log,
// connections and import, each reaching the ERP through the connection it is given (two
// nodes of a cluster, or the same server twice). Each runs cycles until a cycle finds nothing
// left, carrying on after what ends a cycle (a timeout, a dropped connection: it reconnects).
#include "db/Connection.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>

namespace qp::test {

class RacingImporters {
public:
    struct Options {
        db::ConnectionParams erp[2];
        bool umImportadorPorFila = true; // false: only the import's record keeps sales single
        int primeiro = 0;                // which importer starts first
        int atrasoMs = 0;                // how long after it the other starts
    };
    struct Resultado {
        int ciclos = 0;
        int ocupados = 0;      // cycles that found the queue held by the other
        int interrompidos = 0; // cycles ended by an exception
        int importadas = 0;    // sales this importer committed
        QStringList erros;     // what ended its cycles
    };

    // Runs both to the end (or until the time limit) and returns what each did.
    static std::pair<Resultado, Resultado> Corre(const Options &options, int limiteMs = 300000);
    // One importer alone, on the calling thread, to the end; it gives up after
    // `conexoesFalhas` connection attempts in a row have failed (its server is gone).
    static Resultado Sozinho(const db::ConnectionParams &erp, int limiteMs = 300000, int conexoesFalhas = 3);
};

} // namespace qp::test
