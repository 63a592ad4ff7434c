// The demo data (scripts/demo) goes through the sales import without an error: every
// demo sale becomes an invoice and the export database is left empty.
#include "SalesImportFixture.h"

#include <QFile>

namespace {

// Loads the demo scripts into scratch databases, runs the sales import once over them and compares
// the result with counts taken beforehand. seed() reads a script and literal() prepares the
// connection values that replace its placeholders, so that the ERP's parameter row leads to the
// scratch databases.
QString seed(const QString &name)
{
    QFile file(QStringLiteral(QP_SCRIPTS_DIR "/demo/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << name.toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// MySQL treats the backslash as an escape inside a quoted string, so it is doubled as well as the
// quote: a'b\c becomes a''b\\c.
QString literal(QString text) { return text.replace("\\", "\\\\").replace("'", "''"); }

TEST(DemoImport, EveryDemoSaleBecomesAnInvoice)
{
    QTemporaryDir dir;
    qp::log::ActivityLog log;
    log.setDirectory(dir.path());
    log.setProcessEvents(false);
    qp::test::ScratchDatabases dbs;
    const qp::db::ConnectionParams server = qp::test::connectionParams(dbs.erp);
    dbs.erpSql().exec(seed("seed_erp.sql")
                          .replace("@POS_HOST@", literal(server.host))
                          .replace("@POS_PORT@", QString::number(server.port))
                          .replace("@POS_USER@", literal(server.user))
                          .replace("@POS_PASSWORD@", literal(server.password))
                          .replace("@POS_IMPORT_DB@", literal(dbs.importa))
                          .replace("@POS_EXPORT_DB@", literal(dbs.exporta)));
    dbs.exportaSql().exec(seed("seed_pos_export.sql"));
    const QString vendas = dbs.exportaSql().value("SELECT COUNT(*) FROM VENDADTO");
    const int lotes = dbs.exportaSql().value("SELECT COUNT(*) FROM VALIDACAODTO").toInt();

    qp::db::Databases databases(log);
    ASSERT_TRUE(databases.Conecta_DB_Quor(server));
    qp::import::ImportacaoDeVendas importacao(databases, log, 1);
    const auto report = importacao.Processa_Validacoes();
    EXPECT_EQ(report.concluidos, lotes);
    EXPECT_EQ(report.mantidos, 0);
    const QStringList logged = log.takePending();
    EXPECT_EQ(logged.filter("Erro").size(), 0) << logged.join('\n').toStdString();
    EXPECT_EQ(logged.filter("gerada corretamente.").size(), vendas.toInt()) << logged.join('\n').toStdString();
    EXPECT_EQ(dbs.erpSql().value("SELECT COUNT(*) FROM fis_Notas_Saidas"), vendas);
    EXPECT_EQ(dbs.exportaSql().value("SELECT (SELECT COUNT(*) FROM VALIDACAODTO) + (SELECT COUNT(*) FROM VENDADTO)"
                                     " + (SELECT COUNT(*) FROM ITEMVENDADTO) + (SELECT COUNT(*) FROM PAGAMENTODTO)"
                                     " + (SELECT COUNT(*) FROM CARTAODTO) + (SELECT COUNT(*) FROM REDUCAOZDTO)"),
              "0");
}

} // namespace
