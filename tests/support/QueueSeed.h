#pragma once

// Sales queued in the point-of-sale export database as the registers leave them: batches
// of sales with their lines and payments (cash, or card with its card row), some batches
// with a receivable title or with the cancellation of earlier coupons, one queue row per
// batch. And the check that such a queue went into the ERP whole and once: one invoice per
// coupon, one stock exit per line, one title per invoice whose instalments add up to it,
// a cancelled coupon's stock reversed once, the counters moved once per sale, nothing
// left behind at the point of sale.
#include "TestServer.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace qp::test {

struct QueuedSale {
    int cupom = 0;
    std::vector<int> produtos; // one line of 1 x 10.00 per entry, the product's code
    bool cartao = false;       // paid by card (with its card row), else in cash
};

struct QueuedBatch {
    QString id;
    std::vector<QueuedSale> vendas;
    bool titulo = false;                 // the batch also carries a receivable title
    std::vector<int> cancelamentos = {}; // coupons of earlier batches cancelled in this one
};

// Sales of customer 1 by seller 7 on register ECF001, 5 December 2016, paid in full;
// one statement per table.
inline void SeedQueue(RawSql &pos, const std::vector<QueuedBatch> &lotes)
{
    QStringList v, l, p, c, t, q;
    for (const QueuedBatch &lote : lotes) {
        const QString id = "'" + lote.id + "'";
        for (const QueuedSale &venda : lote.vendas) {
            const int total = static_cast<int>(venda.produtos.size()) * 10;
            v << QString("(%1, %2, 1, 'ECF001', 0, '05122016', '7', 'caixa', %3, 0, 0, 'N')").arg(id).arg(venda.cupom).arg(total);
            for (const int produto : venda.produtos) {
                l << QString("(%1, %2, %3, 'UN', 18, 'T', 1, 1, 10)").arg(id).arg(venda.cupom).arg(produto);
            }
            const QString guid = QString("'G%1'").arg(venda.cupom);
            p << QString("(%1, %2, '%3', %4, 0, %5)")
                     .arg(id)
                     .arg(venda.cupom)
                     .arg(venda.cartao ? "02" : "01")
                     .arg(total)
                     .arg(guid);
            if (venda.cartao) {
                c << QString("(%1, %2, 2)").arg(id, guid);
            }
        }
        for (const int cupom : lote.cancelamentos) {
            v << QString("(%1, %2, 1, 'ECF001', 0, '05122016', '7', 'caixa', 0, 0, 0, 'S')").arg(id).arg(cupom);
        }
        if (lote.titulo) {
            t << QString("(%1)").arg(id);
        }
        q << QString("(1, %1)").arg(id);
    }
    pos.exec("INSERT INTO VENDADTO (ID, NUMCUPOM, CLIENTE, NUMSERIE, NUMPRE, DATAMOVI, VENDEDOR, OPERADOR, TOTVENDA, VALACRES,"
             " VALDESC, CANCELADA) VALUES " +
             v.join(','));
    pos.exec(
        "INSERT INTO ITEMVENDADTO (ID, NUMCUPOM, PRODUTO, UNIDMEDI, ALIQUOTA, TIPOALIQ, QTDVENDA, QTDEMBAL, PCOVENDA) VALUES " +
        l.join(','));
    pos.exec("INSERT INTO PAGAMENTODTO (ID, NUMCUPOM, CODESPEC, VALRECEB, VALTROCO, GUID) VALUES " + p.join(','));
    if (!c.isEmpty()) {
        pos.exec("INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES " + c.join(','));
    }
    if (!t.isEmpty()) {
        pos.exec("INSERT INTO TITULODTO (ID) VALUES " + t.join(','));
    }
    pos.exec("INSERT INTO VALIDACAODTO (CODLOJA, ID) VALUES " + q.join(','));
}

// `vendas` sales of `linhas` lines each, coupons numbered from 1, batched one, two and three
// sales in turn ("LOTE-1", ...); the three products, cash and card take turns, and every
// fourth batch has a title.
inline std::vector<QueuedBatch> RegularQueue(int vendas, int linhas)
{
    std::vector<QueuedBatch> lotes;
    int cupom = 0;
    for (int lote = 1; cupom < vendas; ++lote) {
        QueuedBatch b{QString("LOTE-%1").arg(lote), {}, lote % 4 == 0};
        for (int k = (lote - 1) % 3 + 1; k > 0 && cupom < vendas; --k) {
            ++cupom;
            QueuedSale s{cupom, {}, cupom % 2 == 0};
            for (int i = 0; i < linhas; ++i) {
                s.produtos.push_back(1001 + (cupom + i) % 3);
            }
            b.vendas.push_back(s);
        }
        lotes.push_back(b);
    }
    return lotes;
}

