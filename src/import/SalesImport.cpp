#include "import/SalesImport.h"

#include "db/Databases.h"
#include "db/DbError.h"
#include "db/FieldHelpers.h"
#include "db/Transaction.h"
#include "import/CamposCupom.h"
#include "import/CupomImport.h"
#include "import/ImportSql.h"
#include "import/ReducaoZImport.h"
#include "import/VendaRecusada.h"
#include "log/ActivityLog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QScopeGuard>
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

// Errors that end the cycle for the application's handler instead of staying with their
// batch: the connection is gone or timed out, or the operation was aborted after a message box.
bool encerraCiclo(const std::exception &e)
{
    return dynamic_cast<const SilentAbort *>(&e) || dynamic_cast<const UserMessageError *>(&e) ||
           db::EndsConnectionWork(db::ClassifyFailure(e));
}

// A deadlock is retried quietly at the next cycles; only a sale that keeps meeting one is
// reported.
constexpr int kRelataTransitoriaApos = 3;

// The server's named locks take at most 64 characters.
constexpr qsizetype kNomeDaFilaMax = 64;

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

    std::function<bool()> paradaPedida;
    // Whether "another importer holds the queue" was said since this instance last ran a cycle.
    bool filaOcupadaRelatada = false;
    QString filaAdquirida; // the named lock held during the cycle

    // Failures of the batches still in the queue, by batch and then by what failed (a sale's
    // coupon and the kind of failure, a reduction, the batch itself), each with the number
    // of cycles it has failed in: a failure is reported the first time only.
    struct Falha {
        int vezes = 0;
        QString item;
        QString texto; // what was reported; empty while not reported
        QDateTime desde;
    };
    QHash<QString, QHash<QString, Falha>> falhas;
    // When this instance first saw each batch of the queue.
    QHash<QString, QDateTime> vistoEm;
    int lotesNaFila = 0;
    int reducoesGravadas = 0; // in the cycle under way
};

SalesImport::SalesImport(db::Databases &databases, log::ActivityLog &log, int buildNumber)
    : d(std::make_unique<Private>(databases, log, buildNumber))
{
}

SalesImport::~SalesImport() = default;

void SalesImport::setStopRequest(std::function<bool()> stopRequested) { d->paradaPedida = std::move(stopRequested); }

bool SalesImport::paradaPedida() const { return d->paradaPedida && d->paradaPedida(); }

// The queue is the point-of-sale export database as this instance reaches it, drained into
// this ERP database: instances draining other queues into the same ERP run side by side.
QString SalesImport::nomeDaFila() const
{
    const db::ConnectionParams &erp = d->databases.Db_Quor.params();
    const db::ConnectionParams &pel = d->databases.Db_Pel_Exporta.params();
    const QString nome = QStringLiteral("QuorPelmora:") + erp.database + u':' + pel.host + u':' + QString::number(pel.port) +
                         u'/' + pel.database;
    if (nome.size() <= kNomeDaFilaMax) {
        return nome;
    }
    const QString resumo = QString::fromLatin1(QCryptographicHash::hash(nome.toUtf8(), QCryptographicHash::Sha1).toHex());
    return nome.left(kNomeDaFilaMax - 25) + u'~' + resumo.left(24);
}

bool SalesImport::adquireFila()
{
    const QString nome = nomeDaFila();
    const db::ResultSet rs = d->databases.Db_Quor.execute(QStringLiteral("Select Get_Lock(:Nome, 0)"),
                                                          {{QStringLiteral("nome"), nome}});
    const bool adquirida = !rs.rows.empty() && rs.rows.front().value(0).toInt() == 1;
    if (adquirida) {
        d->filaAdquirida = nome;
    }
    return adquirida;
}

void SalesImport::liberaFila()
{
    if (d->filaAdquirida.isEmpty()) {
        return;
    }
    const QString nome = std::exchange(d->filaAdquirida, QString());
    try {
        if (d->databases.Db_Quor.isOpen()) {
            d->databases.Db_Quor.execute(QStringLiteral("Select Release_Lock(:Nome)"), {{QStringLiteral("nome"), nome}});
        }
    } catch (const std::exception &) {
        // A connection that has gone took its lock with it.
    }
}

