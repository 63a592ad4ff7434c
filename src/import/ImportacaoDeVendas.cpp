#include "import/ImportacaoDeVendas.h"

#include "db/Databases.h"
#include "db/DbError.h"
#include "import/ConferenciaDoLote.h"
#include "import/GrupoDeVendas.h"
#include "import/ImportacaoDoCupom.h"
#include "import/LimpezaPdv.h"
#include "import/LotesPdv.h"
#include "import/PercursoDaFila.h"
#include "import/ReducaoZImport.h"
#include "import/SaldosProdutos.h"
#include "import/TabelasDaImportacao.h"
#include "import/TravaDaFila.h"

#include <QCoreApplication>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

namespace qp::import {

using db::Query;
using HeldLines = QList<log::ActivityLog::HeldLine>;

namespace {

const char *const kValidacao_Pel_Query = R"SQL(Select
   *
From
   `VALIDACAODTO`)SQL";

// The queue's length, for --status and the configuration's check of the tables.
const char *const kLotes_Pel_Count = "Select Count(*) From `VALIDACAODTO`";

// The sales a queue row without an ID concerns (`&Condicao`: a NULL or a blank ID), to name
// them in its report.
const char *const kVendas_Sem_Id_Pel_Query = R"SQL(Select
   `NUMCUPOM`, `NUMSERIE`
From
   `VENDADTO`
Where
   &Condicao
Order By
   `VENDADTO_ID`)SQL";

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

// Batches whose point-of-sale rows are read together at most: as many as a read holds sales
// (LotesPdv takes the first that fit), so that batches of one sale are read a few hundred at
// once, not a few.
constexpr int kLotesPorLeitura = static_cast<int>(LotesPdv::kVendasPorLeitura);
// Undone groups walked again in one cycle at most.
constexpr int kRefazMax = 4;

} // namespace

