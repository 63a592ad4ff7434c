#include "import/LimpezaPdv.h"

#include "db/SqlHelpers.h"
#include "db/Transaction.h"
#include "import/ImportSql.h"

#include <QHash>
#include <QStringList>

namespace qp::import {

LimpezaPdv::LimpezaPdv(db::Connection &pdv)
    : m_pdv(pdv),
      Cartoes_Venda_Pel_Delete(pdv, QStringLiteral("Cartoes_Venda_Pel_Delete"), QString::fromUtf8(sql::Cartoes_Venda_Pel_Delete)),
      Cheques_Venda_Pel_Delete(pdv, QStringLiteral("Cheques_Venda_Pel_Delete"), QString::fromUtf8(sql::Cheques_Venda_Pel_Delete)),
      Itens_Venda_Pel_Delete(pdv, QStringLiteral("Itens_Venda_Pel_Delete"), QString::fromUtf8(sql::Itens_Venda_Pel_Delete)),
      Pagamentos_Venda_Pel_Delete(pdv, QStringLiteral("Pagamentos_Venda_Pel_Delete"),
                                  QString::fromUtf8(sql::Pagamentos_Venda_Pel_Delete)),
      Venda_Pel_Delete(pdv, QStringLiteral("Venda_Pel_Delete"), QString::fromUtf8(sql::Venda_Pel_Delete)),
      Validacao_Pel_Delete(pdv, QStringLiteral("Validacao_Pel_Delete"), QString::fromUtf8(sql::Validacao_Pel_Delete)),
      Validacao_Pel_Query_Delete(pdv, QStringLiteral("Validacao_Pel_Query"), QString::fromUtf8(sql::Validacao_Pel_Query_Delete))
{
    for (size_t i = 0; i < Lote_Pel_Delete.size(); ++i) {
        Lote_Pel_Delete[i] =
            std::make_unique<db::Query>(pdv, QStringLiteral("Lote_Pel_Delete"), QString::fromUtf8(sql::Lote_Pel_Delete[i]));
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
