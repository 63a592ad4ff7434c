#include "import/SalesImport.h"

#include "db/Databases.h"
#include "db/DbError.h"
#include "import/CamposCupom.h"
#include "import/ConferenciaDoLote.h"
#include "import/CupomImport.h"
#include "import/GrupoDeVendas.h"
#include "import/ImportSql.h"
#include "import/LimpezaPdv.h"
#include "import/LotesPdv.h"
#include "import/ReducaoZImport.h"
#include "import/SaldosProdutos.h"
#include "import/TabelasDaImportacao.h"
#include "import/TravaDaFila.h"
#include "import/VendaRecusada.h"

#include <QCoreApplication>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

namespace qp::import {

using db::Query;
using HeldLines = QList<log::ActivityLog::HeldLine>;

namespace {

// Long work lets the window breathe between batches and between groups of sales, never
// inside a transaction.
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

// Batches whose point-of-sale rows are read together.
constexpr int kLotesPorLeitura = 16;
// Undone groups walked again in one cycle at most.
constexpr int kRefazMax = 4;

} // namespace

struct SalesImport::Private {
    Private(db::Databases &dbs, log::ActivityLog &activityLog, int buildNumber)
        : databases(dbs),
          log(activityLog),
          tabelas(dbs.Db_Quor, activityLog),
          trava(dbs, activityLog, tabelas),
          Validacao_Pel_Query(dbs.Db_Pel_Exporta, QStringLiteral("Validacao_Pel_Query"),
                              QString::fromUtf8(sql::Validacao_Pel_Query)),
          Vendas_Pel_Query(dbs.Db_Pel_Exporta, QStringLiteral("Vendas_Pel_Query"), QString::fromUtf8(sql::Vendas_Pel_Query)),
          saldos(dbs.Db_Quor),
          grupo(dbs.Db_Quor, activityLog, saldos),
          cupom(dbs, activityLog, buildNumber, saldos, grupo),
          reducoes(dbs, activityLog),
          lotes(dbs.Db_Pel_Exporta),
          limpeza(dbs.Db_Pel_Exporta),
          conferencia(dbs.Db_Pel_Exporta),
          Vendas_Sem_Id_Pel_Query(dbs.Db_Pel_Exporta, QStringLiteral("Vendas_Sem_Id_Pel_Query"),
                                  QString::fromUtf8(sql::Vendas_Sem_Id_Pel_Query)),
          conciliacao(dbs.Db_Quor, dbs.Db_Pel_Exporta, activityLog),
          deLado(dbs, activityLog, buildNumber, tabelas)
    {
        conciliacao.setRelogio([&dbs] { return dbs.Data_Hora_Servidor(); });
        cupom.setLotes(&lotes);
        cupom.setReservaIds(vendasPorGrupo);
        cupom.setTabelas(&tabelas);
        reducoes.setTabelas(&tabelas);
        // Written on the connection that never holds a transaction: a report is remembered
        // whatever becomes of the group that made it.
        falhas.setTabela(&dbs.Db_Quor_Ids, &activityLog);
        falhas.setRelogio([&dbs] { return dbs.Data_Hora_Servidor(); });
    }

    db::Databases &databases;
    log::ActivityLog &log;
    TabelasDaImportacao tabelas;
    TravaDaFila trava;
    Query Validacao_Pel_Query;
    Query Vendas_Pel_Query;
    SaldosProdutos saldos;
    GrupoDeVendas grupo;
    CupomImport cupom;
    ReducaoZImport reducoes;
    LotesPdv lotes; // the point-of-sale rows of the next batches of the queue, read together
    LimpezaPdv limpeza;
    ConferenciaDoLote conferencia;
    Query Vendas_Sem_Id_Pel_Query;
    FalhasDaFila falhas;
    ConciliacaoDiaria conciliacao; // each register's day checked when its Z-reduction comes
    VendasDeLado deLado;           // the sales the operator put aside
    QList<VendaDeLado> vendasDeLado;
    QList<DiferencaDoDia> diferencas, conciliacoes;
    bool falhaDeLadoRelatada = false;
    int vendasPorGrupo = SalesImport::kVendasPorGrupo;
    qint64 tempoPorGrupoMs = GrupoDeVendas::kGrupoMs;
    std::function<bool()> paradaPedida;
    QHash<QString, QDateTime> vistoEm; // when this instance first saw each batch of the queue
    int lotesNaFila = 0;

