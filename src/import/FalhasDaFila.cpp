/*
 * Keeps, for one queue at a time, the items that failed and were reported, so that a failure met
 * again for the same motive stays quiet. iniciaCiclo loads the queue's rows into m_itens;
 * registra, resolvido and loteVisto then follow the cycle as it walks the batches, and fimDoCiclo
 * drops what the cycle showed to be gone. Changes go to the table as well as to memory while
 * m_comTabela holds. When the table fails without the connection being lost, the same calls work
 * on memory alone until a later iniciaCiclo tries the table again.
 */
#include "import/FalhasDaFila.h"

#include "base/SafeText.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "log/ActivityLog.h"

#include <QCryptographicHash>
#include <algorithm>

namespace qp::import {

namespace {

// leTabela hands the rows on in this order; iniciaCiclo puts them in a hash, where the order is
// lost, and pendencias sorts again.
const char *const kPendencias_Quor_Query = R"SQL(Select
   `Tipo`, `Lote`, `Caixa`, `Cupom`, `Motivo`, `Item`, `Texto`, `Desde`, `Relatado_Em`
From
   `QuorPelmora_Pendencias`
Where
   `Fila` = :Fila
Order By
   `Desde`, `Item`)SQL";

// A new report of an item: its row made, or brought up to the new motive (its first
// report's time stays).
const char *const kPendencias_Quor_Upsert = R"SQL(Insert Into `QuorPelmora_Pendencias`
   (`Fila`, `Tipo`, `Lote`, `Caixa`, `Cupom`, `Motivo`, `Item`, `Texto`, `Desde`, `Relatado_Em`)
Values
   (:Fila, :Tipo, :Lote, :Caixa, :Cupom, :Motivo, :Item, :Texto, :Desde, :Relatado_Em)
On Duplicate Key Update
   `Motivo` = Values(`Motivo`), `Item` = Values(`Item`), `Texto` = Values(`Texto`), `Relatado_Em` = Values(`Relatado_Em`))SQL";

// The five columns that identify a row, bound in the same shortened form the upsert used;
// otherwise the row would not be found and the item would come back at the next cycle.
const char *const kPendencias_Quor_Delete = R"SQL(Delete From `QuorPelmora_Pendencias`
Where
   `Fila` = :Fila And `Tipo` = :Tipo And `Lote` = :Lote And `Caixa` = :Caixa And `Cupom` = :Cupom)SQL";

// Touches every row of the queue at once, because lembrete names or counts all the items together
// and gives them all the same time.
const char *const kPendencias_Quor_Lembrete = R"SQL(Update
   `QuorPelmora_Pendencias`
Set
   `Relatado_Em` = :Relatado_Em
Where
   `Fila` = :Fila)SQL";

// A key column holds this many bytes at most; a longer value (a batch ID the import refuses
// anyway) is kept as its first bytes and a digest of the whole, so that it stays one item.
QByteArray chave(const QString &texto, qsizetype maximo)
{
    // The limit is measured in UTF-8 bytes, not in characters: an accented letter counts as two.
    const QByteArray bytes = texto.toUtf8();
    if (bytes.size() <= maximo) {
        return bytes;
    }
    const QByteArray resumo = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
    // Room is left for the 40 hexadecimal digits of the digest and the '~': with a limit of 255
    // the first 214 bytes are kept, with 1024 the first 983.
    qsizetype corte = maximo - resumo.size() - 1;
    // bytes[corte] is the first byte left out. While it is a UTF-8 continuation byte (10xxxxxx),
    // the cut would split a character, so it moves back to where that character begins.
    while (corte > 0 && (static_cast<unsigned char>(bytes[corte]) & 0xC0) == 0x80) {
        --corte; // not inside a character
    }
    return bytes.left(corte) + '~' + resumo;
}

