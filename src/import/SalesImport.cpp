#include "import/SalesImport.h"

#include "db/Databases.h"
#include "db/DbError.h"
#include "db/FieldHelpers.h"
#include "db/SqlHelpers.h"
#include "db/Transaction.h"
#include "import/CamposCupom.h"
#include "import/CupomImport.h"
#include "import/ImportSql.h"
#include "import/LotesPdv.h"
#include "import/ReducaoZImport.h"
#include "import/VendaRecusada.h"
#include "log/ActivityLog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <array>
#include <vector>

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
          Venda_Pel_Delete(dbs.Db_Pel_Exporta, QStringLiteral("Venda_Pel_Delete"), QString::fromUtf8(sql::Venda_Pel_Delete)),
          Validacao_Pel_Delete(dbs.Db_Pel_Exporta, QStringLiteral("Validacao_Pel_Delete"),
                               QString::fromUtf8(sql::Validacao_Pel_Delete)),
          cupom(dbs, activityLog, buildNumber, Vendas_Pel_Query),
          reducoes(dbs, activityLog),
          lotes(dbs.Db_Pel_Exporta)
    {
        cupom.setLotes(&lotes);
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
    Query Venda_Pel_Delete;
    Query Validacao_Pel_Delete;
    // What is left of a batch once all its sales are imported, by ID.
    std::array<std::unique_ptr<Query>, 6> Lote_Pel_Delete;

    std::unique_ptr<db::Transaction> grupo;
    QElapsedTimer grupoDesde;
    int vendasNoGrupo = 0;
    int vendasPorGrupo = SalesImport::kVendasPorGrupo;
    std::vector<VendaFeita> feitas;
    // What the group's sales logged: published once the group's transaction has ended.
    QList<log::ActivityLog::HeldLine> linhasDoGrupo;
    CycleReport *report = nullptr; // of the cycle under way
    int lotesRemovidos = 0;        // queue rows removed by the cycle's groups

    void publica(const QList<log::ActivityLog::HeldLine> &linhas)
    {
        if (grupo) {
            linhasDoGrupo.append(linhas);
        } else {
            log.publish(linhas);
        }
    }
    void relataErro(const QString &texto)
    {
        if (grupo) {
            linhasDoGrupo.append({texto, true});
        } else {
            log.Registra_Erro(texto);
        }
    }

    CupomImport cupom;
    ReducaoZImport reducoes;
    // The point-of-sale rows of the next batches of the queue, read together.
    LotesPdv lotes;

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
    d->cupom.setReservaIds(d->vendasPorGrupo);
}

SalesImport::~SalesImport() = default;

void SalesImport::setStopRequest(std::function<bool()> stopRequested) { d->paradaPedida = std::move(stopRequested); }

