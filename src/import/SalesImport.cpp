#include "import/SalesImport.h"

#include "db/Databases.h"
#include "db/DbError.h"
#include "db/FieldHelpers.h"
#include "import/CamposCupom.h"
#include "import/CupomImport.h"
#include "import/ImportSql.h"
#include "import/ReducaoZImport.h"
#include "log/ActivityLog.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <array>

namespace qp::import {

using db::Query;

namespace {

// Long work lets the window breathe between batches and between sales, never inside a
// sale's transaction.
void deixaEventosRodarem()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents();
    }
}

// Runs the work as one transaction of the connection: all of it or none of it.
template <typename Work>
void EmTransacao(db::Connection &connection, Work work)
{
    connection.beginTransaction();
    try {
        work();
        connection.commit();
    } catch (...) {
        try {
            connection.rollback();
        } catch (const Error &) {
            // The error that interrupted the work says more than a rollback on a dead connection.
        }
        throw;
    }
}

// Errors that end the cycle for the application's handler instead of staying with their
// batch: the connection is gone, or the operation was aborted after a message box.
bool encerraCiclo(const std::exception &e)
{
    if (dynamic_cast<const SilentAbort *>(&e) || dynamic_cast<const db::LostConnectionError *>(&e)) {
        return true;
    }
    return db::IsLostConnectionMessage(MensagemDe(e));
}

} // namespace

struct SalesImport::Private {
    Private(db::Databases &dbs, log::ActivityLog &activityLog, int buildNumber)
        : databases(dbs),
          log(activityLog),
          Validacao_Pel_Query(dbs.Db_Pel_Exporta, QStringLiteral("Validacao_Pel_Query"),
                              QString::fromUtf8(sql::Validacao_Pel_Query)),
          Vendas_Pel_Query(dbs.Db_Pel_Exporta, QStringLiteral("Vendas_Pel_Query"), QString::fromUtf8(sql::Vendas_Pel_Query)),
          Cartoes_Venda_Pel_Delete(dbs.Db_Pel_Exporta, QStringLiteral("Cartoes_Venda_Pel_Delete"),
                                   QString::fromUtf8(sql::Cartoes_Venda_Pel_Delete)),
          Cheques_Venda_Pel_Delete(dbs.Db_Pel_Exporta, QStringLiteral("Cheques_Venda_Pel_Delete"),
                                   QString::fromUtf8(sql::Cheques_Venda_Pel_Delete)),
          Itens_Venda_Pel_Delete(dbs.Db_Pel_Exporta, QStringLiteral("Itens_Venda_Pel_Delete"),
                                 QString::fromUtf8(sql::Itens_Venda_Pel_Delete)),
          Pagamentos_Venda_Pel_Delete(dbs.Db_Pel_Exporta, QStringLiteral("Pagamentos_Venda_Pel_Delete"),
                                      QString::fromUtf8(sql::Pagamentos_Venda_Pel_Delete)),
          cupom(dbs, activityLog, buildNumber, Vendas_Pel_Query),
          reducoes(dbs, activityLog)
    {
        Validacao_Pel_Query.setDeleteSql(QString::fromUtf8(sql::Validacao_Pel_Query_Delete));
        for (size_t i = 0; i < Lote_Pel_Delete.size(); ++i) {
            Lote_Pel_Delete[i] = std::make_unique<Query>(dbs.Db_Pel_Exporta, QStringLiteral("Lote_Pel_Delete"),
                                                         QString::fromUtf8(sql::Lote_Pel_Delete[i]));
        }
    }

    db::Databases &databases;
    log::ActivityLog &log;

    Query Validacao_Pel_Query;
    Query Vendas_Pel_Query;
    // One sale's rows: its lines and payments by coupon number, its cards and cheques by
    // the GUID of its payments.
    Query Cartoes_Venda_Pel_Delete;
    Query Cheques_Venda_Pel_Delete;
    Query Itens_Venda_Pel_Delete;
    Query Pagamentos_Venda_Pel_Delete;
    // What is left of a batch once all its sales are imported, by ID.
    std::array<std::unique_ptr<Query>, 6> Lote_Pel_Delete;

    CupomImport cupom;
    ReducaoZImport reducoes;

    // Batches that failed, with the message last reported for each: a batch that keeps
    // failing the same way is reported once, not at every tick.
    QHash<QString, QString> falhas;
};

SalesImport::SalesImport(db::Databases &databases, log::ActivityLog &log, int buildNumber)
    : d(std::make_unique<Private>(databases, log, buildNumber))
{
}

SalesImport::~SalesImport() = default;

