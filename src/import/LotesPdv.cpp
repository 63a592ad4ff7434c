#include "import/LotesPdv.h"

#include "db/FieldHelpers.h"
#include "db/SqlHelpers.h"
#include "import/ValoresPdv.h"

#include <algorithm>

namespace qp::import {

namespace {

// The same rows, in the same order, as a batch's own read (kLeituraDoLote), for a list of
// batches. The server's `In` finds them by the table's index and its collation, which may
// take look-alikes (`k1` for `K1`, `B ` for `B`) along: each row then goes to the batch
// whose ID is exactly its own, and a row of a batch not asked for is left out.
const char *const kLeituras[LotesPdv::kTabelas] = {
    "Select t.* From `VENDADTO` t Where t.`ID` In (&Lotes)",
    "Select t.* From `ITEMVENDADTO` t Where t.`ID` In (&Lotes)",
    "Select t.* From `PAGAMENTODTO` t Where t.`ID` In (&Lotes)",
    "Select t.* From `CARTAODTO` t Where t.`ID` In (&Lotes) Order By t.`ID`, t.`GUID`",
    "Select t.* From `CHEQUEDTO` t Where t.`ID` In (&Lotes) Order By t.`ID`, t.`GUID`",
    "Select t.* From `REDUCAOZDTO` t Where t.`ID` In (&Lotes)",
};

// One batch's rows (one coupon's lines and payments), for a batch not read ahead: found by
// the table's index and kept only when their ID is byte for byte the batch's.
const char *const kLeituraDoLote = R"SQL(Select
   *
From
   &Tabela
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
&Cupom
&Ordem)SQL";

const char *const kTabelasPdv[LotesPdv::kTabelas] = {"VENDADTO",  "ITEMVENDADTO", "PAGAMENTODTO",
                                                     "CARTAODTO", "CHEQUEDTO",    "REDUCAOZDTO"};

void preparaLeitura(LotesPdv::Tabela tabela, db::Query &destino, bool porCupom)
{
    destino.setSql(QString::fromUtf8(kLeituraDoLote));
    destino.setMacro(QStringLiteral("Tabela"), u'`' + QLatin1String(kTabelasPdv[tabela]) + u'`');
    destino.setMacro(QStringLiteral("Cupom"), porCupom ? QStringLiteral("And\n   `NUMCUPOM` = :NUMCUPOM") : QString());
    destino.setMacro(QStringLiteral("Ordem"), tabela == LotesPdv::Cartoes || tabela == LotesPdv::Cheques
                                                  ? QStringLiteral("Order By\n   `ID`,\n   `GUID`")
                                                  : QString());
}

// The batch of each sale of the list, to count them.
const char *const kContagem = "Select t.`ID` From `VENDADTO` t Where t.`ID` In (&Lotes)";

QString chaveDoCupom(const QString &id, qint64 cupom) { return id + u'\n' + QString::number(cupom); }

} // namespace

LotesPdv::LotesPdv(db::Connection &pdv, qint64 vendasPorLeitura)
    : m_vendasPorLeitura(vendasPorLeitura),
      m_contagem(pdv, QStringLiteral("LotesPdv"), QString::fromUtf8(kContagem))
{
    for (int t = 0; t < kTabelas; ++t) {
        m_leituras[static_cast<size_t>(t)].query =
            std::make_unique<db::Query>(pdv, QStringLiteral("LotesPdv"), QString::fromUtf8(kLeituras[t]));
    }
}

void LotesPdv::esquece()
{
    for (Leitura &l : m_leituras) {
        l.query->close();
        l.porLote.clear();
        l.porCupom.clear();
    }
    m_lidos.clear();
    m_candidatos.clear();
}

QStringList LotesPdv::lotesParaLer(const QStringList &candidatos)
{
    // A blank ID names no batch of its own (the queue's walk keeps it back); the same batch
    // queued twice is read once.
    QStringList ids;
    for (const QString &id : candidatos) {
        if (!id.trimmed().isEmpty() && !ids.contains(id)) {
            ids.append(id);
        }
    }
    return ids;
}