CycleReport SalesImport::Processa_Validacoes()
{
    CycleReport report;
    if (!adquireFila()) {
        report.busy = true;
        if (!d->filaOcupadaRelatada) {
            d->filaOcupadaRelatada = true;
            d->log.Registra_Log(QStringLiteral("Outro importador está processando a fila de vendas do Pelmora (") + nomeDaFila() +
                                QStringLiteral("); ciclo ignorado."));
        }
        return report;
    }
    d->filaOcupadaRelatada = false;
    const auto libera = qScopeGuard([this] { liberaFila(); });

    Query &fila = d->Validacao_Pel_Query;
    d->cupom.iniciaCiclo();
    d->reducoesGravadas = 0;
    const auto contaReducoes = qScopeGuard([&] { report.reductions = d->reducoesGravadas; });
    fila.close();
    fila.open();
    d->lotesNaFila = fila.recordCount();
    if (fila.isEmpty()) {
        fila.close();
        d->falhas.clear();
        d->vistoEm.clear();
        return report;
    }

    QSet<QString> naFila;
    try {
        fila.first();
        // A batch that keeps a sale stays in the queue: the walk moves past it instead of
        // waiting for the queue to empty.
        while (!fila.isEmpty() && !fila.eof()) {
            deixaEventosRodarem();
            if (paradaPedida()) {
                report.stopped = true;
                break;
            }
            const QString id = fila.field(QStringLiteral("ID")).asString();
            naFila.insert(id);
            if (!d->vistoEm.contains(id)) {
                d->vistoEm.insert(id, QDateTime::currentDateTime());
            }
            const int naFilaAntes = fila.recordCount();
            try {
                if (processaLote(id, report)) {
                    ++report.handled;
                    d->vistoEm.remove(id);
                } else {
                    ++report.failed;
                }
                esqueceFalhas(id, QStringLiteral("lote/"));
            } catch (const std::exception &e) {
                if (encerraCiclo(e)) {
                    throw;
                }
                registraFalhaDoLote(id, MensagemDe(e));
                ++report.failed;
            }
            if (report.stopped) {
                break;
            }
            if (fila.recordCount() == naFilaAntes) {
                fila.next();
            }
        }
    } catch (...) {
        d->Vendas_Pel_Query.close();
        fila.close();
        throw;
    }
    d->lotesNaFila = fila.recordCount();
    fila.close();
    if (!report.stopped) {
        // Batches that have left the queue take their failures with them.
        for (auto it = d->falhas.begin(); it != d->falhas.end();) {
            it = naFila.contains(it.key()) ? std::next(it) : d->falhas.erase(it);
        }
        for (auto it = d->vistoEm.begin(); it != d->vistoEm.end();) {
            it = naFila.contains(it.key()) ? std::next(it) : d->vistoEm.erase(it);
        }
    }
    return report;
}

// True when the batch is complete: its queue row and what was left of it are removed.
bool SalesImport::processaLote(const QString &id, CycleReport &report)
{
    // The Z-reductions of the batch come before its sales.
    const int reducoesPendentes = d->reducoes.abreLote(id) ? importaReducoes(id) : 0;

    Query &vendas = d->Vendas_Pel_Query;
    vendas.close();
    vendas.setParam(QStringLiteral("ID"), id);
    vendas.open();
    if (!vendas.isEmpty()) {
        return Processa_Vendas(id, reducoesPendentes, report);
    }
    vendas.close();
    if (reducoesPendentes > 0) {
        return false;
    }
    // A batch without sales still takes what it carried (titles, settlements) with it.
    db::EmTransacao(d->databases.Db_Pel_Exporta, [this, &id] {
        removeRestoDoLote(id);
        d->Validacao_Pel_Query.remove();
    });
    return true;
}