// One sale of `cliente` in a batch of its own ("L" + coupon): one line of 1 x 10.00.
inline void QueueOneSale(RawSql &pos, int cupom, int cliente)
{
    pos.exec(QString("INSERT INTO VENDADTO (ID, NUMCUPOM, CLIENTE, NUMSERIE, DATAMOVI, TOTVENDA, OPERADOR) VALUES"
                     " ('L%1', %1, %2, 'ECF001', '05122016', 10, 'caixa');"
                     "INSERT INTO ITEMVENDADTO (ID, NUMCUPOM, PRODUTO, QTDVENDA, PCOVENDA) VALUES ('L%1', %1, 1001, 1, 10);"
                     "INSERT INTO VALIDACAODTO (CODLOJA, ID) VALUES (1, 'L%1')")
                 .arg(cupom)
                 .arg(cliente));
}

// Rows still in the export tables that an import empties.
inline int RowsLeftInPos(RawSql &pos)
{
    return pos
        .value("SELECT (SELECT COUNT(*) FROM VALIDACAODTO) + (SELECT COUNT(*) FROM VENDADTO)"
               " + (SELECT COUNT(*) FROM ITEMVENDADTO) + (SELECT COUNT(*) FROM PAGAMENTODTO)"
               " + (SELECT COUNT(*) FROM CARTAODTO) + (SELECT COUNT(*) FROM CHEQUEDTO)"
               " + (SELECT COUNT(*) FROM TITULODTO) + (SELECT COUNT(*) FROM BAIXATITULODTO)")
        .toInt();
}

// The whole queue is in the ERP once, on a store whose invoice counter started at 500; the
// ERP read through `erp`.
inline void ExpectImportedExactlyOnce(RawSql &erp, RawSql &pos, const std::vector<QueuedBatch> &lotes);

inline void ExpectImportedExactlyOnce(ScratchDatabases &dbs, const std::vector<QueuedBatch> &lotes)
{
    ExpectImportedExactlyOnce(dbs.erpSql(), dbs.exportaSql(), lotes);
}

