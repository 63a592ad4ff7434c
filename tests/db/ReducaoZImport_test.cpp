// Z-reductions from the point-of-sale export database into pdv_ReducoesZ, on the real
// server: what is stored, what is overwritten, and what stays behind after a failure.
#include "TestServer.h"
#include "base/Errors.h"
#include "db/Databases.h"
#include "db/DbError.h"
#include "import/ReducaoZImport.h"
#include "log/ActivityLog.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qp;
using qp::import::ReducaoZImport;

namespace {

// Each test fills REDUCAOZDTO through pos(), runs an import pass over one batch, and then checks
// three things: the rows in pdv_ReducoesZ, the rows left in the export table, and the lines
// logged. erp() and pos() are connections apart from the importer's, so they see only what it has
// committed.
class ReducaoZImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.setDirectory(dir.path());
        log.setProcessEvents(false);
        databases.Db_Quor.setParams(qp::test::connectionParams(dbs.erp));
        databases.Db_Quor.open();
        databases.Db_Pel_Exporta.setParams(qp::test::connectionParams(dbs.exporta));
        databases.Db_Pel_Exporta.open();
        // The register that rows with serial FX0001ECF resolve to; its id, maker and model are
        // copied into each stored reduction.
        erp().exec("INSERT INTO pdv_Caixas (Id_Caixa, Numero_Serie_Impressora, Fabricante_Impressora, Modelo_Impressora)"
                   " VALUES (7, 'FX0001ECF', 'Fiscalis', 'FX-2000')");
    }

    qp::test::RawSql &erp() { return dbs.erpSql(); }
    qp::test::RawSql &pos() { return dbs.exportaSql(); }

    // Doubles backslashes and quotes, since these statements take no parameters: O'Brien\"2
    // becomes 'O''Brien\\"2'.
    static QString quoted(QString text) { return "'" + text.replace("\\", "\\\\").replace("'", "''") + "'"; }

    // One REDUCAOZDTO row; further columns by name, with their values as SQL.
    void reducao(const QString &id, const QString &numSerie, const QString &dataMovi, const QString &extraColumns = {},
                 const QString &extraValues = {})
    {
        // Both extra texts must begin with a comma and list columns and values in the same order.
        pos().exec("INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI" + extraColumns + ") VALUES (" + quoted(id) + ", " +
                   quoted(numSerie) + ", " + quoted(dataMovi) + extraValues + ")");
    }

    // Runs one pass over the batch, as the queue does.
    void importa(const QString &id)
    {
        // abreLote must find rows before the pass can run. When this assertion fails it leaves
        // only this helper, and the calling test goes on.
        ASSERT_TRUE(rz.abreLote(id));
        rz.Importa_Reducao_Z();
    }

    QStringList lines()
    {
        QStringList out;
        // Taking the lines also empties the log, so each call returns just what was logged since
        // the last one. The time stamp in front, 15 characters, is cut off.
        for (const QString &l : log.takePending()) {
            out << l.mid(QString("dd/mm hh:nn -> ").size());
        }
        return out;
    }

    QString reducaoZ(const QString &columns, const QString &day)
    {
        // CONCAT_WS leaves NULLs out altogether, which would shift the later values; columns that
        // may be NULL are therefore asked for with IS NULL.
        return erp().value("SELECT CONCAT_WS('|', " + columns + ") FROM pdv_ReducoesZ WHERE Data_Reducao = '" + day + "'");
    }

    // The order of these members matters: databases and rz hold on to the log, and rz to
    // databases, so each is built after what it uses and destroyed before it.
    QTemporaryDir dir;
    log::ActivityLog log;
    qp::test::ScratchDatabases dbs;
    db::Databases databases{log};
    ReducaoZImport rz{databases, log};
};

const QString kCounters = ", CONT_REI, CONT_Z, CONT_INI, CONT_FIM";
const QString kTotals = ", GTOT_FIM, TOT_SUBS, TOT_ISEN, TOT_INCI, TOT_CANC, TOT_DESC, TOT_ACRE";
// Six partial totals followed by two rates; the value lists in the tests follow this order.
const QString kPartials = ", TOT_TR01, TOT_TR05, TOT_TR16, TOT_TR17, TOT_TR18, TOT_TR19, ALQ_TR01, ALQ_TR16";

