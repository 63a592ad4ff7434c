/*
 * Looks through one batch of the point of sale for sales that cannot be told apart or paid for
 * without doubt: a coupon number on differing sales, a payment GUID used more than once, or a
 * payment with both card and cheque. confere reads the headers, payments and GUIDs into plain
 * values, and ConfereLote judges them without touching a database. Each finding carries the
 * positions of the sales it keeps back, counted in the order of the header rows, so that order
 * must be the same for whoever uses them.
 */
#include "import/ConferenciaDoLote.h"

#include "import/LotesPdv.h"
#include "import/ValoresPdv.h"

#include <QHash>
#include <algorithm>
#include <map>
#include <tuple>

namespace qp::import {

namespace {

// The columns of a header besides its coupon number that the import reads: equal in all of
// them, two headers are the same sale written twice. A cancellation of the coupon in the
// same batch is the same coupon too.
const char *const kColunasDaVenda[] = {"NUMSERIE", "DATAMOVI", "CLIENTE",  "NUMPRE", "VENDEDOR",
                                       "OPERADOR", "TOTVENDA", "VALACRES", "VALDESC"};

// Sorts and drops repeats, so the same coupons give the same text in whatever order they were
// read: 12, 7, 12 becomes "7,12". The list is taken by value because it is rearranged.
QString cuponsDe(std::vector<qint64> numeros)
{
    std::sort(numeros.begin(), numeros.end());
    numeros.erase(std::unique(numeros.begin(), numeros.end()), numeros.end());
    QStringList textos;
    for (qint64 n : numeros) {
        textos << QString::number(n);
    }
    return textos.join(u',');
}

// The comma tells one coupon from several: "7" gives "Cupom 7", "7,12" gives "Cupons 7, 12". The
// replacement works on a copy, as replace changes the string it is called on.
QString itemDe(const QString &cupons)
{
    return (cupons.contains(u',') ? QStringLiteral("Cupons ") : QStringLiteral("Cupom ")) +
           QString(cupons).replace(u',', QStringLiteral(", "));
}

// A NULL GUID is told apart from a value, so that payments without one are not taken for payments
// sharing one.
std::optional<QString> guidDe(db::Query &q)
{
    const QVariant v = q.field(QStringLiteral("GUID")).value();
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    return q.field(QStringLiteral("GUID")).asString();
}

} // namespace

std::vector<Ambiguidade> ConfereLote(const QString &lote, const std::vector<CabecalhoDoLote> &vendas,
                                     const std::vector<PagamentoDoLote> &pagamentos, const QSet<QString> &guidsCartoes,
                                     const QSet<QString> &guidsCheques)
{
    // The coupon findings come first, by number, then those of the payments, by GUID. Both maps
    // are ordered, so the same batch gives the same list each time.
    std::vector<Ambiguidade> out;
    const QString prefixo = QStringLiteral("Processa_Vendas(): Erro no lote ") + lote + QStringLiteral(" - ");
    // The sales of each coupon number, in order.
    std::map<qint64, std::vector<int>> porNumero;
    // A header whose coupon number could not be read has nothing to be grouped by and is left out,
    // yet it still takes up its position.
    for (size_t i = 0; i < vendas.size(); ++i) {
        if (vendas[i].numero) {
            porNumero[*vendas[i].numero].push_back(static_cast<int>(i));
        }
    }
    for (const auto &[numero, indices] : porNumero) {
        // Comparing each sale with the first is enough to know whether all are equal. A number
        // that appears once passes, and so do exact copies, which are one sale written twice.
        bool iguais = true;
        for (int i : indices) {
            iguais = iguais && vendas[static_cast<size_t>(i)].valores == vendas[static_cast<size_t>(indices.front())].valores;
        }
        if (iguais) {
            continue;
        }
        QStringList series;
        for (int i : indices) {
            series << vendas[static_cast<size_t>(i)].serie;
        }
        // Sales from one register would repeat its serial number; the message names each once.
        series.removeDuplicates();
        const QString cupons = QString::number(numero);
        out.push_back({QStringLiteral("cupom"), cupons, itemDe(cupons),
                       prefixo + QStringLiteral("o cupom %1 aparece em %2 vendas diferentes (ECF %3); nenhuma delas é importada "
                                                "até que o Pelmora corrija o lote.")
                                     .arg(numero)
                                     .arg(indices.size())
                                     .arg(series.join(QStringLiteral(", "))),
                       indices});
    }

    // The payments of each GUID, by the coupon they belong to.
    std::map<QString, std::vector<qint64>> porGuid;
    // A payment counts only with both its coupon number and its GUID. The number goes in once for
    // each payment, repeats included, because the size of the list is the count of payments.
    for (const PagamentoDoLote &p : pagamentos) {
        if (p.numero && p.guid) {
            porGuid[*p.guid].push_back(*p.numero);
        }
    }
    // Turns coupon numbers into positions of sales. Two payments of coupon 7, with headers at 0
    // and 3, would give 0, 3, 0, 3; sorting and dropping repeats leaves 0, 3. A number without a
    // header adds nothing.
    const auto vendasDe = [&porNumero](const std::vector<qint64> &numeros) {
        std::vector<int> indices;
        for (qint64 n : numeros) {
            const auto it = porNumero.find(n);
            if (it != porNumero.end()) {
                indices.insert(indices.end(), it->second.begin(), it->second.end());
            }
        }
        std::sort(indices.begin(), indices.end());
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
        return indices;
    };
    for (const auto &[guid, numeros] : porGuid) {
        const QString cupons = cuponsDe(numeros);
        // The key joins the coupons and the GUID, as one coupon may have findings for several
        // payments.
        const QString chave = cupons + QStringLiteral("/GUID ") + guid;
        // Two payments of the same coupon are caught here too, since payments are counted and not
        // coupons.
        if (numeros.size() > 1) {
            out.push_back({QStringLiteral("guid"), chave, itemDe(cupons),
                           prefixo + QStringLiteral("o GUID de pagamento %1 aparece em %2 pagamentos (cupom %3); as vendas "
                                                    "ficam no Pelmora até que ele corrija o lote.")
                                         .arg(guid)
                                         .arg(numeros.size())
                                         .arg(QString(cupons).replace(u',', QStringLiteral(", "))),
                           vendasDe(numeros)});
        } else if (guidsCartoes.contains(guid) && guidsCheques.contains(guid)) {
            // Reached only when a single payment has the GUID, so a card and a cheque under it
            // both belong to that payment. A GUID on several payments has been reported above and
            // is not reported twice.
            out.push_back({QStringLiteral("cartao-cheque"), chave, itemDe(cupons),
                           prefixo + QStringLiteral("o pagamento de GUID %1 do cupom %2 tem cartão e cheque; a venda fica no "
                                                    "Pelmora até que ele corrija o lote.")
                                         .arg(guid, cupons),
                           vendasDe(numeros)});
        }
    }
    // Payments of coupon numbers that no header of the batch has keep nothing back.
    out.erase(std::remove_if(out.begin(), out.end(), [](const Ambiguidade &a) { return a.vendas.empty(); }), out.end());
    return out;
}

// The queries are made without a text; abre has LotesPdv supply it when the batch is read.
ConferenciaDoLote::ConferenciaDoLote(db::Connection &pdv)
    : Pagamentos_Lote_Pel_Query(pdv, QStringLiteral("Pagamentos_Lote_Pel_Query")),
      Cartoes_Lote_Pel_Query(pdv, QStringLiteral("Cartoes_Lote_Pel_Query")),
      Cheques_Lote_Pel_Query(pdv, QStringLiteral("Cheques_Lote_Pel_Query"))
{
}

// `tabela` is a value of LotesPdv::Tabela carried as an int. With a LotesPdv at hand the rows are
// asked of that object; with a null pointer they are read through its static leLote.
db::Query &ConferenciaDoLote::abre(db::Query &q, int tabela, const QString &lote, LotesPdv *lotes)
{
    q.close();
    if (lotes) {
        lotes->abre(static_cast<LotesPdv::Tabela>(tabela), q, lote);
    } else {
        LotesPdv::leLote(static_cast<LotesPdv::Tabela>(tabela), q, lote);
    }
    return q;
}

// `vendas` must already be open on the batch's headers; its rows are walked here and its position
// is put back for the caller. `lotes` may be null.
std::vector<Ambiguidade> ConferenciaDoLote::confere(const QString &lote, db::Query &vendas, LotesPdv *lotes)
{
    std::vector<CabecalhoDoLote> cabecalhos;
    cabecalhos.reserve(static_cast<size_t>(vendas.recordCount()));
    // Kept because the walk below moves the caller's own cursor.
    const int atual = vendas.recNo();
    for (vendas.first(); !vendas.eof(); vendas.next()) {
        CabecalhoDoLote c;
        c.cupom = vendas.field(QStringLiteral("NUMCUPOM")).asString();
        c.numero = InteiroPdv(vendas.field(QStringLiteral("NUMCUPOM")).value());
        c.serie = vendas.field(QStringLiteral("NUMSERIE")).asString();
        for (const char *coluna : kColunasDaVenda) {
            // Each column adds two entries, its text and a mark for NULL, so that NULL and an
            // empty text do not compare as equal. A column the table lacks is marked like a NULL,
            // which keeps the entries of all headers aligned.
            const int i = vendas.fieldIndex(QLatin1String(coluna));
            c.valores << (i < 0 ? QString() : vendas.field(i).asString())
                      << (i < 0 || vendas.field(i).isNull() ? QStringLiteral("n") : QString());
        }
        // Each row is added, even one without a readable coupon number, so that position i in the
        // list stays row i of the query.
        cabecalhos.push_back(std::move(c));
    }
    vendas.moveTo(atual);

    std::vector<PagamentoDoLote> pagamentos;
    db::Query &p = abre(Pagamentos_Lote_Pel_Query, LotesPdv::Pagamentos, lote, lotes);
    for (p.first(); !p.eof(); p.next()) {
        pagamentos.push_back({InteiroPdv(p.field(QStringLiteral("NUMCUPOM")).value()), guidDe(p)});
    }
    p.close();
    QSet<QString> guidsCartoes, guidsCheques;
    // Cards and cheques are read alike, each into its own set. How often a GUID occurs in either
    // does not matter, only whether it is in both.
    for (auto [q, tabela, guids] : {std::tuple{&Cartoes_Lote_Pel_Query, static_cast<int>(LotesPdv::Cartoes), &guidsCartoes},
                                    std::tuple{&Cheques_Lote_Pel_Query, static_cast<int>(LotesPdv::Cheques), &guidsCheques}}) {
        db::Query &d = abre(*q, tabela, lote, lotes);
        for (d.first(); !d.eof(); d.next()) {
            if (const auto g = guidDe(d)) {
                guids->insert(*g);
            }
        }
        d.close();
    }
    return ConfereLote(lote, cabecalhos, pagamentos, guidsCartoes, guidsCheques);
}

} // namespace qp::import