inline void ExpectImportedExactlyOnce(RawSql &erp, RawSql &pos, const std::vector<QueuedBatch> &lotes)
{
    int vendas = 0;
    int linhas = 0;
    QStringList esperado; // coupon:lines, in coupon order
    std::vector<std::pair<int, int>> cupons;
    for (const QueuedBatch &lote : lotes) {
        for (const QueuedSale &venda : lote.vendas) {
            ++vendas;
            linhas += static_cast<int>(venda.produtos.size());
            cupons.emplace_back(venda.cupom, static_cast<int>(venda.produtos.size()));
        }
    }
    std::sort(cupons.begin(), cupons.end());
    for (const auto &[cupom, n] : cupons) {
        esperado << QString("%1:%2").arg(cupom).arg(n);
    }

    EXPECT_EQ(erp.value("SELECT COUNT(*) FROM fis_Notas_Saidas").toStdString(), std::to_string(vendas));
    EXPECT_EQ(erp.value("SELECT COUNT(DISTINCT Numero) FROM fis_Notas_Saidas").toStdString(), std::to_string(vendas));
    // Every invoice took an identifier of its own from the counter, which is never behind
    // the table; a sale rolled back (or cut off) may have left a gap.
    EXPECT_EQ(erp.value("SELECT COUNT(DISTINCT Id_Nota) FROM fis_Notas_Saidas WHERE Id_Nota > 500").toStdString(),
              std::to_string(vendas));
    EXPECT_EQ(erp.value("SELECT Id_Nota_Saida >= (SELECT COALESCE(MAX(Id_Nota), 0) FROM fis_Notas_Saidas) FROM sis_IDs"), "1");
    EXPECT_EQ(
        erp.value(
               "SELECT GROUP_CONCAT(CONCAT(n.Numero, ':', (SELECT COUNT(*) FROM fis_Itens_Saidas i WHERE i.Id_Nota = n.Id_Nota))"
               " ORDER BY n.Numero) FROM fis_Notas_Saidas n")
            .toStdString(),
        esperado.join(',').toStdString());
    // One exit per item; a reversal, and the exit marked cancelled, for each item of a
    // cancelled coupon and for no other.
    QStringList cancelados;
    int linhasCanceladas = 0;
    for (const QueuedBatch &lote : lotes) {
        for (const int cupom : lote.cancelamentos) {
            cancelados << QString::number(cupom);
            for (const auto &[c, n] : cupons) {
                linhasCanceladas += c == cupom ? n : 0;
            }
        }
    }
    const QString emCancelados = cancelados.isEmpty() ? QString("(NULL)") : "(" + cancelados.join(',') + ")";
    EXPECT_EQ(erp.value("SELECT COUNT(*) FROM est_Movimentacoes").toStdString(), std::to_string(linhas + linhasCanceladas));
    EXPECT_EQ(erp.value("SELECT COUNT(*) FROM fis_Itens_Saidas i JOIN fis_Notas_Saidas n ON n.Id_Nota = i.Id_Nota WHERE"
                        " (SELECT COUNT(*) FROM est_Movimentacoes m WHERE m.Id_Item = i.Id_Item AND m.Entrada_Saida = -1"
                        " AND m.Status = IF(n.Numero IN " +
                        emCancelados +
                        ", 1, 0)) <> 1"
                        " OR (SELECT COUNT(*) FROM est_Movimentacoes m WHERE m.Id_Item = i.Id_Item AND m.Entrada_Saida = 1"
                        " AND m.Status = 2) <> IF(n.Numero IN " +
                        emCancelados + ", 1, 0)")
                  .toStdString(),
              "0");
    EXPECT_EQ(
        erp.value("SELECT GROUP_CONCAT(Numero ORDER BY Numero) FROM fis_Notas_Saidas WHERE Situacao = 1").toStdString(),
        cancelados.isEmpty() ? std::string("NULL") : [&cancelados] {
            QList<int> numeros;
            for (const QString &c : cancelados) {
                numeros << c.toInt();
            }
            std::sort(numeros.begin(), numeros.end());
            QStringList ordenados;
            for (const int n : numeros) {
                ordenados << QString::number(n);
            }
            return ordenados.join(',').toStdString();
        }());

    // One title per invoice, drawn once, its instalments adding up to it: cash one settled
    // instalment with its payment, a card two open ones; nothing without its parent.
    EXPECT_EQ(erp.value("SELECT COUNT(*) FROM fis_Notas_Saidas n WHERE (SELECT COUNT(*) FROM crb_Titulos t WHERE t.Id_Nota = "
                        "n.Id_Nota) <> 1")
                  .toStdString(),
              "0");
    EXPECT_EQ(erp.value("SELECT Id_Titulo_Receber >= (SELECT COALESCE(MAX(Id_Titulo), 0) FROM crb_Titulos) FROM sis_IDs"), "1");
    EXPECT_EQ(erp.value("SELECT COUNT(*) FROM crb_Titulos t WHERE t.Valor_Titulo <>"
                        " (SELECT SUM(p.Valor_Parcela) FROM crb_Parcelas p WHERE p.Id_Titulo = t.Id_Titulo)")
                  .toStdString(),
              "0");
    int parcelas = 0;
    int pagamentos = 0;
    for (const QueuedBatch &lote : lotes) {
        for (const QueuedSale &venda : lote.vendas) {
            parcelas += venda.cartao ? 2 : 1;
            pagamentos += venda.cartao ? 0 : 1;
        }
    }
    EXPECT_EQ(erp.value("SELECT COUNT(*) FROM crb_Parcelas").toStdString(), std::to_string(parcelas));
    EXPECT_EQ(erp.value("SELECT COUNT(*) FROM crb_Pagamentos").toStdString(), std::to_string(pagamentos));
    EXPECT_EQ(erp.value("SELECT (SELECT COUNT(*) FROM crb_Parcelas p WHERE NOT EXISTS (SELECT 1 FROM crb_Titulos t WHERE "
                        "t.Id_Titulo = p.Id_Titulo))"
                        " + (SELECT COUNT(*) FROM crb_Pagamentos g WHERE NOT EXISTS (SELECT 1 FROM crb_Parcelas p WHERE "
                        "p.Id_Parcela = g.Id_Parcela))")
                  .toStdString(),
              "0");
    // A cancelled coupon's title, instalments and payments are cancelled, the others are not.
    EXPECT_EQ(erp.value("SELECT COUNT(*) FROM crb_Titulos t JOIN fis_Notas_Saidas n ON n.Id_Nota = t.Id_Nota"
                        " WHERE (t.Situacao = 3) <> (n.Numero IN " +
                        emCancelados +
                        ")"
                        " OR EXISTS (SELECT 1 FROM crb_Parcelas p WHERE p.Id_Titulo = t.Id_Titulo AND (p.Situacao = 3) <> "
                        "(t.Situacao = 3))")
                  .toStdString(),
              "0");
    EXPECT_EQ(RowsLeftInPos(pos), 0);
}

} // namespace qp::test