    // The cycle under way.
    CycleReport report;
    QSet<QString> naFila, completos, mantidos;
    int refeitos = 0; // groups walked again
    QHash<QString, int> posicoes;           // each batch's row in the queue
    std::vector<VendaDoGrupo> aRefazer;     // a group undone by a refusal of its own write
    QSet<int> retidas; // sales of the batch in hand that its rows cannot tell apart, by position
};

SalesImport::SalesImport(db::Databases &databases, log::ActivityLog &log, int buildNumber)
    : d(std::make_unique<Private>(databases, log, buildNumber))
{
}

SalesImport::~SalesImport() = default;

void SalesImport::setParadaPedida(std::function<bool()> stopRequested) { d->paradaPedida = std::move(stopRequested); }

void SalesImport::setVendasPorGrupo(int vendas)
{
    d->vendasPorGrupo = std::max(1, vendas);
    d->cupom.setReservaIds(d->vendasPorGrupo);
}

void SalesImport::setTempoPorGrupo(qint64 ms) { d->tempoPorGrupoMs = ms; }

void SalesImport::setUmImportadorPorFila(bool sim) { d->trava.setDesligada(!sim); }

// Asked between groups: a stop asked for, or the queue gone to another importer, ends the
// cycle here.
bool SalesImport::continua()
{
    if (d->paradaPedida && d->paradaPedida()) {
        d->report.stopped = true;
        return false;
    }
    if (!d->trava.renova()) {
        d->report.stopped = true;
        d->report.busy = true;
        return false;
    }
    return true;
}

QString SalesImport::nomeDaFila() const { return d->trava.nome(); }

// The queue whose waiting items the memory keeps: the point-of-sale export database as
// this instance reaches it (the ERP is the one the memory lives in).
QString SalesImport::filaDasPendencias() const
{
    const db::ConnectionParams &pel = d->databases.Db_Pel_Exporta.params();
    return pel.host + u':' + QString::number(pel.port) + u'/' + pel.database;
}

CycleReport SalesImport::Processa_Validacoes()
{
    // A connection on which the server refused a right is opened anew first: a right given
    // back since counts in this cycle.
    d->databases.reopenRefused();
    d->tabelas.prepara();
    if (!d->trava.adquire()) {
        return CycleReport{.busy = true};
    }
    const auto libera = qScopeGuard([this] { d->trava.libera(); });
    completaMudancas();
    d->report = CycleReport{};
    d->naFila.clear();
    d->completos.clear();
    d->mantidos.clear();
    d->posicoes.clear();
    d->refeitos = 0;
    d->cupom.iniciaCiclo();
    d->falhas.iniciaCiclo(filaDasPendencias(), d->tabelas.pendenciasDisponiveis());
    d->lotes.esquece();
    const auto esqueceLotes = qScopeGuard([this] { d->lotes.esquece(); });

    Query &fila = d->Validacao_Pel_Query;
    fila.close();
    fila.open();
    d->lotesNaFila = fila.recordCount();
    if (fila.isEmpty()) {
        fila.close();
        d->falhas.fimDoCiclo(true, {});
        d->vistoEm.clear();
        leRegistrosDoOperador();
        return d->report;
    }
    try {
        percorreFila();
    } catch (...) {
        if (d->grupo.aberto()) {
            mantemLotes(d->grupo.desfaz().vendas);
        }
        d->Vendas_Pel_Query.close();
        fila.close();
        throw;
    }
    d->lotesNaFila = fila.recordCount() - static_cast<int>(d->completos.size());
    fila.close();
    CycleReport &report = d->report;
    report.handled = static_cast<int>(d->completos.size());
    report.failed = static_cast<int>((d->mantidos - d->completos).size());
    if (!report.stopped) {
        // What went in or was mended is no longer remembered, nor what left the queue.
        d->falhas.fimDoCiclo(true, d->naFila);
        d->vistoEm.removeIf([this](const QHash<QString, QDateTime>::iterator &it) { return !d->naFila.contains(it.key()); });
        if (const std::optional<QString> lembrete = d->falhas.lembrete()) {
            d->log.Registra_Erro(*lembrete);
        }
    }
    // Sales that came after their day's Z-reduction may settle a difference found then.
    if (report.imported > 0) {
        d->conciliacao.revisa();
    }
    leRegistrosDoOperador();
    return report;
}

// A put-aside or restore that was interrupted between its two databases is finished first,
// under the lease, so that the walk never sees half of one.
void SalesImport::completaMudancas()
{
    try {
        d->deLado.completaPendentes();
        d->falhaDeLadoRelatada = false;
    } catch (const std::exception &e) {
        if (encerraCiclo(e)) {
            throw;
        }
        if (!std::exchange(d->falhaDeLadoRelatada, true)) {
            d->log.Registra_Erro(QStringLiteral("Vendas de lado: ") + MensagemDe(e));
        }
    }
}

// What the status shows besides what waits; kept as last read when the ERP does not answer.
void SalesImport::leRegistrosDoOperador()
{
    try {
        d->vendasDeLado = d->deLado.deLado();
        d->diferencas = d->conciliacao.diferencas();
        d->conciliacoes = d->conciliacao.ultimas();
    } catch (const std::exception &e) {
        if (encerraCiclo(e)) {
            throw;
        }
    }
}

// The queue's batches in order. A batch that keeps a sale stays in the queue and the walk
// moves past it. Should a group be undone because the ERP refused the group's own write,
// the walk goes back to the first batch of that group and takes its batches again, each
// sale writing its own from then on.
void SalesImport::percorreFila()
{
    Query &fila = d->Validacao_Pel_Query;
    QSet<QString> refazer;
    int refazerAte = -1;
    const auto volta = [&](int ultimaJaVista) {
        refazer.clear();
        int inicio = ultimaJaVista + 1;
        for (const VendaDoGrupo &v : std::exchange(d->aRefazer, {})) {
            refazer.insert(v.lote);
            d->mantidos.remove(v.lote);
            inicio = std::min(inicio, d->posicoes.value(v.lote, inicio));
        }
        refazerAte = ultimaJaVista;
        d->lotes.esquece(); // read again: what the group's sales had read is gone or stands
        return inicio;
    };
    int linha = 0;
    for (;;) {
        for (; linha < fila.recordCount(); ++linha) {
            if (!d->grupo.aberto()) {
                deixaEventosRodarem();
                if (!continua()) {
                    break;
                }
            }
            fila.moveTo(linha);
            const QString id = fila.field(QStringLiteral("ID")).asString();
            if (linha <= refazerAte && !refazer.contains(id)) {
                continue;
            }
            // A queue row without an ID names no batch: it is kept, and nothing is read as its.
            if (id.trimmed().isEmpty()) {
                loteSemId(fila.field(QStringLiteral("ID")).isNull());
                continue;
            }
            d->naFila.insert(id);
            if (!d->tabelas.comportaLote(id)) {
                loteLongo(id);
                continue;
            }
            d->posicoes.insert(id, linha);
            if (!d->vistoEm.contains(id)) {
                d->vistoEm.insert(id, QDateTime::currentDateTime());
            }
            if (!d->lotes.considerado(id)) {
                leProximosLotes();
            }
            try {
                switch (processaLote(id)) {
                case Lote::Completo:
                    d->completos.insert(id);
                    d->vistoEm.remove(id);
                    break;
                case Lote::Refazer:
                    linha = volta(linha - 1) - 1;
                    continue;
                case Lote::Mantido:
                case Lote::NoGrupo:
                    break;
                }
                d->falhas.loteVisto(id);
            } catch (const std::exception &e) {
                if (encerraCiclo(e)) {
                    throw;
                }
                registraFalhaDoLote(id, e);
                d->mantidos.insert(id);
            }
            if (d->report.stopped) {
                break;
            }
        }
        if (!fechaGrupo()) {
            return;
        }
        if (d->report.stopped) {
            mantemLotes(std::exchange(d->aRefazer, {}));
            return;
        }
        linha = volta(fila.recordCount() - 1);
    }
}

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

// A queue row whose ID is NULL or blank: under the point of sale's collation a blank ID
// would take every blank batch's rows for its own, and a NULL one none. Nothing of it is
// written or removed; one report names the sales that have such an ID.
void SalesImport::loteSemId(bool nulo)
{
    Query &fila = d->Validacao_Pel_Query;
    const QString chaveFila = fila.field(QStringLiteral("VALIDACAODTO_ID")).asString();
    const QString chave = QStringLiteral("#") + chaveFila;
    const QString id = fila.field(QStringLiteral("ID")).asString();
    d->naFila.insert(id);
    d->naFila.insert(chave);
    d->mantidos.insert(chave);
    if (!d->vistoEm.contains(chave)) {
        d->vistoEm.insert(chave, QDateTime::currentDateTime());
    }
    Query &vendas = d->Vendas_Sem_Id_Pel_Query;
    vendas.close();
    vendas.setMacro(QStringLiteral("Condicao"), nulo ? QStringLiteral("`ID` Is Null") : QStringLiteral("Trim(`ID`) = ''"));
    vendas.open();
    QStringList cupons;
    for (vendas.first(); !vendas.eof(); vendas.next()) {
        cupons << QStringLiteral("cupom ") + vendas.field(QStringLiteral("NUMCUPOM")).asString() + QStringLiteral(" (") +
                      vendas.field(QStringLiteral("NUMSERIE")).asString() + u')';
    }
    vendas.close();
    const QString texto = QStringLiteral("Processa_Validacoes(): Erro na fila do Pelmora (VALIDACAODTO_ID ") + chaveFila +
                          QStringLiteral(") - ") +
                          (nulo ? QStringLiteral("lote sem ID (nulo)") : QStringLiteral("lote com ID em branco ('") + id + QStringLiteral("')")) +
                          QStringLiteral(": nada dele é importado nem apagado até que o Pelmora corrija a fila. ") +
                          (nulo ? QStringLiteral("Vendas sem ID: ") : QStringLiteral("Vendas com ID em branco: ")) +
                          (cupons.isEmpty() ? QStringLiteral("nenhuma") : cupons.join(QStringLiteral(", "))) + u'.';
    if (d->falhas.falha({u'L', id, {}, chave}, QStringLiteral("sem-id"), QStringLiteral("Lote sem ID"), texto)) {
        d->grupo.relata({{texto, true}});
    }
}

// A batch whose ID the import's record cannot hold: none of its sales could be recorded,
// so it waits alone, reported against itself, and the batches beside it go on.
void SalesImport::loteLongo(const QString &id)
{
    d->mantidos.insert(id);
    if (!d->vistoEm.contains(id)) {
        d->vistoEm.insert(id, QDateTime::currentDateTime());
    }
    const QString texto = QStringLiteral("Processa_Validacoes(): Erro importando o lote ") + id +
                          QStringLiteral(" - o ID do lote tem %1 caracteres e o registro da importação (QuorPelmora_Importacoes.Lote) "
                                         "comporta %2: o lote fica no Pelmora até que um dos dois seja corrigido.")
                              .arg(id.size())
                              .arg(d->tabelas.tamanhoDoLote());
    if (d->falhas.falha({u'L', id, {}, {}}, QStringLiteral("registro"), QStringLiteral("Lote ") + id, texto)) {
        d->grupo.relata({{texto, true}});
    }
}

SalesImport::Lote SalesImport::processaLote(const QString &id)
{
    // The Z-reductions of the batch come before its sales, each in a transaction of its own.
    if (d->reducoes.abreLote(id, &d->lotes)) {
        if (fechaGrupo()) {
            return Lote::Refazer;
        }
        d->report.reductions += d->reducoes.importaLote(id, d->falhas);
        d->conciliacao.confere(d->reducoes.gravadas());
        if (d->reducoes.pendentes() > 0) {
            d->mantidos.insert(id);
        }
    }
    Query &vendas = d->Vendas_Pel_Query;
    vendas.close();
    if (!d->lotes.abre(LotesPdv::Vendas, vendas, id)) {
        vendas.setParam(QStringLiteral("ID"), id);
        vendas.open();
    }
    if (!vendas.isEmpty()) {
        retemAmbiguas(id);
        return Processa_Vendas(id);
    }
    vendas.close();
    if (d->mantidos.contains(id)) {
        return Lote::Mantido;
    }
    // A batch without sales still takes what it carried (titles, settlements) with it.
    try {
        d->limpeza.removeLote(id, d->Validacao_Pel_Query.field(QStringLiteral("VALIDACAODTO_ID")).value());
    } catch (const std::exception &e) {
        if (encerraCiclo(e)) {
            throw;
        }
        falhaNoPdv({id}, e);
        return Lote::Mantido;
    }
    d->falhas.resolvido({u'P', id, {}, {}});
    return Lote::Completo;
}

// The sales of the batch whose rows cannot be told apart from another's are kept before
// any of the batch is written, each ambiguity reported once; the batch then keeps its
// queue row and rest.
void SalesImport::retemAmbiguas(const QString &id)
{
    d->retidas.clear();
    for (const Ambiguidade &a : d->conferencia.confere(id, d->Vendas_Pel_Query, &d->lotes)) {
        d->retidas.unite(QSet<int>(a.vendas.begin(), a.vendas.end()));
        d->mantidos.insert(id);
        if (d->falhas.falha({u'V', id, {}, a.cupons}, QStringLiteral("ambiguo/") + a.motivo, a.item, a.texto)) {
            d->grupo.relata({{a.texto, true}});
        }
    }
}

// Every sale is stepped over; the batch's last one, when none before it was kept, takes
// the batch's rest and queue row with it once its group commits.
SalesImport::Lote SalesImport::Processa_Vendas(const QString &id)
{
    Query &vendas = d->Vendas_Pel_Query;
    const auto fecha = qScopeGuard([&vendas] { vendas.close(); });
    for (vendas.first(); !vendas.eof(); vendas.next()) {
        if (d->grupo.cheio(d->vendasPorGrupo, d->tempoPorGrupoMs) && fechaGrupo()) {
            return Lote::Refazer;
        }
        if (d->retidas.contains(vendas.recNo())) {
            continue;
        }
        if (!d->grupo.aberto()) {
            deixaEventosRodarem();
            if (!continua()) {
                break;
            }
        }
        importaVenda(id, !d->mantidos.contains(id) && vendas.recNo() == vendas.recordCount() - 1);
    }
    return d->mantidos.contains(id) ? Lote::Mantido : Lote::NoGrupo;
}

// All ERP writes of the sale, or none of them: it goes behind a savepoint of the group's
// transaction, and what it logs waits for the group's outcome.
void SalesImport::importaVenda(const QString &id, bool ultima)
{
    Query &vendas = d->Vendas_Pel_Query;
    GrupoDeVendas &grupo = d->grupo;
    const QString cupom = vendas.field(QStringLiteral("NUMCUPOM")).asString();
    const ItemPendente item{u'V', id, vendas.field(QStringLiteral("NUMSERIE")).asString(), cupom};
    try {
        if (!grupo.aberto()) {
            d->cupom.preparaSaldos(); // between groups, outside any transaction
            grupo.abre();
        }
        grupo.iniciaVenda();
    } catch (...) {
        if (grupo.aberto()) {
            mantemLotes(grupo.desfaz().vendas);
        }
        d->mantidos.insert(id);
        throw;
    }
    d->log.Registra_Log(QString(31, u'='));
    d->log.Registra_Log(QStringLiteral("Processando Cupom: ") + cupom);
    try {
        d->cupom.recebeVenda(vendas);
        if (vendas.field(QStringLiteral("CANCELADA")).asString() == QLatin1String("S")) {
            d->cupom.Cancela_Cupom();
        } else {
            d->cupom.Gera_NF_Cupom(QStringLiteral("CP"));
        }
        VendaDoGrupo venda;
        venda.lote = id;
        venda.cupom = cupom;
        venda.chaveVenda = vendas.field(QStringLiteral("VENDADTO_ID")).value();
        venda.chaveLote = ultima ? d->Validacao_Pel_Query.field(QStringLiteral("VALIDACAODTO_ID")).value() : QVariant();
        venda.importada = !d->cupom.jaImportada();
        venda.serie = item.caixa;
        venda.soComARemocao = d->cupom.jaImportada() && d->falhas.pendente({u'P', id, {}, {}});
        grupo.vendaFeita(std::move(venda));
    } catch (const VendaRecusada &e) {
        mantemVenda(item, e.motivo(), e.message(), voltaAoInicioDaVenda());
    } catch (const std::exception &e) {
        const db::DbFailure falha = db::ClassifyFailure(e);
        if (falha == db::DbFailure::Refused) {
            mantemVenda(item, QStringLiteral("recusa"),
                        QStringLiteral("Erro Gerando NF do cupom: ") + cupom + QStringLiteral(" - ") + MensagemDe(e),
                        voltaAoInicioDaVenda());
            return;
        }
        d->mantidos.insert(id);
        if (falha == db::DbFailure::Deadlock) {
            // The server has rolled back the whole transaction: the group's other sales
            // with it. They stay in the point of sale for the next cycle.
            const GrupoDeVendas::Fim fim = grupo.desfaz();
            mantemLotes(fim.vendas);
            transitoria(item, e, fim.linhasDaVenda);
            return;
        }
        // The cycle ends (a lost connection, a timeout) and takes the group with it, or
        // the batch stops here and only this sale's writes go; the application's handler
        // or the batch's report says why, after the sale's lines.
        if (encerraCiclo(e)) {
            const GrupoDeVendas::Fim fim = grupo.desfaz();
            mantemLotes(fim.vendas);
            d->log.publish(fim.linhasDaVenda);
        } else {
            HeldLines linhas = voltaAoInicioDaVenda();
            if (!d->falhas.pendente({u'L', id, {}, {}})) {
                grupo.relata(linhas);
            }
        }
        throw;
    }
}

// The sale's writes undone, the group's earlier sales kept. When even that fails the group
// is undone as a whole and the failure goes on.
HeldLines SalesImport::voltaAoInicioDaVenda()
{
    try {
        return d->grupo.desfazVenda();
    } catch (...) {
        mantemLotes(d->grupo.desfaz().vendas);
        throw;
    }
}

// The group's writes stand or are undone as a whole. True when the ERP refused the
// group's own write: its sales are to be walked again (aRefazer), each on its own.
bool SalesImport::fechaGrupo()
{
    if (!d->grupo.aberto()) {
        return false;
    }
    GrupoDeVendas::Fim fim = d->grupo.confirma();
    if (fim.confirmado) {
        confirmadas(fim.vendas);
        return false;
    }
    try {
        std::rethrow_exception(fim.erro);
    } catch (const std::exception &e) {
        // Walked again at most a few times a cycle: a refusal that comes back each time is
        // no race with another importer, and the group's batches wait like any kept sale.
        if (fim.recusaDoGrupo && !fim.vendas.empty() && ++d->refeitos <= kRefazMax) {
            d->log.Registra_Log(QStringLiteral("Grupo de %1 vendas desfeito (%2); seus lotes são processados de novo.")
                                    .arg(fim.vendas.size())
                                    .arg(MensagemDe(e)));
            d->aRefazer = std::move(fim.vendas);
            return true;
        }
        mantemLotes(fim.vendas);
        if (encerraCiclo(e) || fim.vendas.empty()) {
            throw;
        }
        const VendaDoGrupo &primeira = fim.vendas.front();
        if (db::ClassifyFailure(e) == db::DbFailure::Deadlock) {
            transitoria({u'V', primeira.lote, primeira.serie, primeira.cupom}, e, {});
        } else {
            registraFalhaDoLote(primeira.lote, e);
        }
    }
    return false;
}

// Committed: the sales count as imported, their point-of-sale rows go.
void SalesImport::confirmadas(const std::vector<VendaDoGrupo> &vendas)
{
    QStringList lotes;
    for (const VendaDoGrupo &v : vendas) {
        d->falhas.resolvido({u'V', v.lote, v.serie, v.cupom});
        d->report.imported += v.importada ? 1 : 0;
        if (v.ultima()) {
            d->completos.insert(v.lote);
            d->vistoEm.remove(v.lote);
        }
        if (!lotes.contains(v.lote)) {
            lotes.append(v.lote);
        }
    }
    try {
        d->limpeza.removeVendas(vendas);
    } catch (const std::exception &e) {
        // Their rows stay; the next cycle finds the invoices stored and only removes them.
        for (const VendaDoGrupo &v : vendas) {
            d->completos.remove(v.lote);
        }
        mantemLotes(vendas);
        if (encerraCiclo(e) || vendas.empty()) {
            throw;
        }
        falhaNoPdv(lotes, e);
        return;
    }
    for (const QString &lote : lotes) {
        d->falhas.resolvido({u'P', lote, {}, {}});
    }
    for (const VendaDoGrupo &v : vendas) {
        d->log.publish(v.linhasDaRemocao);
    }
}

// The point of sale refused (or, in a deadlock, put off) removing what the ERP already
// holds: the batches wait, their sales found stored at every cycle until it is accepted,
// and one line says so for all of them, once (a deadlock only at its third cycle in a row).
// A refused right counts again at the next cycle: the connection is opened anew then.
void SalesImport::falhaNoPdv(const QStringList &lotes, const std::exception &e)
{
    const bool impasse = db::ClassifyFailure(e) == db::DbFailure::Deadlock;
    QStringList novos;
    for (const QString &lote : lotes) {
        d->mantidos.insert(lote);
        const QString texto = QStringLiteral("Processa_Validacoes(): Erro removendo do Pelmora o que já foi importado do lote ") + lote +
                              QStringLiteral(" - ") + MensagemDe(e) +
                              QStringLiteral(" (já está no Quorvane; sai do Pelmora quando a remoção for aceita)");
        const ItemPendente item{u'P', lote, {}, {}};
        const QString descricao = QStringLiteral("Lote ") + lote;
        if (impasse ? d->falhas.transitoria(item, descricao, texto)
                    : d->falhas.falha(item, QStringLiteral("remocao"), descricao, texto)) {
            novos << lote;
        }
    }
    if (!novos.isEmpty()) {
        d->grupo.relata({{QStringLiteral("Processa_Validacoes(): Erro removendo do Pelmora o que já foi importado %1 ")
                              .arg(novos.size() == 1 ? QStringLiteral("do lote") : QStringLiteral("dos lotes")) +
                              novos.join(QStringLiteral(", ")) + QStringLiteral(" - ") + MensagemDe(e) +
                              QStringLiteral(" (já está no Quorvane; sai do Pelmora quando a remoção for aceita)"),
                          true}});
    }
}

// The batches of sales that do not stand keep their queue rows: no later sale of theirs
// is taken for their last.
void SalesImport::mantemLotes(const std::vector<VendaDoGrupo> &vendas)
{
    for (const VendaDoGrupo &v : vendas) {
        d->mantidos.insert(v.lote);
    }
}

// The sale stays in the point-of-sale database; its lines and the report go out the first
// time it fails this way.
void SalesImport::mantemVenda(const ItemPendente &item, const QString &motivo, const QString &texto, HeldLines linhas)
{
    d->mantidos.insert(item.lote);
    if (d->falhas.falha(item, motivo, QStringLiteral("Cupom ") + item.cupom, texto)) {
        linhas.append({texto, true});
        d->grupo.relata(linhas);
    }
}

// A deadlock undid the group: quiet until the sale meets one at three cycles in a row.
void SalesImport::transitoria(const ItemPendente &item, const std::exception &e, const HeldLines &linhas)
{
    const QString texto = textoDaFalhaDoLote(item.lote, MensagemDe(e));
    if (d->falhas.transitoria(item, QStringLiteral("Cupom ") + item.cupom, texto)) {
        d->log.publish(linhas);
        d->grupo.relata({{texto, true}});
    }
}

int SalesImport::contaLotes(db::Connection &exportacao)
{
    const db::ResultSet rs = exportacao.execute(QString::fromUtf8(sql::Lotes_Pel_Count));
    return rs.rows.empty() ? 0 : rs.rows.front().value(0).toInt();
}

QList<Pendencia> SalesImport::pendenciasRegistradas()
{
    try {
        return FalhasDaFila::leTabela(d->databases.Db_Quor, filaDasPendencias());
    } catch (const db::DbError &e) {
        if (db::EndsConnectionWork(db::ClassifyFailure(e))) {
            throw;
        }
        return {}; // no such table: nothing was remembered
    }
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
    e.pendencias = d->falhas.pendencias();
    e.deLado = d->vendasDeLado;
    e.diferencas = d->diferencas;
    e.conciliacoes = d->conciliacoes;
    return e;
}

QString SalesImport::textoDaFalhaDoLote(const QString &id, const QString &message)
{
    return QStringLiteral("Processa_Validacoes(): Erro importando o lote ") + id + QStringLiteral(" - ") + message +
           QStringLiteral(" (o lote continua no Pelmora e será importado novamente)");
}

// The batch stopped at an error of its own: reported once (a deadlock at its third cycle in
// a row), the batches behind it go on.
void SalesImport::registraFalhaDoLote(const QString &id, const std::exception &e)
{
    const QString texto = textoDaFalhaDoLote(id, MensagemDe(e));
    const ItemPendente item{u'L', id, {}, {}};
    const QString descricao = QStringLiteral("Lote ") + id;
    if (db::ClassifyFailure(e) == db::DbFailure::Deadlock ? d->falhas.transitoria(item, descricao, texto)
                                                          : d->falhas.falha(item, QStringLiteral("lote"), descricao, texto)) {
        d->grupo.relata({{texto, true}});
    }
}

} // namespace qp::import