struct ImportacaoDeVendas::Private {
    Private(db::Databases &dbs, log::ActivityLog &activityLog, int buildNumber)
        : databases(dbs),
          log(activityLog),
          tabelas(dbs.Db_Quor, activityLog),
          trava(dbs, activityLog, tabelas),
          Validacao_Pel_Query(dbs.Db_Pel_Exporta, QStringLiteral("Validacao_Pel_Query"), QString::fromUtf8(kValidacao_Pel_Query)),
          Vendas_Pel_Query(dbs.Db_Pel_Exporta, QStringLiteral("Vendas_Pel_Query")),
          lotes(dbs.Db_Pel_Exporta),
          saldos(dbs.Db_Quor),
          grupo(dbs.Db_Quor, activityLog, saldos, tabelas),
          cupom(dbs, activityLog, buildNumber, saldos, lotes, tabelas),
          reducoes(dbs, activityLog),
          limpeza(dbs.Db_Pel_Exporta),
          conferencia(dbs.Db_Pel_Exporta),
          Vendas_Sem_Id_Pel_Query(dbs.Db_Pel_Exporta, QStringLiteral("Vendas_Sem_Id_Pel_Query"),
                                  QString::fromUtf8(kVendas_Sem_Id_Pel_Query)),
          conciliacao(dbs.Db_Quor, dbs.Db_Pel_Exporta, activityLog),
          deLado(dbs, activityLog, buildNumber, tabelas)
    {
        conciliacao.setRelogio([&dbs] { return dbs.Data_Hora_Servidor(); });
        cupom.setReservaIds(vendasPorGrupo);
        grupo.adiaNotas(cupom.escrita());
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
    LotesPdv lotes; // the point-of-sale rows of the next batches of the queue, read together
    SaldosProdutos saldos;
    GrupoDeVendas grupo;
    ImportacaoDoCupom cupom;
    ReducaoZImport reducoes;
    LimpezaPdv limpeza;
    ConferenciaDoLote conferencia;
    Query Vendas_Sem_Id_Pel_Query;
    FalhasDaFila falhas;
    ConciliacaoDiaria conciliacao; // each register's day checked when its Z-reduction comes
    VendasDeLado deLado;           // the sales the operator put aside
    QList<VendaDeLado> vendasDeLado;
    QList<DiferencaDoDia> diferencas, conciliacoes;
    bool falhaDeLadoRelatada = false;
    int vendasPorGrupo = ImportacaoDeVendas::kVendasPorGrupo;
    qint64 tempoPorGrupoMs = GrupoDeVendas::kGrupoMs;
    std::function<bool()> paradaPedida;
    QHash<QString, QDateTime> vistoEm; // when this instance first saw each batch of the queue
    int lotesNaFila = 0;

    // The cycle under way.
    RelatorioDoCiclo report;
    PercursoDaFila percurso;
    QSet<int> retidas; // sales of the batch in hand that its rows cannot tell apart, by position
};

ImportacaoDeVendas::ImportacaoDeVendas(db::Databases &databases, log::ActivityLog &log, int buildNumber)
    : d(std::make_unique<Private>(databases, log, buildNumber))
{
    d->reducoes.setRelator([this](const Falha &falha) { return relata(falha); });
}

ImportacaoDeVendas::~ImportacaoDeVendas() = default;

void ImportacaoDeVendas::setParadaPedida(std::function<bool()> stopRequested) { d->paradaPedida = std::move(stopRequested); }

void ImportacaoDeVendas::setVendasPorGrupo(int vendas)
{
    d->vendasPorGrupo = std::max(1, vendas);
    d->cupom.setReservaIds(d->vendasPorGrupo);
}

void ImportacaoDeVendas::setTempoPorGrupo(qint64 ms) { d->tempoPorGrupoMs = ms; }

void ImportacaoDeVendas::setUmImportadorPorFila(bool sim) { d->trava.setDesligada(!sim); }

// Asked between groups: a stop asked for, or the queue gone to another importer, ends the
// cycle here.
bool ImportacaoDeVendas::continua()
{
    if (d->paradaPedida && d->paradaPedida()) {
        d->report.interrompido = true;
        return false;
    }
    if (!d->trava.renova()) {
        d->report.interrompido = true;
        d->report.ocupada = true;
        return false;
    }
    return true;
}

QString ImportacaoDeVendas::nomeDaFila() const { return d->trava.nome(); }

// The queue whose waiting items the memory keeps: the point-of-sale export database as
// this instance reaches it (the ERP is the one the memory lives in).
QString ImportacaoDeVendas::filaDasPendencias() const
{
    const db::ConnectionParams &pel = d->databases.Db_Pel_Exporta.params();
    return pel.host + u':' + QString::number(pel.port) + u'/' + pel.database;
}

RelatorioDoCiclo ImportacaoDeVendas::Processa_Validacoes()
{
    // A connection on which the server refused a right is opened anew first: a right given
    // back since counts in this cycle.
    d->databases.reopenRefused();
    d->tabelas.prepara();
    if (!d->trava.adquire()) {
        return RelatorioDoCiclo{.ocupada = true};
    }
    const auto libera = qScopeGuard([this] { d->trava.libera(); });
    completaMudancas();
    d->report = RelatorioDoCiclo{};
    d->grupo.iniciaCiclo();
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
    std::vector<PercursoDaFila::Linha> linhas;
    linhas.reserve(static_cast<size_t>(fila.recordCount()));
    for (fila.first(); !fila.eof(); fila.next()) {
        const QString id = fila.field(QStringLiteral("ID")).asString();
        // A queue row without an ID names no batch: it is a batch of its own, by its key.
        linhas.push_back(
            {id, id.trimmed().isEmpty() ? QStringLiteral("#") + fila.field(QStringLiteral("VALIDACAODTO_ID")).asString() : id});
    }
    d->percurso.inicia(std::move(linhas));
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
    d->lotesNaFila = fila.recordCount() - d->percurso.completos();
    fila.close();
    RelatorioDoCiclo &report = d->report;
    report.concluidos = d->percurso.completos();
    report.mantidos = d->percurso.mantidos();
    if (!report.interrompido) {
        // What went in or was mended is no longer remembered, nor what left the queue.
        const QSet<QString> vistos = d->percurso.vistos();
        d->falhas.fimDoCiclo(true, vistos);
        d->vistoEm.removeIf([&vistos](const QHash<QString, QDateTime>::iterator &it) { return !vistos.contains(it.key()); });
        if (const std::optional<QString> lembrete = d->falhas.lembrete()) {
            d->log.Registra_Erro(*lembrete);
        }
    }
    // Sales that came after their day's Z-reduction may settle a difference found then.
    if (report.importadas > 0) {
        d->conciliacao.revisa();
    }
    leRegistrosDoOperador();
    return report;
}

// A put-aside or restore that was interrupted between its two databases is finished first,
// under the lease, so that the walk never sees half of one.
void ImportacaoDeVendas::completaMudancas()
{
    try {
        d->deLado.completaPendentes();
        d->falhaDeLadoRelatada = false;
    } catch (const std::exception &e) {
        if (encerraCiclo(e)) {
            throw;
        }
        if (!std::exchange(d->falhaDeLadoRelatada, true)) {
            d->log.Registra_Erro(QStringLiteral("Vendas de lado: ") + MessageOf(e));
        }
    }
}

// What the status shows besides what waits; kept as last read when the ERP does not answer.
void ImportacaoDeVendas::leRegistrosDoOperador()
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

// The queue's batches in order (PercursoDaFila). A batch that keeps a sale stays in the
// queue and the walk moves past it. Should a group be undone because the ERP refused the
// group's own write, the walk goes back to the first batch of that group and takes its
// batches again, each sale writing its own dates from then on.
void ImportacaoDeVendas::percorreFila()
{
    while (!d->report.interrompido) {
        const std::optional<int> linha = d->percurso.proxima();
        if (!linha) {
            // The queue's end: the last group closes, and may send the walk back.
            fechaGrupo();
            if (!d->percurso.refazendo()) {
                return;
            }
            continue;
        }
        if (!d->grupo.aberto()) {
            deixaEventosRodarem();
            if (!continua()) {
                break;
            }
        }
        percorreLote(*linha);
    }
    // Stopped: the open group closes; what it would send back to be walked again stays.
    fechaGrupo();
    d->percurso.paraDeRefazer();
}

// One row of the queue: its batch's Z-reductions and sales.
void ImportacaoDeVendas::percorreLote(int linha)
{
    Query &fila = d->Validacao_Pel_Query;
    fila.moveTo(linha);
    d->percurso.toma(linha);
    const QString id = fila.field(QStringLiteral("ID")).asString();
    // A queue row without an ID names no batch: it is kept, and nothing is read as its.
    if (id.trimmed().isEmpty()) {
        loteSemId(fila.field(QStringLiteral("ID")).isNull());
        return;
    }
    if (!d->tabelas.comportaLote(id)) {
        loteLongo(id);
        return;
    }
    if (!d->vistoEm.contains(id)) {
        d->vistoEm.insert(id, QDateTime::currentDateTime());
    }
    if (!d->lotes.considerado(id)) {
        leProximosLotes();
    }
    try {
        processaLote(id);
        if (!d->percurso.refazendo()) {
            d->falhas.loteVisto(id);
        }
    } catch (const std::exception &e) {
        if (encerraCiclo(e)) {
            throw;
        }
        registraFalhaDoLote(id, db::ClassifyFailure(e), MessageOf(e));
        d->percurso.mantem(id);
    }
}

// The rows of the queue's batches from the current one on, read a statement per table.
void ImportacaoDeVendas::leProximosLotes()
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
void ImportacaoDeVendas::loteSemId(bool nulo)
{
    Query &fila = d->Validacao_Pel_Query;
    const QString chaveFila = fila.field(QStringLiteral("VALIDACAODTO_ID")).asString();
    const QString chave = QStringLiteral("#") + chaveFila;
    const QString id = fila.field(QStringLiteral("ID")).asString();
    d->percurso.mantem(chave);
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
    const QString texto =
        QStringLiteral("Processa_Validacoes(): Erro na fila do Pelmora (VALIDACAODTO_ID ") + chaveFila + QStringLiteral(") - ") +
        (nulo ? QStringLiteral("lote sem ID (nulo)") : QStringLiteral("lote com ID em branco ('") + id + QStringLiteral("')")) +
        QStringLiteral(": nada dele é importado nem apagado até que o Pelmora corrija a fila. ") +
        (nulo ? QStringLiteral("Vendas sem ID: ") : QStringLiteral("Vendas com ID em branco: ")) +
        (cupons.isEmpty() ? QStringLiteral("nenhuma") : cupons.join(QStringLiteral(", "))) + u'.';
    relata({{u'L', id, {}, chave}, QStringLiteral("sem-id"), false, QStringLiteral("Lote sem ID"), texto});
}

// A batch whose ID the import's record cannot hold: none of its sales could be recorded,
// so it waits alone, reported against itself, and the batches beside it go on.
void ImportacaoDeVendas::loteLongo(const QString &id)
{
    d->percurso.mantem(id);
    if (!d->vistoEm.contains(id)) {
        d->vistoEm.insert(id, QDateTime::currentDateTime());
    }
    const QString texto =
        QStringLiteral("Processa_Validacoes(): Erro importando o lote ") + id +
        QStringLiteral(" - o ID do lote tem %1 caracteres e o registro da importação (QuorPelmora_Importacoes.Lote) "
                       "comporta %2: o lote fica no Pelmora até que um dos dois seja corrigido.")
            .arg(id.size())
            .arg(d->tabelas.tamanhoDoLote());
    relata({{u'L', id, {}, {}}, QStringLiteral("registro"), false, QStringLiteral("Lote ") + id, texto});
}

void ImportacaoDeVendas::processaLote(const QString &id)
{
    // The Z-reductions of the batch come before its sales, each in a transaction of its own.
    if (d->reducoes.abreLote(id, &d->lotes)) {
        fechaGrupo(id);
        if (d->percurso.refazendo()) {
            return;
        }
        d->report.reducoes += d->reducoes.importaLote();
        d->conciliacao.confere(d->reducoes.gravadas());
        if (d->reducoes.pendentes() > 0) {
            d->percurso.mantem(id);
        }
    }
    Query &vendas = d->Vendas_Pel_Query;
    vendas.close();
    d->lotes.abre(LotesPdv::Vendas, vendas, id);
    if (!vendas.isEmpty()) {
        retemAmbiguas(id);
        Processa_Vendas(id);
        return;
    }
    vendas.close();
    if (d->percurso.mantido(id)) {
        return;
    }
    // A batch without sales still takes what it carried (titles, settlements) with it.
    try {
        d->limpeza.removeLote(id, d->Validacao_Pel_Query.field(QStringLiteral("VALIDACAODTO_ID")).value());
    } catch (const std::exception &e) {
        if (encerraCiclo(e)) {
            throw;
        }
        falhaNoPdv({id}, e);
        return;
    }
    d->falhas.resolvido({u'P', id, {}, {}});
    d->percurso.completa(id);
    d->vistoEm.remove(id);
}

// The sales of the batch whose rows cannot be told apart from another's are kept before
// any of the batch is written, each ambiguity reported once; the batch then keeps its
// queue row and rest.
void ImportacaoDeVendas::retemAmbiguas(const QString &id)
{
    d->retidas.clear();
    for (const Ambiguidade &a : d->conferencia.confere(id, d->Vendas_Pel_Query, &d->lotes)) {
        d->retidas.unite(QSet<int>(a.vendas.begin(), a.vendas.end()));
        d->percurso.mantem(id);
        relata({{u'V', id, {}, a.cupons}, QStringLiteral("ambiguo/") + a.motivo, false, a.item, a.texto});
    }
}

// Every sale is stepped over; the batch's last one, when none before it was kept, takes
// the batch's rest and queue row with it once its group commits.
void ImportacaoDeVendas::Processa_Vendas(const QString &id)
{
    Query &vendas = d->Vendas_Pel_Query;
    const auto fecha = qScopeGuard([&vendas] { vendas.close(); });
    for (vendas.first(); !vendas.eof(); vendas.next()) {
        if (d->grupo.cheio(d->vendasPorGrupo, d->tempoPorGrupoMs)) {
            fechaGrupo(id);
            if (d->percurso.refazendo()) {
                return;
            }
        }
        if (d->retidas.contains(vendas.recNo())) {
            continue;
        }
        // What the coupon reads must be in the ERP: the group's invoices kept back go first.
        const bool imediata = ImportacaoDoCupom::escritaImediata(vendas);
        if (imediata && d->grupo.temNotasAdiadas()) {
            fechaGrupo(id);
            if (d->percurso.refazendo()) {
                return;
            }
        }
        if (!d->grupo.aberto()) {
            deixaEventosRodarem();
            if (!continua()) {
                break;
            }
        }
        importaVenda(id, !d->percurso.mantido(id) && vendas.recNo() == vendas.recordCount() - 1, imediata);
    }
    d->percurso.fimDasVendas(id);
}

// All ERP writes of the sale, or none of them: its invoice waits for the group's commit, or
// goes behind a savepoint of the group's transaction, and what it logs waits for the
// group's outcome.
void ImportacaoDeVendas::importaVenda(const QString &id, bool ultima, bool imediata)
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
        // A sale that waits for an error it met before writes at once, behind its own
        // savepoint: met again, it goes back alone and the group's others stand.
        grupo.iniciaVenda(imediata || d->falhas.pendente(item));
    } catch (...) {
        if (grupo.aberto()) {
            mantemLotes(grupo.desfaz().vendas);
        }
        d->percurso.mantem(id);
        throw;
    }
    d->log.Registra_Log(QString(31, u'='));
    d->log.Registra_Log(QStringLiteral("Processando Cupom: ") + cupom);
    const auto recusada = [&](const QString &motivo, const QString &texto) {
        mantemVenda(item, motivo, texto, voltaAoInicioDaVenda());
    };
    try {
        FimDoCupom fim = d->cupom.importa(vendas);
        if (fim.como == FimDoCupom::Como::Recusado) {
            recusada(fim.recusa.motivo, fim.recusa.texto);
            return;
        }
        const bool jaImportada = fim.como == FimDoCupom::Como::JaImportado;
        VendaDoGrupo venda;
        venda.lote = id;
        venda.cupom = cupom;
        venda.chaveVenda = vendas.field(QStringLiteral("VENDADTO_ID")).value();
        venda.chaveLote = ultima ? d->Validacao_Pel_Query.field(QStringLiteral("VALIDACAODTO_ID")).value() : QVariant();
        venda.importada = !jaImportada;
        venda.serie = item.caixa;
        venda.soComARemocao = jaImportada && d->falhas.pendente({u'P', id, {}, {}});
        if (const std::optional<QString> recusa = grupo.vendaFeita(std::move(venda), std::move(fim.efeitos))) {
            recusada(QStringLiteral("recusa"),
                     QStringLiteral("Erro Gerando NF do cupom: ") + cupom + QStringLiteral(" - ") + *recusa);
        }
    } catch (const std::exception &e) {
        const db::DbFailure falha = db::ClassifyFailure(e);
        if (falha == db::DbFailure::Refused) {
            recusada(QStringLiteral("recusa"),
                     QStringLiteral("Erro Gerando NF do cupom: ") + cupom + QStringLiteral(" - ") + MessageOf(e));
            return;
        }
        d->percurso.mantem(id);
        if (falha == db::DbFailure::Deadlock) {
            // The server has rolled back the whole transaction: the group's other sales
            // with it. They stay in the point of sale for the next cycle.
            const GrupoDeVendas::Fim fim = grupo.desfaz();
            mantemLotes(fim.vendas);
            transitoria(item, MessageOf(e), fim.linhasDaVenda);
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
// is in doubt: it is undone as a whole and the failure goes on.
HeldLines ImportacaoDeVendas::voltaAoInicioDaVenda()
{
    try {
        return d->grupo.desfazVenda();
    } catch (...) {
        mantemLotes(d->grupo.desfaz().vendas);
        throw;
    }
}

// The group's writes stand or are undone as a whole. When the ERP refused the group's own
// write, its batches (with the batch in hand, `emCurso`) are walked again, each sale on its
// own: the walk goes back to the first of them (PercursoDaFila::refaz).
void ImportacaoDeVendas::fechaGrupo(const QString &emCurso)
{
    if (!d->grupo.aberto()) {
        return;
    }
    GrupoDeVendas::Fim fim = d->grupo.confirma();
    if (fim.confirmado) {
        confirmadas(fim.vendas);
        return;
    }
    // Walked again at most a few times a cycle: a refusal that comes back each time is no
    // race with another importer, and the group's batches wait like any kept sale. A sale
    // found stored sends the walk back once a cycle at most (each sale is checked on its
    // own from then on).
    if (fim.recusaDoGrupo && !fim.vendas.empty() && (fim.jaGravada || d->percurso.refeitos() < kRefazMax)) {
        // A sale found stored says so when walked again.
        if (!fim.jaGravada) {
            d->log.Registra_Log(QStringLiteral("Grupo de %1 vendas desfeito (%2); seus lotes são processados de novo.")
                                    .arg(fim.vendas.size())
                                    .arg(fim.mensagem));
        }
        QStringList lotes;
        for (const VendaDoGrupo &v : fim.vendas) {
            lotes.append(v.lote);
        }
        if (!emCurso.isEmpty()) {
            lotes.append(emCurso);
        }
        d->percurso.refaz(lotes);
        d->lotes.esquece(); // read again: what the group's sales had read is gone or stands
        return;
    }
    mantemLotes(fim.vendas);
    if (db::EndsConnectionWork(fim.falha) || fim.vendas.empty()) {
        std::rethrow_exception(fim.erro);
    }
    const VendaDoGrupo &primeira = fim.vendas.front();
    if (fim.falha == db::DbFailure::Deadlock) {
        const VendaDoGrupo &v = fim.nasNotas ? fim.vendas.back() : primeira;
        transitoria({u'V', v.lote, v.serie, v.cupom}, fim.mensagem, {});
    } else {
        registraFalhaDoLote(primeira.lote, fim.falha, fim.mensagem);
    }
}

// Committed: the sales count as imported, their point-of-sale rows go; a batch whose last
// sale it held is complete once they have gone.
void ImportacaoDeVendas::confirmadas(const std::vector<VendaDoGrupo> &vendas)
{
    QStringList lotes;
    for (const VendaDoGrupo &v : vendas) {
        d->falhas.resolvido({u'V', v.lote, v.serie, v.cupom});
        d->report.importadas += v.importada ? 1 : 0;
        if (!lotes.contains(v.lote)) {
            lotes.append(v.lote);
        }
    }
    try {
        d->limpeza.removeVendas(vendas);
    } catch (const std::exception &e) {
        // Their rows stay; the next cycle finds the invoices stored and only removes them.
        mantemLotes(vendas);
        if (encerraCiclo(e) || vendas.empty()) {
            throw;
        }
        falhaNoPdv(lotes, e);
        return;
    }
    for (const VendaDoGrupo &v : vendas) {
        if (v.ultima()) {
            d->percurso.completa(v.lote);
            d->vistoEm.remove(v.lote);
        }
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
void ImportacaoDeVendas::falhaNoPdv(const QStringList &lotes, const std::exception &e)
{
    const bool impasse = db::ClassifyFailure(e) == db::DbFailure::Deadlock;
    QStringList novos;
    for (const QString &lote : lotes) {
        d->percurso.mantem(lote);
        const QString texto = QStringLiteral("Processa_Validacoes(): Erro removendo do Pelmora o que já foi importado do lote ") +
                              lote + QStringLiteral(" - ") + MessageOf(e) +
                              QStringLiteral(" (já está no Quorvane; sai do Pelmora quando a remoção for aceita)");
        const ItemPendente item{u'P', lote, {}, {}};
        const QString descricao = QStringLiteral("Lote ") + lote;
        if (d->falhas.registra({item, QStringLiteral("remocao"), impasse, descricao, texto})) {
            novos << lote;
        }
    }
    if (!novos.isEmpty()) {
        d->grupo.relata({{QStringLiteral("Processa_Validacoes(): Erro removendo do Pelmora o que já foi importado %1 ")
                                  .arg(novos.size() == 1 ? QStringLiteral("do lote") : QStringLiteral("dos lotes")) +
                              novos.join(QStringLiteral(", ")) + QStringLiteral(" - ") + MessageOf(e) +
                              QStringLiteral(" (já está no Quorvane; sai do Pelmora quando a remoção for aceita)"),
                          true}});
    }
}

// The batches of sales that do not stand keep their queue rows: no later sale of theirs
// is taken for their last.
void ImportacaoDeVendas::mantemLotes(const std::vector<VendaDoGrupo> &vendas)
{
    for (const VendaDoGrupo &v : vendas) {
        d->percurso.mantem(v.lote);
    }
}

// The sale stays in the point-of-sale database; its lines and the report go out the first
// time it fails this way.
void ImportacaoDeVendas::mantemVenda(const ItemPendente &item, const QString &motivo, const QString &texto, HeldLines linhas)
{
    d->percurso.mantem(item.lote);
    relata({item, motivo, false, QStringLiteral("Cupom ") + item.cupom, texto}, std::move(linhas));
}

// A deadlock undid the group: quiet until the sale meets one at three cycles in a row.
void ImportacaoDeVendas::transitoria(const ItemPendente &item, const QString &mensagem, const HeldLines &linhas)
{
    relata({item, {}, true, QStringLiteral("Cupom ") + item.cupom, textoDaFalhaDoLote(item.lote, mensagem)}, linhas);
}

int ImportacaoDeVendas::contaLotes(db::Connection &exportacao)
{
    const db::ResultSet rs = exportacao.execute(QString::fromUtf8(kLotes_Pel_Count));
    return rs.rows.empty() ? 0 : rs.rows.front().value(0).toInt();
}

QList<Pendencia> ImportacaoDeVendas::pendenciasRegistradas()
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

EstadoFila ImportacaoDeVendas::estado() const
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

QString ImportacaoDeVendas::textoDaFalhaDoLote(const QString &id, const QString &message)
{
    return QStringLiteral("Processa_Validacoes(): Erro importando o lote ") + id + QStringLiteral(" - ") + message +
           QStringLiteral(" (o lote continua no Pelmora e será importado novamente)");
}

// The batch stopped at an error of its own: reported once (a deadlock at its third cycle in
// a row), the batches behind it go on.
void ImportacaoDeVendas::registraFalhaDoLote(const QString &id, db::DbFailure falha, const QString &mensagem)
{
    relata({{u'L', id, {}, {}},
            QStringLiteral("lote"),
            falha == db::DbFailure::Deadlock,
            QStringLiteral("Lote ") + id,
            textoDaFalhaDoLote(id, mensagem)});
}

// The one way a failure is reported: the memory of what waits says whether it is news (the
// first time, another reason, a transient one at its third cycle in a row); if so the
// lines that led to it and its report go out with the group (now, when none is open).
bool ImportacaoDeVendas::relata(const Falha &falha, HeldLines linhas)
{
    if (!d->falhas.registra(falha)) {
        return false;
    }
    linhas.append({falha.texto, true});
    d->grupo.relata(linhas);
    return true;
}

} // namespace qp::import
