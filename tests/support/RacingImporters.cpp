#include "RacingImporters.h"

#include "db/Databases.h"
#include "import/ImportacaoDeVendas.h"
#include "log/ActivityLog.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <chrono>

namespace qp::test {

namespace {

void Importa(const db::ConnectionParams &erp, bool umImportadorPorFila, int atrasoMs, int limiteMs, RacingImporters::Resultado &r,
             int conexoesFalhas = 0)
{
    int falhasSeguidas = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(atrasoMs));
    QTemporaryDir dir;
    log::ActivityLog log;
    log.setDirectory(dir.path());
    log.setProcessEvents(false);
    db::Databases databases{log};
    import::ImportacaoDeVendas importacao{databases, log, 1};
    importacao.setUmImportadorPorFila(umImportadorPorFila);
    QElapsedTimer relogio;
    relogio.start();
    int vaziosSeguidos = 0;
    while (!relogio.hasExpired(limiteMs)) {
        if (!databases.Db_Quor.isOpen() && !databases.Conecta_DB_Quor(erp)) {
            r.erros << QStringLiteral("no connection");
            databases.closeAll();
            if (conexoesFalhas > 0 && ++falhasSeguidas >= conexoesFalhas) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        falhasSeguidas = 0;
        try {
            const import::RelatorioDoCiclo report = importacao.Processa_Validacoes();
            ++r.ciclos;
            r.importadas += report.importadas;
            if (report.ocupada) {
                ++r.ocupados;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            // Done when the queue is empty, seen twice in a row (the other may be
            // committing what it holds).
            if (report.concluidos == 0 && report.mantidos == 0 && importacao.estado().lotes == 0) {
                if (++vaziosSeguidos == 2) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } else {
                vaziosSeguidos = 0;
            }
        } catch (const std::exception &e) {
            ++r.interrompidos;
            r.erros << QString::fromUtf8(e.what());
            databases.closeAll();
        }
        log.takePending();
    }
}

} // namespace

RacingImporters::Resultado RacingImporters::Sozinho(const db::ConnectionParams &erp, int limiteMs, int conexoesFalhas)
{
    Resultado r;
    Importa(erp, true, 0, limiteMs, r, conexoesFalhas);
    return r;
}

std::pair<RacingImporters::Resultado, RacingImporters::Resultado> RacingImporters::Corre(const Options &o, int limiteMs)
{
    std::pair<Resultado, Resultado> r;
    Resultado *resultados[2] = {&r.first, &r.second};
    std::thread t[2];
    for (int i = 0; i < 2; ++i) {
        const int atraso = i == o.primeiro ? 0 : o.atrasoMs;
        t[i] = std::thread(
            [&o, i, atraso, limiteMs, r = resultados[i]] { Importa(o.erp[i], o.umImportadorPorFila, atraso, limiteMs, *r); });
    }
    for (auto &th : t) {
        th.join();
    }
    return r;
}

} // namespace qp::test