TEST_F(ReducaoZImportTest, StoresOneRowPerPrinterAndDayAndOverwritesItOnTheNextImport)
{
    // The serial number differs in case from the register's: the register's is stored.
    reducao("L1", "fx0001ecf", "05122016", kCounters + kTotals + kPartials,
            ", 2, 345, 120, 150, 98765.4321, 1.1, 2.2, 3.3, 4.4, 5.5, 6.6, 100.01, NULL, 16.16, 17, 10.00, 0.0001, 18, 7");
    // Only the counters are given, so this day shows what missing totals become: zero.
    reducao("L1", "FX0001ECF", "06122016", kCounters, ", 2, 346, 150, 151");
    importa("L1");

    EXPECT_EQ(lines(), QStringList{"Importando ReduçãoZ"});
    // Rows that were stored are removed from the export table, so an empty table means that the
    // whole batch went through.
    EXPECT_EQ(pos().value("SELECT COUNT(*) FROM REDUCAOZDTO"), "0");
    EXPECT_EQ(rz.pendentes(), 0);
    EXPECT_EQ(erp().value("SELECT COUNT(*) FROM pdv_ReducoesZ"), "2");
    // Both rows of the pass carry the same moment of inclusion.
    EXPECT_EQ(erp().value("SELECT COUNT(DISTINCT Incluido_Em) FROM pdv_ReducoesZ WHERE Incluido_Em IS NOT NULL"), "1");
    // CONT_REI 2 becomes CRO, CONT_Z 345 the reduction counter and CONT_FIM 150 the operation
    // counter; the coupons are CONT_FIM less CONT_INI, 150 - 120 = 30.
    EXPECT_EQ(reducaoZ("Numero_Serie_Impressora, Id_Caixa, Fabricante_Impressora, Modelo_Impressora, Modo_Reducao, Bloqueado,"
                       " CRO, Contador_Reducao_Z, Contador_Ordem_Operacao, Contador_Cupons_Fiscais",
                       "2016-12-05 00:00:00"),
              "FX0001ECF|7|Fiscalis|FX-2000|00|0|2|345|150|30");
    // 1.1+2.2+3.3+4.4+5.5+6.6 + 100.01 + 16.16 + 17 + 10.00 + 0.0001: TOT_TR05 NULL counts 0,
    // TOT_TR17..19 count here and nowhere else.
    EXPECT_EQ(
        reducaoZ("Totalizador_Geral, Totalizador_Venda_Bruta, Totalizador_Parcial_Tributado_01, Totalizador_Parcial_Tributado_05,"
                 " Totalizador_Parcial_Tributado_16, Totalizador_Substituicao_Tributaria_ICMS, Totalizador_Isencao_ICMS,"
                 " Totalizador_Nao_Isencao_ICMS, Totalizador_Cancelamentos_ICMS, Totalizador_Descontos_ICMS,"
                 " Totalizador_Acrescimos_ICMS, Aliquota01, Aliquota16, Incluido_Por, Alterado_Por IS NULL, Alterado_Em IS NULL",
                 "2016-12-05 00:00:00"),
        "98765.4321|166.2701|100.0100|0.0000|16.1600|1.1000|2.2000|3.3000|4.4000|5.5000|6.6000|18.0000|7.0000|QuorServer|1|1");
    EXPECT_EQ(reducaoZ("Contador_Reducao_Z, Contador_Cupons_Fiscais, Totalizador_Venda_Bruta", "2016-12-06 00:00:00"),
              "346|1|0.0000");

    // Another batch brings the 5th again, with every value changed, and the register's
    // printer was re-registered meanwhile. The counters may run backwards.
    erp().exec("UPDATE pdv_ReducoesZ SET Incluido_Por = 'Carga', Incluido_Em = '2016-12-05 23:10:00'"
               " WHERE Data_Reducao = '2016-12-05';"
               "UPDATE pdv_Caixas SET Fabricante_Impressora = 'Fiscalis do Brasil', Modelo_Impressora = 'FX-3000'");
    // Gross sales are now 1.2345 + 9 + 2.5 = 12.7345, and the coupons 190 - 200 = -10, stored as
    // they come. The zeros replace the earlier amounts, so an overwrite also clears values.
    reducao("L2", "FX0001ECF", "05122016", kCounters + kTotals + kPartials,
            ", 3, 347, 200, 190, 1000, 0, 0, 0, 0, 0, 0, 1.2345, 9, 2.5, 0, 0, 0, 12, 25");
    importa("L2");

    EXPECT_EQ(erp().value("SELECT COUNT(*) FROM pdv_ReducoesZ"), "2");
    EXPECT_EQ(
        reducaoZ(
            "Fabricante_Impressora, Modelo_Impressora, CRO, Contador_Reducao_Z, Contador_Ordem_Operacao, Contador_Cupons_Fiscais,"
            " Totalizador_Geral, Totalizador_Venda_Bruta, Totalizador_Parcial_Tributado_01, Totalizador_Parcial_Tributado_05,"
            " Totalizador_Parcial_Tributado_16, Totalizador_Isencao_ICMS, Totalizador_Acrescimos_ICMS, Aliquota01, Aliquota16",
            "2016-12-05 00:00:00"),
        "Fiscalis do Brasil|FX-3000|3|347|190|-10|1000.0000|12.7345|1.2345|9.0000|2.5000|0.0000|0.0000|12.0000|25.0000");
    // Overwriting keeps who included the row and when, and fills only the two change columns. The
    // 6th, which was not in this batch, keeps them NULL.
    EXPECT_EQ(reducaoZ("Incluido_Por, Incluido_Em, Alterado_Por, Alterado_Em IS NOT NULL", "2016-12-05 00:00:00"),
              "Carga|2016-12-05 23:10:00|QuorServer|1");
    EXPECT_EQ(reducaoZ("Alterado_Por IS NULL", "2016-12-06 00:00:00"), "1");
}

