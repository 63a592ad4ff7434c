// The demo data (scripts/demo) on top of the fixtures: it loads, it leads the service to
// the demo's point-of-sale databases, everything its sales refer to exists in the ERP,
// and its day's closing imports.
#include "TestServer.h"
#include "db/Databases.h"
#include "import/ReducaoZImport.h"
#include "log/ActivityLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qp;

namespace {

// Checks the demo scripts against the ERP fixtures without running the sales import, so a gap in
// the master data shows up as a named check and not as a failed sale. The scripts are loaded with
// their placeholders replaced, the connections are opened from the resulting parameter row, and a
// table of queries counts the sale rows that lack a counterpart. Last, the day's closing is
// imported and its stored rows are compared.
QString seed(const QString &name)
{
    QFile file(QStringLiteral(QP_SCRIPTS_DIR "/demo/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << name.toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QString literal(QString text) { return text.replace("\\", "\\\\").replace("'", "''"); }

TEST(DemoSeed, LoadsOnTheFixturesAndEverySaleFindsItsMasterData)
{
    QTemporaryDir dir;
    log::ActivityLog log;
    log.setDirectory(dir.path());
    log.setProcessEvents(false);
    qp::test::ScratchDatabases dbs;
    const db::ConnectionParams server = qp::test::connectionParams(dbs.erp);

    dbs.erpSql().exec(seed("seed_erp.sql")
                          .replace("@POS_HOST@", literal(server.host))
                          .replace("@POS_PORT@", QString::number(server.port))
                          .replace("@POS_USER@", literal(server.user))
                          .replace("@POS_PASSWORD@", literal(server.password))
                          .replace("@POS_IMPORT_DB@", literal(dbs.importa))
                          .replace("@POS_EXPORT_DB@", literal(dbs.exporta)));
    dbs.exportaSql().exec(seed("seed_pos_export.sql"));

    db::Databases databases(log);
    ASSERT_TRUE(databases.Conecta_DB_Quor(server));
    EXPECT_EQ(databases.pos.bancoExportacao, dbs.exporta);

    // Each check counts the sale rows that do not find what the import looks up.
    const QString erp = "`" + dbs.erp + "`.";
    struct Check {
        const char *what;
        QString sql;
    };
    const Check checks[] = {
        {"queue row", "SELECT COUNT(*) FROM VENDADTO v WHERE NOT EXISTS (SELECT 1 FROM VALIDACAODTO q WHERE q.ID = v.ID)"},
        {"lines add up to TOTVENDA", "SELECT COUNT(*) FROM VENDADTO v WHERE v.TOTVENDA <> (SELECT SUM(i.QTDVENDA * i.PCOVENDA)"
                                     " FROM ITEMVENDADTO i WHERE i.ID = v.ID AND i.NUMCUPOM = v.NUMCUPOM)"},
        {"payments cover the sale",
         "SELECT COUNT(*) FROM VENDADTO v WHERE v.TOTVENDA + v.VALACRES - v.VALDESC <> (SELECT"
         " SUM(p.VALRECEB - p.VALTROCO) FROM PAGAMENTODTO p WHERE p.ID = v.ID AND p.NUMCUPOM = v.NUMCUPOM)"},
        {"customer", "SELECT COUNT(*) FROM VENDADTO v WHERE NOT EXISTS (SELECT 1 FROM " + erp +
                         "emp_Enderecos e WHERE e.Cli_Codigo = v.CLIENTE AND e.Cli_Flag AND e.Id_Tipo_Endereco = 1)"},
        {"salesperson", "SELECT COUNT(*) FROM VENDADTO v WHERE TRIM(v.VENDEDOR) <> '' AND NOT EXISTS (SELECT 1 FROM " + erp +
                            "emp_Enderecos e WHERE e.Ven_Codigo = v.VENDEDOR)"},
        {"register", "SELECT COUNT(*) FROM (SELECT NUMSERIE FROM VENDADTO UNION ALL SELECT NUMSERIE FROM REDUCAOZDTO) s"
                     " WHERE NOT EXISTS (SELECT 1 FROM " +
                         erp + "pdv_Caixas c WHERE c.Numero_Serie_Impressora = s.NUMSERIE)"},
        {"payment form", "SELECT COUNT(*) FROM PAGAMENTODTO p WHERE NOT EXISTS (SELECT 1 FROM " + erp +
                             "fat_Formas_Pagamento f WHERE f.Indice_Cupom = LPAD(p.CODESPEC, 2, '0'))"},
        {"card's payment", "SELECT COUNT(*) FROM CARTAODTO c WHERE NOT EXISTS (SELECT 1 FROM PAGAMENTODTO p WHERE p.ID = c.ID "
                           "AND p.GUID = c.GUID)"},
        {"product with tax rows and stock",
         "SELECT COUNT(*) FROM ITEMVENDADTO i WHERE NOT EXISTS (SELECT 1 FROM " + erp + "est_Produtos p JOIN " + erp +
             "fis_Tributacoes t ON t.NCM = p.NCM AND t.Faixa = p.Id_Faixa_Tributacao JOIN " + erp +
             "fis_PIS s ON s.NCM = p.NCM JOIN " + erp + "fis_COFINS c ON c.NCM = p.NCM JOIN " + erp +
             "est_Grupos g ON g.Id_Grupo = p.Id_Grupo JOIN " + erp +
             "est_Movimentacoes m ON m.Id_Produto = p.Id_Produto"
             " WHERE p.Id_Produto = i.PRODUTO AND p.Id_Unidade_Venda = i.UNIDMEDI)"},
        {"fiscal operation",
         "SELECT 2 - COUNT(*) FROM " + erp + "fis_CFOP WHERE CFOP IN ('5.102', '5.405') AND Id_Conta_Padrao > 0"},
    };
    for (const Check &check : checks) {
        EXPECT_EQ(dbs.exportaSql().value(check.sql), "0") << check.what;
    }

    // The day's closing: one reduction per register.
    import::ReducaoZImport rz(databases, log);
    ASSERT_TRUE(rz.abreLote("PDV00-20250314-221500"));
    rz.Importa_Reducao_Z();
    EXPECT_EQ(rz.pendentes(), 0);
    EXPECT_EQ(dbs.erpSql().value("SELECT GROUP_CONCAT(CONCAT_WS('|', Id_Caixa, DATE(Data_Reducao), Contador_Cupons_Fiscais,"
                                 " Totalizador_Venda_Bruta) ORDER BY Id_Caixa SEPARATOR ' / ') FROM pdv_ReducoesZ"),
              "1|2025-03-14|2|167.2100 / 2|2025-03-14|1|229.8000");
}

} // namespace
