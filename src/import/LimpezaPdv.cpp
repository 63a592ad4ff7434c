#include "import/LimpezaPdv.h"

#include "db/SqlHelpers.h"
#include "db/Transaction.h"

#include <QHash>
#include <QStringList>

namespace qp::import {

namespace {

const char *const kValidacao_Pel_Query_Delete = R"SQL(DELETE FROM VALIDACAODTO
WHERE
  VALIDACAODTO_ID = :Old_VALIDACAODTO_ID)SQL";

const char *const kItens_Venda_Pel_Delete = R"SQL(Delete From `ITEMVENDADTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
And
   `NUMCUPOM` In (&Cupons))SQL";

const char *const kPagamentos_Venda_Pel_Delete = R"SQL(Delete From `PAGAMENTODTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
And
   `NUMCUPOM` In (&Cupons))SQL";

// The rows of some sales of one batch (`&Cupons`: their coupon numbers): lines and
// payments by coupon number, cards and cheques by the GUID of their payments.
const char *const kCartoes_Venda_Pel_Delete = R"SQL(Delete From `CARTAODTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
And
   Cast(Convert(`GUID` Using utf8mb4) As Binary) In (
      Select Cast(Convert(p.`GUID` Using utf8mb4) As Binary) From `PAGAMENTODTO` p
      Where p.`ID` = :ID And Cast(Convert(p.`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
      And p.`NUMCUPOM` In (&Cupons)))SQL";

const char *const kCheques_Venda_Pel_Delete = R"SQL(Delete From `CHEQUEDTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
And
   Cast(Convert(`GUID` Using utf8mb4) As Binary) In (
      Select Cast(Convert(p.`GUID` Using utf8mb4) As Binary) From `PAGAMENTODTO` p
      Where p.`ID` = :ID And Cast(Convert(p.`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
      And p.`NUMCUPOM` In (&Cupons)))SQL";

// Sales' headers and batches' queue rows by their keys (`&Chaves`), removed once the
// transaction that holds the sales has committed (the datasets have moved on by then).
const char *const kVenda_Pel_Delete = R"SQL(Delete From `VENDADTO`
Where
   `VENDADTO_ID` In (&Chaves))SQL";

const char *const kValidacao_Pel_Delete = R"SQL(Delete From `VALIDACAODTO`
Where
   `VALIDACAODTO_ID` In (&Chaves))SQL";

// The remaining rows of batches (`&Lotes`: their IDs, `&Exatos`: the same as bytes),
// removed once every sale of them is imported.
const char *const kLote_Pel_Delete[6] = {
    "Delete From `BAIXATITULODTO` Where `ID` In (&Lotes) And Cast(Convert(`ID` Using utf8mb4) As Binary) In (&Exatos)",
    "Delete From `CARTAODTO` Where `ID` In (&Lotes) And Cast(Convert(`ID` Using utf8mb4) As Binary) In (&Exatos)",
    "Delete From `CHEQUEDTO` Where `ID` In (&Lotes) And Cast(Convert(`ID` Using utf8mb4) As Binary) In (&Exatos)",
    "Delete From `ITEMVENDADTO` Where `ID` In (&Lotes) And Cast(Convert(`ID` Using utf8mb4) As Binary) In (&Exatos)",
    "Delete From `PAGAMENTODTO` Where `ID` In (&Lotes) And Cast(Convert(`ID` Using utf8mb4) As Binary) In (&Exatos)",
    "Delete From `TITULODTO` Where `ID` In (&Lotes) And Cast(Convert(`ID` Using utf8mb4) As Binary) In (&Exatos)",
};

} // namespace

LimpezaPdv::LimpezaPdv(db::Connection &pdv)
    : m_pdv(pdv),
      Cartoes_Venda_Pel_Delete(pdv, QStringLiteral("Cartoes_Venda_Pel_Delete"), QString::fromUtf8(kCartoes_Venda_Pel_Delete)),
      Cheques_Venda_Pel_Delete(pdv, QStringLiteral("Cheques_Venda_Pel_Delete"), QString::fromUtf8(kCheques_Venda_Pel_Delete)),
      Itens_Venda_Pel_Delete(pdv, QStringLiteral("Itens_Venda_Pel_Delete"), QString::fromUtf8(kItens_Venda_Pel_Delete)),
      Pagamentos_Venda_Pel_Delete(pdv, QStringLiteral("Pagamentos_Venda_Pel_Delete"),
                                  QString::fromUtf8(kPagamentos_Venda_Pel_Delete)),
      Venda_Pel_Delete(pdv, QStringLiteral("Venda_Pel_Delete"), QString::fromUtf8(kVenda_Pel_Delete)),
      Validacao_Pel_Delete(pdv, QStringLiteral("Validacao_Pel_Delete"), QString::fromUtf8(kValidacao_Pel_Delete)),
      Validacao_Pel_Query_Delete(pdv, QStringLiteral("Validacao_Pel_Query_Delete"),
                                 QString::fromUtf8(kValidacao_Pel_Query_Delete))
{
    for (size_t i = 0; i < Lote_Pel_Delete.size(); ++i) {
        Lote_Pel_Delete[i] =
            std::make_unique<db::Query>(pdv, QStringLiteral("Lote_Pel_Delete"), QString::fromUtf8(kLote_Pel_Delete[i]));
    }
}

void LimpezaPdv::removeVendas(const std::vector<VendaDoGrupo> &vendas)
{
    if (vendas.empty()) {
        return;
    }
    QStringList lotesComVendas;
    QHash<QString, QVariantList> cupons;
    QVariantList chavesVendas, lotes, chavesLotes;
    for (const VendaDoGrupo &v : vendas) {
        // The last sale's lines, payments, cards and cheques go with the rest of the batch.
        if (v.ultima()) {
            lotes.append(v.lote);
            chavesLotes.append(v.chaveLote);
        } else {
            // The test must come before cupons[v.lote], which creates the key. It lists each batch
            // once, in order of first appearance.
            if (!cupons.contains(v.lote)) {
                lotesComVendas.append(v.lote);
            }
            cupons[v.lote].append(v.cupom.toLongLong());
        }
        chavesVendas.append(v.chaveVenda);
    }
    db::InTransaction(m_pdv, [&] {
        for (const QString &id : lotesComVendas) {
            db::ForEachSlice(cupons.value(id), [&](const QVariantList &parte) {
                // Cards and cheques are found through the GUIDs of the payments, so the payments
                // must be deleted after them.
                for (db::Query *q : {&Cartoes_Venda_Pel_Delete, &Cheques_Venda_Pel_Delete, &Itens_Venda_Pel_Delete,
                                     &Pagamentos_Venda_Pel_Delete}) {
                    q->setParam(QStringLiteral("ID"), id);
                    db::BindList(*q, QStringLiteral("Cupons"), parte);
                    q->execute();
                }
            });
        }
        db::ForEachSlice(chavesVendas, [&](const QVariantList &parte) {
            db::BindList(Venda_Pel_Delete, QStringLiteral("Chaves"), parte);
            Venda_Pel_Delete.execute();
        });
        // With coupons 10, 11 and a last 12 in one batch, 10 and 11 were deleted by number above;
        // 12 goes here with the batch.
        db::ForEachSlice(lotes, [&](const QVariantList &parte) { removeRestoDosLotes(parte); });
        db::ForEachSlice(chavesLotes, [&](const QVariantList &parte) {
            db::BindList(Validacao_Pel_Delete, QStringLiteral("Chaves"), parte);
            Validacao_Pel_Delete.execute();
        });
    });
}

void LimpezaPdv::removeLote(const QString &id, const QVariant &chaveLote)
{
    db::InTransaction(m_pdv, [&] {
        removeRestoDosLotes({id});
        Validacao_Pel_Query_Delete.setParam(QStringLiteral("Old_VALIDACAODTO_ID"), chaveLote);
        Validacao_Pel_Query_Delete.execute();
    });
}

// Rows of the batches that belong to no single sale (titles and their settlements, cards and
// cheques without a payment).
void LimpezaPdv::removeRestoDosLotes(const QVariantList &ids)
{
    // Compared as bytes too: the point of sale's collation would take a look-alike batch's
    // rows (`k1` for `K1`) with them.
    QVariantList exatos;
    for (const QVariant &id : ids) {
        exatos.append(id.toString().toUtf8());
    }
    for (const auto &q : Lote_Pel_Delete) {
        db::BindList(*q, QStringLiteral("Lotes"), ids);
        db::BindList(*q, QStringLiteral("Exatos"), exatos);
        q->execute();
    }
}

} // namespace qp::import