void LotesPdv::carrega(const QStringList &candidatos)
{
    esquece();
    m_candidatos = candidatos;
    QStringList ids = lotesParaLer(candidatos);
    if (ids.isEmpty()) {
        return;
    }
    QVariantList lista;
    for (const QString &id : ids) {
        lista.append(id);
    }
    QHash<QString, qsizetype> posicoes;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        posicoes.insert(ids.at(i), i);
    }
    // The first batches that hold no more than m_vendasPorLeitura sales between them.
    std::vector<qint64> vendas(static_cast<size_t>(ids.size()), 0);
    m_contagem.close();
    db::BindList(m_contagem, QStringLiteral("Lotes"), lista);
    m_contagem.open();
    for (m_contagem.first(); !m_contagem.eof(); m_contagem.next()) {
        const auto it = posicoes.constFind(m_contagem.field(0).asString());
        if (it != posicoes.cend()) {
            ++vendas[static_cast<size_t>(*it)];
        }
    }
    m_contagem.close();
    qsizetype cabem = 0;
    for (qint64 soma = 0; cabem < ids.size(); ++cabem) {
        soma += vendas[static_cast<size_t>(cabem)];
        if (soma > m_vendasPorLeitura) {
            break;
        }
    }
    // Those that did not fit are read with the batches after them; a first batch larger
    // alone is read on its own.
    for (qsizetype i = std::max<qsizetype>(cabem, 1); i < ids.size(); ++i) {
        m_candidatos.removeAll(ids.at(i));
    }
    if (cabem == 0) {
        return;
    }
    ids = ids.first(cabem);
    lista = lista.first(cabem);
    for (int t = 0; t < kTabelas; ++t) {
        Leitura &l = m_leituras[static_cast<size_t>(t)];
        db::Query &q = *l.query;
        db::BindList(q, QStringLiteral("Lotes"), lista);
        q.open();
        l.colunas = q.fieldCount();
        const int lote = q.fieldIndex(QStringLiteral("ID"));
        const int cupom = (t == Itens || t == Pagamentos) ? q.fieldIndex(QStringLiteral("NUMCUPOM")) : -1;
        for (q.first(); !q.eof(); q.next()) {
            const QString id = q.field(lote).asString();
            const auto it = posicoes.constFind(id);
            if (it == posicoes.cend() || *it >= cabem) {
                continue;
            }
            l.porLote[id].push_back(q.recNo());
            // A line or payment belongs to the coupon whose number it holds exactly; one
            // without a number (or with one that is none) belongs to no sale.
            if (const auto numero = cupom >= 0 ? InteiroPdv(q.field(cupom).value()) : std::nullopt) {
                l.porCupom[chaveDoCupom(id, *numero)].push_back(q.recNo());
            }
        }
    }
    m_lidos = ids;
}

void LotesPdv::leLote(Tabela tabela, db::Query &destino, const QString &id)
{
    preparaLeitura(tabela, destino, false);
    destino.setParam(QStringLiteral("ID"), id);
    destino.open();
}

bool LotesPdv::abre(Tabela tabela, db::Query &destino, const QString &id)
{
    if (!contem(id)) {
        leLote(tabela, destino, id);
        return false;
    }
    const Leitura &l = m_leituras[static_cast<size_t>(tabela)];
    destino.setParam(QStringLiteral("ID"), id);
    destino.openFrom(*l.query, l.porLote.value(id), l.colunas);
    return true;
}

bool LotesPdv::abre(Tabela tabela, db::Query &destino, const QString &id, qint64 cupom)
{
    if (!contem(id)) {
        preparaLeitura(tabela, destino, true);
        destino.setParam(QStringLiteral("ID"), id);
        destino.setParam(QStringLiteral("NUMCUPOM"), cupom);
        destino.open();
        // The server compares a text column's '7003x' to 7003 as a number: a row is the
        // coupon's only when its number is exactly the coupon's, as the read ahead has it.
        destino.keepRows(destino.fieldIndex(QStringLiteral("NUMCUPOM")),
                         [cupom](const QVariant &v) { return InteiroPdv(v) == cupom; });
        return false;
    }
    const Leitura &l = m_leituras[static_cast<size_t>(tabela)];
    destino.setParam(QStringLiteral("ID"), id);
    destino.setParam(QStringLiteral("NUMCUPOM"), cupom);
    destino.openFrom(*l.query, l.porCupom.value(chaveDoCupom(id, cupom)), l.colunas);
    return true;
}

} // namespace qp::import
