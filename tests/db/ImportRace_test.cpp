// Two importers on one queue of one plain server at once: with the queue held by one of them
// at a time, and with no hold at all, where only the import's record of each sale (a primary
// key of the ERP database) keeps a sale from being stored twice.
#include "QueueSeed.h"
#include "RacingImporters.h"
#include "StoreSeed.h"
#include "TestServer.h"

#include <cstdio>

using namespace qp::test;

namespace {

TEST(ImportRace, TwoImportersOnOneServerStoreEverySaleOnceWithOrWithoutTheQueuesHold)
{
    for (const bool hold : {true, false}) {
        for (int primeiro : {0, 1}) {
            SCOPED_TRACE(std::string(hold ? "held queue" : "no hold") + ", importer " + std::to_string(primeiro) + " first");
            ScratchDatabases dbs;
            SeedStore(dbs);
            const auto lotes = RegularQueue(300, 5);
            SeedQueue(dbs.exportaSql(), lotes);

            RacingImporters::Options o;
            o.erp[0] = o.erp[1] = connectionParams(dbs.erp);
            o.umImportadorPorFila = hold;
            o.primeiro = primeiro;
            o.atrasoMs = 30;
            const auto [a, b] = RacingImporters::Corre(o);
            std::printf("%s: importers committed %d and %d sales in %d and %d cycles (%d, %d busy; %d, %d interrupted)\n",
                        hold ? "held" : "free", a.importadas, b.importadas, a.ciclos, b.ciclos, a.ocupados, b.ocupados,
                        a.interrompidos, b.interrompidos);
            ExpectImportedExactlyOnce(dbs, lotes);
        }
    }
}

} // namespace