// The limits for the queue, batch, register and coupon are applied in bytes by chave. Those for
// the item's description and the motive are applied by left() in grava, which counts QString units
// and adds no digest.
constexpr qsizetype kFilaMax = 255;
constexpr qsizetype kLoteMax = 1024;
constexpr qsizetype kCaixaMax = 255;
constexpr qsizetype kCupomMax = 255;
constexpr qsizetype kItemMax = 255;
constexpr qsizetype kMotivoMax = 64;
// What the reminder names at most; the rest is counted.
constexpr int kLembreteItens = 50;

// The item as its row keys it (a value too long for its column in its shortened form), so
// that the item met in a cycle and the row read back are the same.
ItemPendente normal(const ItemPendente &i)
{
    // Applying it twice changes nothing, since a shortened value already fits its limit. The kind
    // is one character and needs no shortening.
    return {i.tipo, QString::fromUtf8(chave(i.lote, kLoteMax)), QString::fromUtf8(chave(i.caixa, kCaixaMax)),
            QString::fromUtf8(chave(i.cupom, kCupomMax))};
}

QString texto(db::Query &q, const char *coluna)
{
    // A column may arrive as raw bytes; they are read as UTF-8, the encoding chave wrote, so that
    // the key read back equals the one normal makes.
    const QVariant v = q.field(QLatin1String(coluna)).value();
    return v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
}

QChar tipo(db::Query &q)
{
    // An empty kind becomes a null QChar, as front() may not be called on an empty string.
    const QString t = texto(q, "Tipo");
    return t.isEmpty() ? QChar() : t.front();
}

} // namespace

// Covers the same four fields as operator==, so equal items get equal hashes. A field added to the
// identity has to be added in both places.
size_t qHash(const ItemPendente &i, size_t seed) { return qHashMulti(seed, i.tipo, i.lote, i.caixa, i.cupom); }

// The four statements on the table, tied to the connection they were made with; setTabela builds a
// new set for another connection.
struct FalhasDaFila::Consultas {
    explicit Consultas(db::Connection &erp)
        : query(erp, QStringLiteral("Pendencias_Quor_Query"), QString::fromUtf8(kPendencias_Quor_Query)),
          upsert(erp, QStringLiteral("Pendencias_Quor_Upsert"), QString::fromUtf8(kPendencias_Quor_Upsert)),
          remove(erp, QStringLiteral("Pendencias_Quor_Delete"), QString::fromUtf8(kPendencias_Quor_Delete)),
          lembrete(erp, QStringLiteral("Pendencias_Quor_Lembrete"), QString::fromUtf8(kPendencias_Quor_Lembrete))
    {
    }
    db::Query query;
    db::Query upsert;
    db::Query remove;
    db::Query lembrete;
};

FalhasDaFila::FalhasDaFila() = default;
FalhasDaFila::~FalhasDaFila() = default;

// Call it between cycles: iniciaCiclo is what decides from m_sql whether the table is used, and
// grava and apaga then use m_sql without checking it. A null connection leaves only the memory of
// this process.
void FalhasDaFila::setTabela(db::Connection *erp, log::ActivityLog *log)
{
    m_erp = erp;
    m_log = log;
    m_sql = erp ? std::make_unique<Consultas>(*erp) : nullptr;
}

void FalhasDaFila::setRelogio(std::function<QDateTime()> relogio) { m_relogio = std::move(relogio); }