// The batch's reductions; returns how many stay in the point-of-sale database. A pass that
// stores nothing and has nothing new to report leaves no line in the log.
int SalesImport::importaReducoes(const QString &id)
{
    int novos = 0;
    d->reducoes.setRelator([&](const QString &chave, const QString &texto) {
        const QString item = QStringLiteral("Redução Z ") + chave.section(u'/', 0, 1).replace(u'/', u' ');
        if (falhaNova(id, QStringLiteral("rz/") + chave, item, texto)) {
            ++novos;
            d->log.Registra_Erro(texto);
        }
    });
    d->log.hold();
    int gravadas = 0;
    try {
        gravadas = d->reducoes.Importa_Reducao_Z();
    } catch (...) {
        const auto linhas = d->log.release();
        if (novos > 0) {
            d->log.publish(linhas);
        }
        throw;
    }
    const auto linhas = d->log.release();
    if (gravadas > 0 || novos > 0) {
        d->log.publish(linhas);
    }
    d->reducoesGravadas += gravadas;
    return d->reducoes.pendentes();
}

// True when the batch's last sale took the batch's rest and its queue row with it.
bool SalesImport::Processa_Vendas(const QString &id, int reducoesPendentes, CycleReport &report)
{
    Query &vendas = d->Vendas_Pel_Query;
    bool completo = false;
    const auto fecha = qScopeGuard([&vendas] { vendas.close(); });
    // A sale that stays is stepped over; an imported one is removed, which makes the next
    // one current.
    vendas.first();
    while (!vendas.isEmpty() && !vendas.eof()) {
        deixaEventosRodarem();
        if (paradaPedida()) {
            report.stopped = true;
            break;
        }
        const Resultado resultado = importaVenda(id);
        if (resultado == Resultado::Mantida) {
            vendas.next();
            continue;
        }
        if (resultado == Resultado::Importada) {
            ++report.imported;
        }
        const bool ultima = vendas.recordCount() == 1 && reducoesPendentes == 0;
        removeVendaDoPelmora(ultima);
        completo = ultima;
    }
    return completo;
}

// All ERP writes of the sale, or none of them. Nothing waits inside the transaction: what
// the sale logs is held until it has ended, and then logged (and mailed) once.
SalesImport::Resultado SalesImport::importaVenda(const QString &id)
{
    Query &vendas = d->Vendas_Pel_Query;
    const QString cupom = vendas.field(QStringLiteral("NUMCUPOM")).asString();
    d->log.hold();
    auto retidas = qScopeGuard([this] { d->log.release(); });
    d->log.Registra_Log(QString(31, u'='));
    d->log.Registra_Log(QStringLiteral("Processando Cupom: ") + cupom);
    // A sale that does not commit leaves no stock movement in the balances carried forward.
    const auto descartaSaldos = qScopeGuard([this] { d->cupom.descartaSaldos(); });
    try {
        d->cupom.preparaSaldos();
        db::Transaction transacao(d->databases.Db_Quor);
        if (vendas.field(QStringLiteral("CANCELADA")).asString() == QLatin1String("S")) {
            d->cupom.Cancela_Cupom();
        } else {
            d->cupom.Gera_NF_Cupom(QStringLiteral("CP"));
        }
        transacao.commit();
        d->cupom.confirmaSaldos();
    } catch (const VendaRecusada &e) {
        retidas.dismiss();
        mantemVenda(id, cupom, e.motivo(), e.message());
        return Resultado::Mantida;
    } catch (const std::exception &e) {
        retidas.dismiss();
        const db::DbFailure falha = db::ClassifyFailure(e);
        if (falha == db::DbFailure::Refused) {
            mantemVenda(id, cupom, QStringLiteral("recusa"),
                        QStringLiteral("Erro Gerando NF do cupom: ") + cupom + QStringLiteral(" - ") + MensagemDe(e));
            return Resultado::Mantida;
        }
        if (falha == db::DbFailure::Deadlock) {
            const auto linhas = d->log.release();
            const QString chave = cupom + QStringLiteral("/transitoria");
            if (contaFalha(id, chave) == kRelataTransitoriaApos) {
                Private::Falha &f = d->falhas[id][chave];
                f.item = QStringLiteral("Cupom ") + cupom;
                f.texto = MensagemDe(e);
                d->log.publish(linhas);
                registraFalhaDoLote(id, MensagemDe(e));
            }
            return Resultado::Mantida;
        }
        // The cycle ends (a lost connection, a timeout) or the batch stops here: the
        // application's handler or the batch's report says why, after the sale's lines.
        const auto linhas = d->log.release();
        if (encerraCiclo(e) || !d->falhas.value(id).contains(QStringLiteral("lote/"))) {
            d->log.publish(linhas);
        }
        throw;
    }
    retidas.dismiss();
    d->log.publish(d->log.release());
    esqueceFalhas(id, cupom + u'/');
    return d->cupom.jaImportada() ? Resultado::JaImportada : Resultado::Importada;
}

