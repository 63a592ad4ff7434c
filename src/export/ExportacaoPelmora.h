#pragma once

#include "base/LogSink.h"
#include "db/Connection.h"
#include "db/Databases.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qp::db {
class Query;
}

namespace qp::exp {

// What the front end lends the run: its pending events (a click on "Cancelar", a timer
// tick), the progress bar, the cancel request, the clock. Each may be left empty.
struct ExportHooks {
    std::function<void()> processEvents;
    std::function<void(int minimum, int maximum, int position)> progress;
    std::function<bool()> cancelRequested; // CancelarPel
    std::function<QDateTime()> now;        // local time; default: the machine's
};

// The steps of a run: the window's check boxes or the list of --export.
struct ExportSelection {
    bool grupos = false;        // edtGruposProdutos, "groups"
    bool produtos = false;      // edtProdutos, "products"
    bool codigosBarras = false; // edtCodBarras, "barcodes"
    bool clientes = false;      // edtClientes, "customers"
    bool vendedores = false;    // edtVendedores, "salespersons"

    // From the names of --export ("all" ticks every step); unknown names tick nothing.
    static ExportSelection FromNames(const QStringList &names);
};

struct ExportCounts {
    int exportados = 0; // rows written
    int erros = 0;      // rows left out by a check or refused by the server
};

struct ExportReport {
    bool recusada = false;   // another run holds the import database: nothing was done
    bool cancelada = false;  // ended by "Cancelar"
    bool finalizada = false; // the closing VALIDACAODTO row was written
    QString id;              // ID_Pelmora
    ExportCounts grupos, produtos, codigosBarras, clientes, vendedores;
};

// The run identifier: the local date and time as ddmmyyyyhhnnss.
QString Digitos_Data_Hora(const QDateTime &quando);

// One export run of the ERP's master data into the point-of-sale import database, on
// connections of its own (so that the import's queries and connections are never shared
// with it): the groups, products, barcodes, customers and salespersons chosen, then the
// closing VALIDACAODTO row that marks the run complete.
//
// Each step's source is read as one stream (the client holds one row at a time) and the
// rows go out as multi-row INSERTs, so memory stays flat whatever the catalogue's size;
// the INSERTs go in turn on two connections to the import database, each left to the
// server while the next rows are read (all on the calling thread).
// Pending events run at a step's first source row and then every few hundred rows; the
// progress and the cancel request are looked at every row: a cancel takes effect at the next
// row, and the rows read up to it are written and stay. One run per import database at a
// time, across processes: a server-side named lock on the import database is held for the
// run.
class ExportacaoPelmora {
public:
    // `posTls`: the TLS of the point-of-sale connection (the settings file's "Pelmora").
    ExportacaoPelmora(const db::ConnectionParams &erp, const db::PosConnectionFields &pos, LogSink &log, ExportHooks hooks,
                      const db::TlsOptions &posTls = {});
    ~ExportacaoPelmora();
    ExportacaoPelmora(const ExportacaoPelmora &) = delete;
    ExportacaoPelmora &operator=(const ExportacaoPelmora &) = delete;

    // btnExportarPelmoraClick without the window: the run's lines, the steps chosen, the
    // closing row unless cancelled, the last line. An error that ends a step ends the run
    // and is thrown after the last line, for the application's handler.
    ExportReport Executa(const ExportSelection &passos);

    const QString &ID_Pelmora() const;
    // The last run's report, also after an error ended it (what it wrote up to there).
    const ExportReport &report() const;
    // The server-side lock that keeps a second run off the same import database.
    QString nomeDaExportacao() const;

    // Source rows between two turns of the pending events: a turn costs more than a row.
    static constexpr int kLinhasEntreEventos = 256;

    // Rows per INSERT, and source rows between two turns of the events (tests make them small).
    void setRowsPerStatement(int rows);
    void setRowsBetweenEvents(int rows);

private:
    struct Private;
    struct Passo;

    void Exporta_Grupos();
    void Exporta_Produtos();
    void Exporta_Codigos_Barras();
    void Exporta_Clientes();
    void Exporta_Vendedores();
    void Finaliza_Exportacao();

    void executaPasso(const Passo &passo, ExportCounts &contagem);
    void abreErp();
    bool adquireExportacao();
    void liberaExportacao();
    void registra(const QString &linha);
    bool cancelado() const;
    void progresso(int minimo, int maximo, int posicao);

    std::unique_ptr<Private> d;
};

} // namespace qp::exp
