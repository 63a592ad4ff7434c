#include "import/LotesPdv.h"

#include "db/FieldHelpers.h"
#include "db/SqlHelpers.h"

#include <algorithm>

namespace qp::import {

namespace {

// The same rows, in the same order, as the batch's own reads (ImportSql), for a list of
// batches, each row with the position in the list of the batch it belongs to as the last
// column: the server matches a row's ID to the list as it matches `ID` = :ID.
const char *const kLeituras[LotesPdv::kTabelas] = {
    "Select t.*, Field(t.`ID`, &Lotes) As `QP_Lote` From `VENDADTO` t Where t.`ID` In (&Lotes)",
    "Select t.*, Field(t.`ID`, &Lotes) As `QP_Lote` From `ITEMVENDADTO` t Where t.`ID` In (&Lotes)",
    "Select t.*, Field(t.`ID`, &Lotes) As `QP_Lote` From `PAGAMENTODTO` t Where t.`ID` In (&Lotes)",
    "Select t.*, Field(t.`ID`, &Lotes) As `QP_Lote` From `CARTAODTO` t Where t.`ID` In (&Lotes) Order By t.`ID`, t.`GUID`",
    "Select t.*, Field(t.`ID`, &Lotes) As `QP_Lote` From `CHEQUEDTO` t Where t.`ID` In (&Lotes) Order By t.`ID`, t.`GUID`",
    "Select t.*, Field(t.`ID`, &Lotes) As `QP_Lote` From `REDUCAOZDTO` t Where t.`ID` In (&Lotes)",
};

// How many sales each batch of the list holds, by its position in the list.
const char *const kContagem =
    "Select Field(t.`ID`, &Lotes) As `QP_Lote`, Count(*) As `Vendas` From `VENDADTO` t Where t.`ID` In (&Lotes)"
    " Group By `QP_Lote`";

// A batch read with others must be told apart from them by the server as by this program:
// plain ASCII without trailing blanks, and no other batch of the read equal to it but for
// case. Any other batch is read on its own, as before.
bool LoteSimples(const QString &id)
{
    if (id.isEmpty() || id.endsWith(u' ')) {
        return false;
    }
    for (QChar c : id) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) {
            return false;
        }
    }
    return true;
}

QString chaveDoCupom(const QString &id, qint64 cupom) { return id + u'\n' + QString::number(cupom); }

} // namespace

LotesPdv::LotesPdv(db::Connection &pdv, qint64 vendasPorLeitura)
    : m_vendasPorLeitura(vendasPorLeitura), m_contagem(pdv, QStringLiteral("LotesPdv"), QString::fromUtf8(kContagem))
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
    // A batch whose name another candidate shares but for case is read on its own.
    QHash<QString, int> vezes;
    for (const QString &id : candidatos) {
        ++vezes[id.toLower()];
    }
    QStringList ids;
    for (const QString &id : candidatos) {
        if (LoteSimples(id) && vezes.value(id.toLower()) == 1) {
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
    // The first batches that hold no more than m_vendasPorLeitura sales between them.
    std::vector<qint64> vendas(static_cast<size_t>(ids.size()), 0);
    m_contagem.close();
    db::BindList(m_contagem, QStringLiteral("Lotes"), lista);
    m_contagem.open();
    for (m_contagem.first(); !m_contagem.eof(); m_contagem.next()) {
        const qint64 posicao = db::GetFieldInt64(m_contagem.field(0));
        if (posicao >= 1 && posicao <= ids.size()) {
            vendas[static_cast<size_t>(posicao - 1)] = db::GetFieldInt64(m_contagem.field(1));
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
        l.colunas = q.fieldCount() - 1;
        const int lote = q.fieldCount() - 1;
        const int cupom = (t == Itens || t == Pagamentos) ? q.fieldIndex(QStringLiteral("NUMCUPOM")) : -1;
        for (q.first(); !q.eof(); q.next()) {
            const qint64 posicao = db::GetFieldInt64(q.field(lote));
            if (posicao < 1 || posicao > ids.size()) {
                continue;
            }
            const QString &id = ids.at(posicao - 1);
            l.porLote[id].push_back(q.recNo());
            if (cupom >= 0 && !q.field(cupom).isNull()) {
                l.porCupom[chaveDoCupom(id, db::GetFieldInt64(q.field(cupom)))].push_back(q.recNo());
            }
        }
    }
    m_lidos = ids;
}

bool LotesPdv::abre(Tabela tabela, db::Query &destino, const QString &id)
{
    if (!contem(id)) {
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
        return false;
    }
    const Leitura &l = m_leituras[static_cast<size_t>(tabela)];
    destino.setParam(QStringLiteral("ID"), id);
    destino.setParam(QStringLiteral("NUMCUPOM"), cupom);
    destino.openFrom(*l.query, l.porCupom.value(chaveDoCupom(id, cupom)), l.colunas);
    return true;
}

} // namespace qp::import