void SalesImport::setVendasPorGrupo(int vendas)
{
    d->vendasPorGrupo = std::max(1, vendas);
    d->cupom.setReservaIds(d->vendasPorGrupo);
}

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
    d->report = &report;
    d->lotesRemovidos = 0;
    const auto semRelatorio = qScopeGuard([this] { d->report = nullptr; });

    Query &fila = d->Validacao_Pel_Query;
    d->cupom.iniciaCiclo();
    d->lotes.esquece();
    const auto esqueceLotes = qScopeGuard([this] { d->lotes.esquece(); });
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
            if (!d->grupo) {
                deixaEventosRodarem();
                if (paradaPedida()) {
                    report.stopped = true;
                    break;
                }
            }
            const QString id = fila.field(QStringLiteral("ID")).asString();
            naFila.insert(id);
            if (!d->vistoEm.contains(id)) {
                d->vistoEm.insert(id, QDateTime::currentDateTime());
            }
            const int naFilaAntes = fila.recordCount();
            if (!d->lotes.considerado(id)) {
                leProximosLotes();
            }
            try {
                switch (processaLote(id, report)) {
                case Lote::Completo:
                    ++report.handled;
                    d->vistoEm.remove(id);
                    break;
                case Lote::Mantido:
                    ++report.failed;
                    break;
                case Lote::NoGrupo:
                    break; // counted when its group commits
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
        fechaGrupo();
    } catch (...) {
        desfazGrupo();
        d->Vendas_Pel_Query.close();
        fila.close();
        throw;
    }
    d->lotesNaFila = fila.recordCount() - d->lotesRemovidos;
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

namespace {

// Batches whose point-of-sale rows are read together.
constexpr int kLotesPorLeitura = 16;

} // namespace

// The rows of the queue's batches from the current one on, read a statement per table.
void SalesImport::leProximosLotes()
{
    Query &fila = d->Validacao_Pel_Query;
    const int atual = fila.recNo();
    QStringList ids;
    for (int linha = atual; linha < fila.recordCount() && ids.size() < kLotesPorLeitura; ++linha) {
        fila.moveTo(linha);
        ids.append(fila.field(QStringLiteral("ID")).asString());
    }
    fila.moveTo(atual);
    d->lotes.carrega(ids);
}

// Complete when the batch's queue row and what was left of it are removed (or will be,
// with the group that holds its last sale).
SalesImport::Lote SalesImport::processaLote(const QString &id, CycleReport &report)
{
    // The Z-reductions of the batch come before its sales, each in a transaction of its own.
    int reducoesPendentes = 0;
    if (d->reducoes.abreLote(id, &d->lotes)) {
        fechaGrupo();
        reducoesPendentes = importaReducoes(id);
    }

    Query &vendas = d->Vendas_Pel_Query;
    vendas.close();
    if (!d->lotes.abre(LotesPdv::Vendas, vendas, id)) {
        vendas.setParam(QStringLiteral("ID"), id);
        vendas.open();
    }
    if (!vendas.isEmpty()) {
        return Processa_Vendas(id, reducoesPendentes, report);
    }
    vendas.close();
    if (reducoesPendentes > 0) {
        return Lote::Mantido;
    }
    // A batch without sales still takes what it carried (titles, settlements) with it.
    db::EmTransacao(d->databases.Db_Pel_Exporta, [this, &id] {
        removeRestoDosLotes({id});
        d->Validacao_Pel_Query.remove();
    });
    return Lote::Completo;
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

// In the group when the batch's last sale is: the group's commit takes the batch's rest
// and its queue row with that sale.
SalesImport::Lote SalesImport::Processa_Vendas(const QString &id, int reducoesPendentes, CycleReport &report)
{
    Query &vendas = d->Vendas_Pel_Query;
    Lote lote = Lote::Mantido;
    bool algumaMantida = reducoesPendentes > 0;
    const auto fecha = qScopeGuard([&vendas] { vendas.close(); });
    // Every sale is stepped over: an imported one's rows are removed with its group.
    vendas.first();
    for (int posicao = 0; !vendas.isEmpty() && !vendas.eof(); ++posicao) {
        if (grupoCheio()) {
            fechaGrupo();
        }
        if (!d->grupo) {
            deixaEventosRodarem();
            if (paradaPedida()) {
                report.stopped = true;
                break;
            }
        }
        const Resultado resultado = importaVenda(id);
        if (resultado == Resultado::Mantida) {
            algumaMantida = true;
        } else {
            const bool ultima = !algumaMantida && posicao == vendas.recordCount() - 1;
            d->feitas.push_back({id, vendas.field(QStringLiteral("NUMCUPOM")).asString(),
                                 vendas.field(QStringLiteral("VENDADTO_ID")).value(),
                                 ultima ? d->Validacao_Pel_Query.field(QStringLiteral("VALIDACAODTO_ID")).value() : QVariant(),
                                 ultima, resultado == Resultado::Importada});
            if (ultima) {
                lote = Lote::NoGrupo;
            }
        }
        vendas.next();
    }
    return lote;
}

bool SalesImport::grupoCheio() const
{
    return d->grupo && (d->vendasNoGrupo >= d->vendasPorGrupo || d->grupoDesde.hasExpired(kGrupoMs));
}

// The balances are brought up to date between groups, outside any transaction.
void SalesImport::abreGrupo()
{
    d->cupom.preparaSaldos();
    d->grupo = std::make_unique<db::Transaction>(d->databases.Db_Quor);
    d->grupoDesde.start();
    d->vendasNoGrupo = 0;
}

// The group's writes stand: its sales count as imported and their point-of-sale rows are
// removed, in one transaction of the point of sale. Should that be interrupted, the next
// run finds the invoices and only removes what is left.
void SalesImport::fechaGrupo()
{
    if (!d->grupo) {
        return;
    }
    try {
        d->cupom.gravaDatasDoGrupo();
    } catch (const std::exception &e) {
        // Refused for one of its products: the group's sales stay in the point of sale and
        // from now on each sale writes its own dates, so that only the sale concerned waits.
        const bool recusada = db::ClassifyFailure(e) == db::DbFailure::Refused;
        const QString lote = d->feitas.empty() ? QString() : d->feitas.front().id;
        if (recusada) {
            d->cupom.datasPorVenda();
        }
        desfazGrupo();
        if (!recusada || lote.isEmpty()) {
            throw;
        }
        registraFalhaDoLote(lote, MensagemDe(e));
        return;
    }
    const std::unique_ptr<db::Transaction> grupo = std::move(d->grupo);
    const std::vector<VendaFeita> feitas = std::exchange(d->feitas, {});
    const auto publica = qScopeGuard([this] { d->log.publish(std::exchange(d->linhasDoGrupo, {})); });
    try {
        grupo->commit();
    } catch (...) {
        d->cupom.esqueceSaldos();
        throw;
    }
    for (const VendaFeita &f : feitas) {
        esqueceFalhas(f.id, f.cupom + u'/');
        if (f.importada && d->report) {
            ++d->report->imported;
        }
        if (f.ultima) {
            if (d->report) {
                ++d->report->handled;
            }
            d->vistoEm.remove(f.id);
        }
    }
    if (feitas.empty()) {
        return;
    }
    db::EmTransacao(d->databases.Db_Pel_Exporta, [&] { removeVendasDoPdv(feitas); });
    for (const VendaFeita &f : feitas) {
        d->lotesRemovidos += f.ultima ? 1 : 0;
    }
}

namespace {

// Lists of keys go to the server a few hundred at a time.
constexpr qsizetype kChavesPorComando = 256;

void PorPartes(const QVariantList &chaves, const std::function<void(const QVariantList &)> &executa)
{
    for (qsizetype i = 0; i < chaves.size(); i += kChavesPorComando) {
        executa(chaves.mid(i, kChavesPorComando));
    }
}

} // namespace

// The point-of-sale rows of the group's sales, a statement per kind of row for the whole
// group (per batch for the rows found by coupon number): the last sale of a batch takes
// the batch's remaining rows and its queue row with it.
void SalesImport::removeVendasDoPdv(const std::vector<VendaFeita> &feitas)
{
    QStringList lotesComVendas;
    QHash<QString, QVariantList> cupons;
    QVariantList vendas, lotes, validacoes;
    for (const VendaFeita &f : feitas) {
        // The last sale's lines, payments, cards and cheques go with the rest of the batch.
        if (!f.ultima) {
            if (!cupons.contains(f.id)) {
                lotesComVendas.append(f.id);
            }
            cupons[f.id].append(f.cupom.toLongLong());
        }
        vendas.append(f.chaveVenda);
        if (f.ultima) {
            lotes.append(f.id);
            validacoes.append(f.chaveLote);
        }
    }
    for (const QString &id : lotesComVendas) {
        PorPartes(cupons.value(id), [&](const QVariantList &parte) {
            for (Query *q : {&d->Cartoes_Venda_Pel_Delete, &d->Cheques_Venda_Pel_Delete, &d->Itens_Venda_Pel_Delete,
                             &d->Pagamentos_Venda_Pel_Delete}) {
                q->setParam(QStringLiteral("ID"), id);
                db::BindLista(*q, QStringLiteral("Cupons"), parte);
                q->execute();
            }
        });
    }
    PorPartes(vendas, [&](const QVariantList &parte) {
        db::BindLista(d->Venda_Pel_Delete, QStringLiteral("Chaves"), parte);
        d->Venda_Pel_Delete.execute();
    });
    PorPartes(lotes, [&](const QVariantList &parte) { removeRestoDosLotes(parte); });
    PorPartes(validacoes, [&](const QVariantList &parte) {
        db::BindLista(d->Validacao_Pel_Delete, QStringLiteral("Chaves"), parte);
        d->Validacao_Pel_Delete.execute();
    });
}

// Nothing of the group stands: its sales stay in the point of sale for a later cycle, the
// batches whose last sale it held count as kept, and the balances are read again.
void SalesImport::desfazGrupo()
{
    if (!d->grupo) {
        return;
    }
    const std::unique_ptr<db::Transaction> grupo = std::move(d->grupo);
    const std::vector<VendaFeita> feitas = std::exchange(d->feitas, {});
    try {
        grupo->rollback();
    } catch (const std::exception &) {
        // A connection that has gone took its transaction with it.
    }
    d->cupom.esqueceSaldos();
    for (const VendaFeita &f : feitas) {
        if (f.ultima && d->report) {
            ++d->report->failed;
        }
    }
    d->log.publish(std::exchange(d->linhasDoGrupo, {}));
}

// The sale's writes undone, the group's earlier sales kept. When even that fails the
// group is undone as a whole and the failure goes on.
void SalesImport::voltaAoInicioDaVenda()
{
    try {
        d->databases.Db_Quor.execute(QStringLiteral("Rollback To Savepoint venda"));
    } catch (...) {
        desfazGrupo();
        throw;
    }
}

// All ERP writes of the sale, or none of them: the sale has a savepoint in its group's
// transaction. Nothing waits inside the transaction: what the sale logs is held until the
// group has ended, and then logged (and mailed) once.
SalesImport::Resultado SalesImport::importaVenda(const QString &id)
{
    Query &vendas = d->Vendas_Pel_Query;
    const QString cupom = vendas.field(QStringLiteral("NUMCUPOM")).asString();
    d->log.hold();
    auto retidas = qScopeGuard([this] { d->log.release(); });
    d->log.Registra_Log(QString(31, u'='));
    d->log.Registra_Log(QStringLiteral("Processando Cupom: ") + cupom);
    // A sale that does not stand leaves no stock movement in the balances carried forward.
    const auto descartaSaldos = qScopeGuard([this] { d->cupom.descartaSaldos(); });
    bool salva = false; // the sale's savepoint is set: a failure goes back to it
    try {
        if (!d->grupo) {
            abreGrupo();
        }
        ++d->vendasNoGrupo;
        d->databases.Db_Quor.execute(QStringLiteral("Savepoint venda"));
        salva = true;
        if (vendas.field(QStringLiteral("CANCELADA")).asString() == QLatin1String("S")) {
            d->cupom.Cancela_Cupom();
        } else {
            d->cupom.Gera_NF_Cupom(QStringLiteral("CP"));
        }
        d->cupom.confirmaSaldos();
    } catch (const VendaRecusada &e) {
        voltaAoInicioDaVenda();
        retidas.dismiss();
        mantemVenda(id, cupom, e.motivo(), e.message());
        return Resultado::Mantida;
    } catch (const std::exception &e) {
        const db::DbFailure falha = db::ClassifyFailure(e);
        if (falha == db::DbFailure::Refused && salva) {
            voltaAoInicioDaVenda();
            retidas.dismiss();
            mantemVenda(id, cupom, QStringLiteral("recusa"),
                        QStringLiteral("Erro Gerando NF do cupom: ") + cupom + QStringLiteral(" - ") + MensagemDe(e));
            return Resultado::Mantida;
        }
        retidas.dismiss();
        if (falha == db::DbFailure::Deadlock) {
            // The server has rolled back the whole transaction: the group's other sales
            // with it. They stay in the point of sale for the next cycle.
            const auto linhas = d->log.release();
            desfazGrupo();
            const QString chave = cupom + QStringLiteral("/transitoria");
            if (contaFalha(id, chave) == kRelataTransitoriaApos) {
                Private::Falha &f = d->falhas[id][chave];
                f.item = QStringLiteral("Cupom ") + cupom;
                f.texto = MensagemDe(e);
                d->publica(linhas);
                registraFalhaDoLote(id, MensagemDe(e));
            }
            return Resultado::Mantida;
        }
        // The cycle ends (a lost connection, a timeout) or the batch stops here: the
        // application's handler or the batch's report says why, after the sale's lines.
        // An ending cycle takes the group's transaction with it; a stopping batch only
        // this sale's writes.
        const auto linhas = d->log.release();
        if (encerraCiclo(e) || !salva) {
            desfazGrupo();
        } else {
            voltaAoInicioDaVenda();
        }
        if (encerraCiclo(e) || !d->falhas.value(id).contains(QStringLiteral("lote/"))) {
            d->publica(linhas);
        }
        throw;
    }
    retidas.dismiss();
    d->publica(d->log.release());
    return d->cupom.jaImportada() ? Resultado::JaImportada : Resultado::Importada;
}

// The sale stays in the point-of-sale database; its lines and the report go out the first
// time it fails this way.
void SalesImport::mantemVenda(const QString &id, const QString &cupom, const QString &motivo, const QString &texto)
{
    const auto linhas = d->log.release();
    if (falhaNova(id, cupom + u'/' + motivo, QStringLiteral("Cupom ") + cupom, texto)) {
        d->publica(linhas);
        d->relataErro(texto);
    }
}

// Rows of the batch that belong to no single sale (titles and their settlements, cards and
// cheques without a payment) go with the batch once every sale of it is imported.
void SalesImport::removeRestoDosLotes(const QVariantList &ids)
{
    for (const auto &q : d->Lote_Pel_Delete) {
        db::BindLista(*q, QStringLiteral("Lotes"), ids);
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
    d->relataErro(texto);
}

} // namespace qp::import