void FalhasDaFila::iniciaCiclo(const QString &fila, bool comTabela)
{
    // The count starts at 1 for the first cycle, so the 0 of a fresh Contagem never equals a
    // running cycle.
    ++m_ciclo;
    m_lotesVistos.clear();
    if (fila != m_fila) {
        // Another queue (the configuration changed): nothing of the other one applies.
        m_itens.clear();
        m_transitorias.clear();
        m_fila = fila;
    }
    m_comTabela = comTabela && m_sql;
    if (m_comTabela) {
        try {
            // Read into a separate hash and moved over m_itens only when complete, so a read that
            // fails halfway leaves the earlier memory as it was.
            QHash<ItemPendente, Registro> lidos;
            db::Query &q = m_sql->query;
            q.close();
            q.setParam(QStringLiteral("Fila"), chave(m_fila, kFilaMax));
            q.open();
            for (q.first(); !q.eof(); q.next()) {
                const ItemPendente item{tipo(q), texto(q, "Lote"), texto(q, "Caixa"), texto(q, "Cupom")};
                lidos.insert(item, {texto(q, "Motivo"), texto(q, "Item"), texto(q, "Texto"),
                                    q.field(QStringLiteral("Desde")).value().toDateTime(),
                                    q.field(QStringLiteral("Relatado_Em")).value().toDateTime(), false});
            }
            q.close();
            m_itens = std::move(lidos);
        } catch (const db::DbError &e) {
            semTabela(e);
        }
    }
    // Needed for the items kept in memory when the table was not read: a mark left from the last
    // cycle would make fimDoCiclo keep an item that was not met in this one.
    for (Registro &r : m_itens) {
        r.visto = false;
    }
}

void FalhasDaFila::semTabela(const std::exception &e)
{
    // The bare throw passes on the exception being handled, so this method may be called only from
    // inside a catch block. A failure that ends the connection's work must reach the caller and
    // not be taken for a missing table.
    if (db::EndsConnectionWork(db::ClassifyFailure(e))) {
        throw;
    }
    // A table the account may read but not write (or no longer there): the memory goes on
    // in this process, said once.
    m_comTabela = false;
    // m_falhaDaTabelaRelatada is not reset at a new cycle, so a table that fails at every cycle is
    // logged a single time.
    if (m_log && !m_falhaDaTabelaRelatada) {
        m_falhaDaTabelaRelatada = true;
        const auto *err = dynamic_cast<const Error *>(&e);
        m_log->Registra_Erro(QStringLiteral("Não foi possível usar a tabela QuorPelmora_Pendencias do Quorvane: ") +
                             (err ? err->message() : QString::fromLocal8Bit(e.what())) +
                             QStringLiteral(". O que aguarda no Pelmora é avisado uma vez por execução do serviço."));
    }
}

// Expects an item already passed through normal; only the queue's name is shortened here.
void FalhasDaFila::grava(const ItemPendente &item, const Registro &r)
{
    if (!m_comTabela) {
        return;
    }
    try {
        db::Query &q = m_sql->upsert;
        q.setParam(QStringLiteral("Fila"), chave(m_fila, kFilaMax));
        q.setParam(QStringLiteral("Tipo"), QString(item.tipo));
        q.setParam(QStringLiteral("Lote"), item.lote);
        q.setParam(QStringLiteral("Caixa"), item.caixa);
        q.setParam(QStringLiteral("Cupom"), item.cupom);
        q.setParam(QStringLiteral("Motivo"), r.motivo.left(kMotivoMax));
        q.setParam(QStringLiteral("Item"), r.descricao.left(kItemMax));
        q.setParam(QStringLiteral("Texto"), r.texto);
        q.setParam(QStringLiteral("Desde"), r.desde);
        q.setParam(QStringLiteral("Relatado_Em"), r.relatadoEm);
        q.execute();
    } catch (const db::DbError &e) {
        semTabela(e);
    }
}

void FalhasDaFila::apaga(const ItemPendente &item)
{
    if (!m_comTabela) {
        return;
    }
    try {
        db::Query &q = m_sql->remove;
        q.setParam(QStringLiteral("Fila"), chave(m_fila, kFilaMax));
        q.setParam(QStringLiteral("Tipo"), QString(item.tipo));
        q.setParam(QStringLiteral("Lote"), item.lote);
        q.setParam(QStringLiteral("Caixa"), item.caixa);
        q.setParam(QStringLiteral("Cupom"), item.cupom);
        q.execute();
    } catch (const db::DbError &e) {
        semTabela(e);
    }
}

bool FalhasDaFila::registra(const Falha &f)
{
    // For a transient failure the motive given in f is not used: transitoria files it under a
    // fixed motive of its own.
    return f.transitoria ? transitoria(f.item, f.descricao, f.texto) : falha(f.item, f.motivo, f.descricao, f.texto);
}

