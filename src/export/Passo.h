#pragma once

#include "db/BatchInsert.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "export/ExportacaoPelmora.h"

#include "export/ChavesVistas.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace qp::exp {

// The source's columns by the names the steps use (the dataset finds them by name once per
// statement, FieldIndex).
class Colunas {
public:
    // The column of the current row; throws like Query::field when the source lacks it.
    db::Field campo(db::Query &fonte, const char *nome);
    // Its text form, empty when null or when the source lacks the column.
    QString texto(db::Query &fonte, const char *nome);
};

// The run's connections, queries and state.
struct ExportacaoPelmora::Private {
    Private(const db::ConnectionParams &erp, const db::PosConnectionFields &pos, const db::TlsOptions &posTls, LogSink &sink,
            ExportHooks h)
        : log(sink),
          hooks(std::move(h))
    {
        Db_Quor.setParams(erp);
        const db::ConnectionParams p = db::PosConnectionParams(pos, pos.bancoImportacao, posTls);
        Db_Quor.setCompressed(!db::IsLocalHost(erp.host));
        // The server writes one statement's rows while it takes in the next, on the other
        // connection, and the program gathers a third from the ERP.
        for (db::Connection *c : {&Db_Pel_Importa, &escritaPelImporta}) {
            c->setParams(p);
            c->setCompressed(!db::IsLocalHost(p.host));
            c->setNonBlocking(true);
        }
    }

    LogSink &log;
    ExportHooks hooks;
    db::Connection Db_Quor{QStringLiteral("Db_Quor_Exportacao")};
    db::Connection Db_Pel_Importa{QStringLiteral("Db_Pel_Importa_Exportacao")};
    db::Connection escritaPelImporta{QStringLiteral("Db_Pel_Importa_Escrita")}; // the writer's second
    db::Query Quor_Query{Db_Quor, QStringLiteral("Quor_Query")};
    db::Query Pel_Entrada_Query{Db_Pel_Importa, QStringLiteral("Pel_Entrada_Query")};

    QString ID_Pelmora;
    ExportReport report;
    QString exportacaoAdquirida;
    int linhasPorInsert = db::BatchInsert::kDefaultRows;
    int linhasEntreEventos = kLinhasEntreEventos;
    int maximo = 0;            // of the progress bar, kept for its reset at the end
    Colunas colunas;           // of the step's source
    ChavesVistas chavesVistas; // of the step's source, where it keeps one row per key
};

// What one data step of the run is made of; the shape they share is executaPasso's.
struct ExportacaoPelmora::Passo {
    QString inicio;    // start line
    QString totais;    // totals line ("%1" exported, "%2" errors); empty: the step has none
    const char *fonte; // the source
    const char *conta; // the number of source rows
    QString destino;   // target table
    QStringList colunas;
    // The product step asks for the cancel before it lets events run, the others after.
    bool cancelaAntesDosEventos = false;
    // The column whose value a source row must not repeat: a later row with a value already
    // seen is skipped unseen (the customers keep one address per company). None: every row.
    const char *umaPorChave = nullptr;
    // The row-error text (followed by " - " and the message): this text, then the source
    // row's column of that name. Only a row in error has its text made.
    QString erroDaLinha;
    const char *colunaDoErro = nullptr;
    // The target row from the current source row, in the order of the columns; false when
    // a check left the row out (its lines are logged).
    std::function<bool(db::Query &fonte, db::Row &linha)> preenche;
};

} // namespace qp::exp