TEST_F(ReducaoZImportTest, AnUnknownPrinterIsReportedAndStaysWhileTheNextRowIsImported)
{
    // Text that would change a statement spliced into SQL, in the batch, the unknown
    // serial number and a registered one.
    const QString id = "L'1\\\"; --";
    const QString unknown = "X' OR 1=1; DROP TABLE pdv_Caixas; --\\";
    const QString registered = "O'Brien\\\"2";
    erp().exec("INSERT INTO pdv_Caixas (Id_Caixa, Numero_Serie_Impressora) VALUES (8, " + quoted(registered) + ")");
    // The unknown printer comes first, so the registered one is reached only if the pass goes on
    // after the error.
    reducao(id, unknown, "01022017");
    reducao(id, registered, "01022017", kCounters, ", 1, 10, 0, 5");
    // Belongs to another batch but has a known printer: it would be imported if the batch id did
    // not limit the pass.
    pos().exec("INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI) VALUES ('L2', 'FX0001ECF', '01022017')");
    importa(id);

    EXPECT_EQ(lines(), QStringList({"Importando ReduçãoZ",
                                    "Erro Importando ReduçãoZ do dia: 01022017 - ECF Série X' OR 1=1; DROP TABLE pdv_Caixas; --\\"
                                    " não encontrado no Quorvane (pdv_Caixas)."}));
    // Counts what is left of the open batch: the unknown printer's row, without the one waiting in
    // L2.
    EXPECT_EQ(rz.pendentes(), 1);
    EXPECT_EQ(pos().value("SELECT GROUP_CONCAT(NUMSERIE ORDER BY REDUCAOZDTO_ID SEPARATOR ' / ') FROM REDUCAOZDTO"),
              "X' OR 1=1; DROP TABLE pdv_Caixas; --\\ / FX0001ECF");
    EXPECT_EQ(erp().value("SELECT COUNT(*) FROM pdv_Caixas"), "2");
    EXPECT_EQ(reducaoZ("Numero_Serie_Impressora, Id_Caixa, Contador_Cupons_Fiscais", "2017-02-01 00:00:00"), "O'Brien\\\"2|8|5");

    // A later pass reports the row again, once, and still ends.
    importa(id);
    // The heading and one error. The row that stays behind is not fetched over and over within a
    // pass, which would never end.
    EXPECT_EQ(lines().size(), 2);
    EXPECT_EQ(rz.pendentes(), 1);
    // A batch without rows is refused.
    EXPECT_FALSE(rz.abreLote("L3"));
}

