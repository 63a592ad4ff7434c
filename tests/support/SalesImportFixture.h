#pragma once

// The sales import against the real server: a store with one customer, one register, three
// payment forms and three products, connected like the service connects; each test adds
// its sales in a few lines of SQL and reads back what the ERP and the export database hold.
#include "StoreSeed.h"
#include "TestServer.h"
#include "db/Databases.h"
#include "import/ImportacaoDeVendas.h"
#include "log/ActivityLog.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Readable values in the failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (const QString &text : list) {
        *os << " \"" << text.toStdString() << '"';
    }
    *os << " }";
}

namespace qp::test {

class SalesImportFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.setDirectory(dir.path());
        log.setProcessEvents(false);
        // The sales of a test share their groups however loaded the machine is.
        importacao.setTempoPorGrupo(600000);
        SeedStore(dbs);
        ASSERT_TRUE(databases.Conecta_DB_Quor(connectionParams(dbs.erp)));
        log.takePending();
    }

    RawSql &erp() { return dbs.erpSql(); }
    RawSql &pos() { return dbs.exportaSql(); }

    // A queue row for the batch.
    void fila(const QString &id) { pos().exec("INSERT INTO VALIDACAODTO (CODLOJA, ID) VALUES (1, " + quoted(id) + ")"); }
    // A sale of customer 1 on register ECF001, 5 December 2016, without pre-sale order;
    // `set` changes or adds columns ("TOTVENDA = 30, VALDESC = 10").
    void venda(const QString &id, int cupom, const QString &set = {})
    {
        pos().exec(QString("INSERT INTO VENDADTO (ID, NUMCUPOM, CANCELADA, CLIENTE, NUMSERIE, NUMPRE, DATAMOVI, VENDEDOR,"
                           " OPERADOR, TOTVENDA, VALACRES, VALDESC) VALUES (%1, %2, 'N', 1, 'ECF001', 0, '05122016', '',"
                           " 'caixa1', 10, 0, 0)")
                       .arg(quoted(id))
                       .arg(cupom));
        change("VENDADTO", set);
    }
    // One line of 1 x 10.00 of the product, taxed ("T", 18 %).
    void linha(const QString &id, int cupom, int produto, const QString &set = {})
    {
        pos().exec(QString("INSERT INTO ITEMVENDADTO (ID, NUMCUPOM, PRODUTO, UNIDMEDI, ALIQUOTA, TIPOALIQ, QTDVENDA, QTDEMBAL,"
                           " PCOVENDA, DESCITEM, ACREITEM) VALUES (%1, %2, %3, 'UN', 18, 'T', 1, 1, 10, 0, 0)")
                       .arg(quoted(id))
                       .arg(cupom)
                       .arg(produto));
        change("ITEMVENDADTO", set);
    }
    void pagamento(const QString &id, int cupom, const QString &codespec, double recebido, double troco = 0,
                   const QString &guid = {})
    {
        pos().exec(
            QString("INSERT INTO PAGAMENTODTO (ID, NUMCUPOM, CODESPEC, VALRECEB, VALTROCO, GUID) VALUES (%1, %2, %3, %4, %5, %6)")
                .arg(quoted(id))
                .arg(cupom)
                .arg(quoted(codespec))
                .arg(recebido)
                .arg(troco)
                .arg(guid.isEmpty() ? QString("NULL") : quoted(guid)));
    }

    import::RelatorioDoCiclo ciclo() { return importacao.Processa_Validacoes();
}

// The log lines since the last call, without their time stamps.
QStringList
linhasLog()
{
    QStringList out;
    for (const QString &l : log.takePending()) {
        out << l.mid(QString("dd/mm hh:nn -> ").size());
    }
    return out;
}

QString erpValor(const QString &sql) { return erp().value(sql); }
// The first row of the result, NULL as "NULL".
QStringList erpLinha(const QString &sql)
{
    QStringList out;
    const auto rows = erp().rows(sql);
    if (!rows.empty()) {
        for (const auto &v : rows.front()) {
            out << (v ? *v : QString("NULL"));
        }
    }
    return out;
}
QString posValor(const QString &sql) { return pos().value(sql); }
// Rows of the sale's export tables still in the export database.
int restoNoPelmora(const QString &id)
{
    const QString q = quoted(id);
    return pos()
        .value("SELECT (SELECT COUNT(*) FROM VENDADTO WHERE ID = " + q +
               ") + (SELECT COUNT(*) FROM ITEMVENDADTO WHERE ID = " + q +
               ") + (SELECT COUNT(*) FROM PAGAMENTODTO WHERE ID = " + q + ") + (SELECT COUNT(*) FROM CARTAODTO WHERE ID = " + q +
               ") + (SELECT COUNT(*) FROM CHEQUEDTO WHERE ID = " + q + ") + (SELECT COUNT(*) FROM TITULODTO WHERE ID = " + q +
               ") + (SELECT COUNT(*) FROM BAIXATITULODTO WHERE ID = " + q +
               ") + (SELECT COUNT(*) FROM VALIDACAODTO WHERE ID = " + q + ")")
        .toInt();
}

// A text as an SQL literal for the fixture rows (quotes and backslashes escaped).
static QString quoted(QString text)
{
    text.replace("\\", "\\\\");
    text.replace("'", "\\'");
    return "'" + text + "'";
}

QTemporaryDir dir;
log::ActivityLog log;
ScratchDatabases dbs;
db::Databases databases{log};
import::ImportacaoDeVendas importacao{databases, log, 4321};

private:
void change(const char *table, const QString &set)
{
    if (!set.isEmpty()) {
        pos().exec(QString("UPDATE %1 SET %2 WHERE %1_ID = LAST_INSERT_ID()").arg(table, set));
    }
}
}; // namespace qp::test

} // namespace qp::test