bool FalhasDaFila::falha(const ItemPendente &original, const QString &motivo, const QString &descricao, const QString &texto)
{
    const ItemPendente item = normal(original);
    auto it = m_itens.find(item);
    // The same motive as before is no news, but the item is marked as met, or fimDoCiclo would
    // forget it and the next cycle would report it again.
    if (it != m_itens.end() && it->motivo == motivo) {
        it->visto = true;
        return false;
    }
    const QDateTime agora = m_relogio ? m_relogio() : QDateTime::currentDateTime();
    // Control characters are escaped before the texts are kept, so the table, the reminder and the
    // status all get the escaped form.
    Registro r{motivo, EscapeControls(descricao), EscapeControls(texto), agora, agora, true};
    if (it != m_itens.end()) {
        r.desde = it->desde; // waiting since then, now for another reason
    }
    // Written before the memory is changed: if the connection is lost here the exception leaves
    // m_itens as it was, and the item is reported when it is next met.
    grava(item, r);
    m_itens.insert(item, r);
    return true;
}

bool FalhasDaFila::transitoria(const ItemPendente &original, const QString &descricao, const QString &texto)
{
    const ItemPendente item = normal(original);
    const QString motivo = QStringLiteral("transitoria");
    const auto it = m_itens.find(item);
    // Already reported as transient, perhaps by an earlier run whose row was read back: no new
    // count is needed.
    if (it != m_itens.end() && it->motivo == motivo) {
        it->visto = true;
        return false;
    }
    Contagem &c = m_transitorias[item];
    // An item met twice in one cycle counts once. Met in cycles 5, 6 and 7 it reaches 3 and is
    // reported in cycle 7; met in 5 and 7 only, it is back at 1.
    if (c.ciclo != m_ciclo) {
        // One count per cycle, reset when a cycle went by without one.
        c.vezes = c.ciclo + 1 == m_ciclo ? c.vezes + 1 : 1;
        c.ciclo = m_ciclo;
    }
    if (it != m_itens.end()) {
        it->visto = true; // it waits, for its earlier reason, while this goes away
    }
    if (c.vezes < kRelataTransitoria) {
        return false;
    }
    // An item that was waiting for another reason gets a new report here, with the motive changed
    // and its first time kept by falha.
    return falha(item, motivo, descricao, texto);
}

bool FalhasDaFila::pendente(const ItemPendente &item) const { return m_itens.contains(normal(item)); }

void FalhasDaFila::resolvido(const ItemPendente &original)
{
    const ItemPendente item = normal(original);
    // The transient count goes too, even for an item never reported, so a later deadlock starts
    // again from 1.
    m_transitorias.remove(item);
    // An item that was not waiting has no row to delete, which spares a statement for each sale
    // that goes in normally.
    if (m_itens.remove(item) > 0) {
        apaga(item);
    }
}

// Shortened as in the items' keys, so that fimDoCiclo can compare the two. The kind given to
// normal plays no part, as only the batch is taken from the result.
void FalhasDaFila::loteVisto(const QString &lote) { m_lotesVistos.insert(normal({u'L', lote, {}, {}}).lote); }

void FalhasDaFila::fimDoCiclo(bool completo, const QSet<QString> &naFila)
{
    // A cycle cut short has not seen the whole queue, so a missing batch or an unmet item proves
    // nothing and everything is kept.
    if (!completo) {
        return;
    }
    QSet<QString> lotes;
    for (const QString &lote : naFila) {
        lotes.insert(normal({u'L', lote, {}, {}}).lote);
    }
    for (auto it = m_itens.begin(); it != m_itens.end();) {
        // With L1 gone from the queue, all its items go. With L2 walked to its end, only those not
        // met go. L3, still queued but not walked to its end, keeps all of its items.
        const bool foi = !lotes.contains(it.key().lote) || (m_lotesVistos.contains(it.key().lote) && !it->visto);
        if (foi) {
            // The row is deleted before the entry is erased: if the connection is lost, the item
            // is still in memory.
            apaga(it.key());
            it = m_itens.erase(it);
        } else {
            ++it;
        }
    }
    // A count not raised in this cycle would start again from 1 anyway, so dropping it only keeps
    // the hash from growing.
    m_transitorias.removeIf([this](const QHash<ItemPendente, Contagem>::iterator &c) { return c->ciclo != m_ciclo; });
}