TEST_F(ReducaoZImportTest, ThePosRowGoesOnlyOnceItsErpRowIsCommitted)
{
    // The ERP refuses the first row; the second is stored.
    erp().exec("ALTER TABLE pdv_ReducoesZ ADD CONSTRAINT Recusa_CRO CHECK (CRO <> 99)");
    // CONT_REI goes into CRO, so 99 breaks the constraint just added while the second row passes
    // it.
    reducao("L1", "FX0001ECF", "05122016", kCounters, ", 99, 1, 0, 1");
    reducao("L1", "FX0001ECF", "06122016", kCounters, ", 1, 2, 1, 2");
    importa("L1");

    QStringList l = lines();
    ASSERT_EQ(l.size(), 2);
    // A date that could be read is logged as 05/12/2016; an unknown printer or an invalid day
    // shows the raw text from the export row.
    EXPECT_TRUE(l[1].startsWith("Erro Importando ReduçãoZ do dia: 05/12/2016 - ")) << l[1].toStdString();
    EXPECT_TRUE(l[1].contains("Recusa_CRO")) << l[1].toStdString();
    // The refused row's transaction has been closed, or the next row would have been written
    // inside it.
    EXPECT_FALSE(databases.Db_Quor.inTransaction());
    EXPECT_EQ(pos().value("SELECT GROUP_CONCAT(DATAMOVI) FROM REDUCAOZDTO"), "05122016");
    // Read on another connection: the stored row is committed.
    EXPECT_EQ(erp().value("SELECT GROUP_CONCAT(DATE(Data_Reducao)) FROM pdv_ReducoesZ"), "2016-12-06");

    // The POS database refuses the deletion: the ERP row stays committed, the POS row
    // stays in place, and its next import overwrites the same ERP row.
    erp().exec("ALTER TABLE pdv_ReducoesZ DROP CONSTRAINT Recusa_CRO");
    // Refuses every deletion in the export table, which leaves the gap between the two databases:
    // stored in the ERP, still waiting at the POS.
    pos().exec("CREATE TRIGGER Recusa_Exclusao BEFORE DELETE ON REDUCAOZDTO FOR EACH ROW"
               " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'exclusao recusada'");
    importa("L1");
    l = lines();
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[1], "Erro Importando ReduçãoZ do dia: 05/12/2016 - exclusao recusada");
    EXPECT_EQ(pos().value("SELECT COUNT(*) FROM REDUCAOZDTO"), "1");
    // Alterado_Por is NULL because this pass inserted the row; the earlier attempt had left
    // nothing behind.
    EXPECT_EQ(erp().value("SELECT CONCAT_WS('|', CRO, Incluido_Por, Alterado_Por IS NULL) FROM pdv_ReducoesZ"
                          " WHERE Data_Reducao = '2016-12-05'"),
              "99|QuorServer|1");

    pos().exec("DROP TRIGGER Recusa_Exclusao");
    // A changed value makes the overwrite visible: CRO goes from 99 to 98 while the number of rows
    // stays at 2.
    pos().exec("UPDATE REDUCAOZDTO SET CONT_REI = 98");
    importa("L1");
    EXPECT_EQ(lines(), QStringList{"Importando ReduçãoZ"});
    EXPECT_EQ(pos().value("SELECT COUNT(*) FROM REDUCAOZDTO"), "0");
    EXPECT_EQ(erp().value("SELECT COUNT(*) FROM pdv_ReducoesZ"), "2");
    EXPECT_EQ(reducaoZ("CRO, Alterado_Por", "2016-12-05 00:00:00"), "98|QuorServer");
}

TEST_F(ReducaoZImportTest, ADayThatIsNotADateIsReportedAndStaysWhileTheNextRowGoesIn)
{
    // In turn: a day February does not have, seven digits, dashes in a text of the right length,
    // letters, a leading space that a lenient number parser would skip, and nothing at all.
    for (const char *dataMovi : {"31022016", "0512201", "05-12-16", "ab122016", " 5122016", ""}) {
        SCOPED_TRACE(dataMovi);
        pos().exec("DELETE FROM REDUCAOZDTO");
        reducao("L1", "FX0001ECF", dataMovi, kCounters, ", 1, 1, 0, 1");
        // Discards lines still waiting, so that the last line read below comes from this pass.
        lines();
        ASSERT_TRUE(rz.abreLote("L1"));
        // The result is the number of rows stored, not the number looked at.
        EXPECT_EQ(rz.Importa_Reducao_Z(), 0);
        EXPECT_FALSE(databases.Db_Quor.inTransaction());
        EXPECT_EQ(lines().last(),
                  QString("Erro Importando ReduçãoZ do dia: %1 - ECF Série FX0001ECF - Data inválida: %1").arg(dataMovi));
        EXPECT_EQ(pos().value("SELECT COUNT(*) FROM REDUCAOZDTO"), "1");
        EXPECT_EQ(erp().value("SELECT COUNT(*) FROM pdv_ReducoesZ"), "0");
    }
    // The row left by the last round now has a NULL day. It comes before the valid row and stays
    // pending, while the valid one is stored.
    pos().exec("UPDATE REDUCAOZDTO SET DATAMOVI = NULL");
    reducao("L1", "FX0001ECF", "05122016", kCounters, ", 1, 1, 0, 1");
    ASSERT_TRUE(rz.abreLote("L1"));
    EXPECT_EQ(rz.Importa_Reducao_Z(), 1);
    EXPECT_EQ(rz.pendentes(), 1);
    EXPECT_EQ(erp().value("SELECT COUNT(*) FROM pdv_ReducoesZ"), "1");
}

} // namespace