// The sale stays in the point-of-sale database; its lines and the report go out the first
// time it fails this way.
void SalesImport::mantemVenda(const QString &id, const QString &cupom, const QString &motivo, const QString &texto)
{
    const auto linhas = d->log.release();
    if (falhaNova(id, cupom + u'/' + motivo, QStringLiteral("Cupom ") + cupom, texto)) {
        d->log.publish(linhas);
        d->log.Registra_Erro(texto);
    }
}

// The sale's rows leave the point-of-sale database once its invoice is committed, in one
// transaction. The batch's last sale takes with it what is left of the batch and the
// queue row, so that no interruption can remove the queue row and leave rows behind.
// Should this be interrupted, the next run finds the invoice and only removes what is left.
void SalesImport::removeVendaDoPelmora(bool ultima)
{
    Query &vendas = d->Vendas_Pel_Query;
    const QString id = vendas.field(QStringLiteral("ID")).asString();
    const qint64 cupom = db::GetFieldInt64(vendas.field(QStringLiteral("NUMCUPOM")));
    db::EmTransacao(d->databases.Db_Pel_Exporta, [&] {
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

bool SalesImport::falhaNova(const QString &id, const QString &chave, const QString &item, const QString &texto)
{
    return contaFalha(id, chave, item, texto) == 1;
}

int SalesImport::contaFalha(const QString &id, const QString &chave, const QString &item, const QString &texto)
{
    Private::Falha &f = d->falhas[id][chave];
    if (++f.vezes == 1) {
        f.desde = QDateTime::currentDateTime();
        f.item = item;
        f.texto = texto;
    }
    return f.vezes;
}

EstadoFila SalesImport::estado() const
{
    EstadoFila e;
    e.lotes = d->lotesNaFila;
    for (auto it = d->vistoEm.cbegin(); it != d->vistoEm.cend(); ++it) {
        if (!e.maisAntigo.isValid() || it.value() < e.maisAntigo) {
            e.maisAntigo = it.value();
        }
    }
    for (auto lote = d->falhas.cbegin(); lote != d->falhas.cend(); ++lote) {
        for (auto f = lote->cbegin(); f != lote->cend(); ++f) {
            if (!f->texto.isEmpty()) {
                e.pendencias.append({lote.key(), f->item, f->texto, f->desde});
            }
        }
    }
    std::sort(e.pendencias.begin(), e.pendencias.end(),
              [](const Pendencia &a, const Pendencia &b) { return a.desde < b.desde || (a.desde == b.desde && a.item < b.item); });
    return e;
}

void SalesImport::esqueceFalhas(const QString &id, const QString &prefixo)
{
    const auto lote = d->falhas.find(id);
    if (lote == d->falhas.end()) {
        return;
    }
    lote->removeIf([&prefixo](const QHash<QString, Private::Falha>::iterator &it) { return it.key().startsWith(prefixo); });
    if (lote->isEmpty()) {
        d->falhas.erase(lote);
    }
}

void SalesImport::registraFalhaDoLote(const QString &id, const QString &message)
{
    const QString texto = QStringLiteral("Processa_Validacoes(): Erro importando o lote ") + id + QStringLiteral(" - ") + message +
                          QStringLiteral(" (o lote continua no Pelmora e será importado novamente)");
    if (!falhaNova(id, QStringLiteral("lote/"), QStringLiteral("Lote ") + id, texto)) {
        return;
    }
    d->log.Registra_Erro(texto);
}

} // namespace qp::import