CycleReport SalesImport::Processa_Validacoes()
{
    CycleReport report;
    Query &fila = d->Validacao_Pel_Query;
    d->cupom.iniciaCiclo();
    fila.close();
    fila.open();
    if (fila.isEmpty()) {
        fila.close();
        d->falhas.clear();
        return report;
    }

    QSet<QString> naFila;
    try {
        fila.first();
        // A batch that fails stays in the queue: the walk moves past it instead of waiting
        // for the queue to empty.
        while (!fila.isEmpty() && !fila.eof()) {
            deixaEventosRodarem();
            const QString id = fila.field(QStringLiteral("ID")).asString();
            naFila.insert(id);
            const int naFilaAntes = fila.recordCount();
            try {
                processaLote(id);
                d->falhas.remove(id);
                ++report.handled;
            } catch (const std::exception &e) {
                if (encerraCiclo(e)) {
                    throw;
                }
                registraFalha(id, MensagemDe(e));
                ++report.failed;
                if (fila.recordCount() == naFilaAntes) {
                    fila.next();
                }
            }
        }
    } catch (...) {
        d->Vendas_Pel_Query.close();
        fila.close();
        throw;
    }
    fila.close();
    for (auto it = d->falhas.begin(); it != d->falhas.end();) {
        it = naFila.contains(it.key()) ? std::next(it) : d->falhas.erase(it);
    }
    return report;
}

void SalesImport::processaLote(const QString &id)
{
    // The Z-reductions of the batch come before its sales.
    if (d->reducoes.abreLote(id)) {
        d->reducoes.Importa_Reducao_Z();
    }

    Query &vendas = d->Vendas_Pel_Query;
    vendas.close();
    vendas.setParam(QStringLiteral("ID"), id);
    vendas.open();
    if (!vendas.isEmpty()) {
        Processa_Vendas(); // the last sale takes the queue row with it
    } else {
        EmTransacao(d->databases.Db_Pel_Exporta, [this] { d->Validacao_Pel_Query.remove(); });
    }
}

void SalesImport::Processa_Vendas()
{
    Query &vendas = d->Vendas_Pel_Query;
    try {
        vendas.first();
        while (!vendas.isEmpty()) {
            deixaEventosRodarem();
            d->log.Registra_Log(QString(31, u'='));
            d->log.Registra_Log(QStringLiteral("Processando Cupom: ") + vendas.field(QStringLiteral("NUMCUPOM")).asString());
            importaVenda();
            removeVendaDoPelmora();
        }
    } catch (...) {
        vendas.close();
        throw;
    }
    vendas.close();
}

// All ERP writes of the sale, or none of them.
void SalesImport::importaVenda()
{
    EmTransacao(d->databases.Db_Quor, [this] {
        if (d->Vendas_Pel_Query.field(QStringLiteral("CANCELADA")).asString() == QLatin1String("S")) {
            d->cupom.Cancela_Cupom();
        } else {
            d->cupom.Gera_NF_Cupom(QStringLiteral("CP"));
        }
    });
}

// The sale's rows leave the point-of-sale database once its invoice is committed, in one
// transaction. The batch's last sale takes with it what is left of the batch and the
// queue row, so that no interruption can remove the queue row and leave rows behind.
// Should this be interrupted, the next run finds the invoice and only removes what is left.
void SalesImport::removeVendaDoPelmora()
{
    Query &vendas = d->Vendas_Pel_Query;
    const QString id = vendas.field(QStringLiteral("ID")).asString();
    const qint64 cupom = db::GetFieldInt64(vendas.field(QStringLiteral("NUMCUPOM")));
    const bool ultima = vendas.recordCount() == 1;
    EmTransacao(d->databases.Db_Pel_Exporta, [&] {
        // The last sale's lines, payments, cards and cheques go with the rest of the batch.
        if (!ultima) {
            for (Query *q : {&d->Cartoes_Venda_Pel_Delete, &d->Cheques_Venda_Pel_Delete, &d->Itens_Venda_Pel_Delete,
                             &d->Pagamentos_Venda_Pel_Delete}) {
                q->setParam(QStringLiteral("ID"), id);
                q->setParam(QStringLiteral("NUMCUPOM"), cupom);
                q->execute();
            }
        }
        vendas.remove();
        if (ultima) {
            removeRestoDoLote(id);
            d->Validacao_Pel_Query.remove();
        }
    });
}

// Rows of the batch that belong to no single sale (titles and their settlements, cards and
// cheques without a payment) go with the batch once every sale of it is imported.
void SalesImport::removeRestoDoLote(const QString &id)
{
    for (const auto &q : d->Lote_Pel_Delete) {
        q->setParam(QStringLiteral("ID"), id);
        q->execute();
    }
}

void SalesImport::registraFalha(const QString &id, const QString &message)
{
    const auto it = d->falhas.constFind(id);
    if (it != d->falhas.constEnd() && it.value() == message) {
        return;
    }
    d->falhas.insert(id, message);
    d->log.Registra_Erro(QStringLiteral("Processa_Validacoes(): Erro importando o lote ") + id + QStringLiteral(" - ") + message +
                         QStringLiteral(" (o lote continua no Pelmora e será importado novamente)"));
}

} // namespace qp::import