std::optional<QString> FalhasDaFila::lembrete()
{
    if (m_itens.isEmpty()) {
        return std::nullopt;
    }
    const QDateTime agora = m_relogio ? m_relogio() : QDateTime::currentDateTime();
    bool devido = false;
    for (const Registro &r : std::as_const(m_itens)) {
        // Calendar days are compared, not 24 hours: an item reported at 23:50 makes the reminder
        // due at 00:10. A single such item is enough for all to be listed.
        devido = devido || r.relatadoEm.date() < agora.date();
    }
    if (!devido) {
        return std::nullopt;
    }
    // The time is moved forward in memory first, so the reminder is not repeated on the same day
    // even when the table cannot be written.
    for (auto it = m_itens.begin(); it != m_itens.end(); ++it) {
        it->relatadoEm = agora;
    }
    if (m_comTabela) {
        try {
            db::Query &q = m_sql->lembrete;
            q.setParam(QStringLiteral("Fila"), chave(m_fila, kFilaMax));
            q.setParam(QStringLiteral("Relatado_Em"), agora);
            q.execute();
        } catch (const db::DbError &e) {
            semTabela(e);
        }
    }
    const QList<Pendencia> todas = pendencias();
    QStringList itens;
    for (const Pendencia &p : todas) {
        // Tested before the next name is added: with 50 items all are named and nothing is
        // counted, with 53 the list ends in "e mais 3".
        if (itens.size() == kLembreteItens) {
            itens << QStringLiteral("e mais %1").arg(todas.size() - kLembreteItens);
            break;
        }
        itens << p.item + QStringLiteral(" (lote ") + p.lote + QStringLiteral(", desde ") +
                     p.desde.toString(QStringLiteral("dd/MM/yyyy hh:mm")) + u')';
    }
    return QStringLiteral("Ainda aguardando no Pelmora por erro (%1): ").arg(todas.size()) + itens.join(QStringLiteral(", ")) +
           QStringLiteral(". Veja o motivo de cada um com QuorPelmora --status.");
}

QList<Pendencia> FalhasDaFila::pendencias() const
{
    QList<Pendencia> out;
    for (auto it = m_itens.cbegin(); it != m_itens.cend(); ++it) {
        // The batch is escaped only on the way out, since the key must keep its raw form to match
        // the table; the description and text were escaped in falha.
        out.append({EscapeControls(it.key().lote), it->descricao, it->texto, it->desde, it.key().tipo});
    }
    // The hash has no useful order. Ties in time are settled by item and then batch, so equal
    // contents give the same list.
    std::sort(out.begin(), out.end(), [](const Pendencia &a, const Pendencia &b) {
        return a.desde < b.desde || (a.desde == b.desde && (a.item < b.item || (a.item == b.item && a.lote < b.lote)));
    });
    return out;
}

QList<Pendencia> FalhasDaFila::leTabela(db::Connection &erp, const QString &fila)
{
    // Uses a query of its own on the caller's connection, touching no object's memory, and catches
    // nothing.
    db::Query q(erp, QStringLiteral("Pendencias_Quor_Query"), QString::fromUtf8(kPendencias_Quor_Query));
    q.setParam(QStringLiteral("Fila"), chave(fila, kFilaMax));
    q.open();
    QList<Pendencia> out;
    for (q.first(); !q.eof(); q.next()) {
        out.append({EscapeControls(texto(q, "Lote")), texto(q, "Item"), texto(q, "Texto"),
                    q.field(QStringLiteral("Desde")).value().toDateTime(), tipo(q)});
    }
    return out;
}

} // namespace qp::import
