// The README's grants, given as they stand, are all the service needs: with accounts that
// hold those rights and no others, the import (sales, cards and titles, a cancellation, a
// Z-reduction), the export, the exit's password check and "Gravar" all go through.
#include "QueueSeed.h"
#include "StoreSeed.h"
#include "TestServer.h"
#include "app/ExitAuthorisation.h"
#include "db/Databases.h"
#include "export/ExportacaoPelmora.h"
#include "import/ImportacaoDeVendas.h"
#include "log/ActivityLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The first SQL block under "Database accounts and their rights".
QString readmeGrants()
{
    // An unreadable README gives an empty text, which the test's ASSERT_FALSE stops on before any
    // account is created.
    QFile f(QStringLiteral(QP_SCRIPTS_DIR "/../README.md"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype section = text.indexOf("### Database accounts and their rights");
    const qsizetype begin = text.indexOf("```sql\n", section);
    // The search for the closing fence starts past the 7 characters of "```sql\n"; from begin
    // itself it would find the opening fence again.
    const qsizetype end = text.indexOf("```", begin + 7);
    // Each position needs its own check: with begin at -1 the closing search starts at 6 and can
    // still find a fence elsewhere in the text.
    return section < 0 || begin < 0 || end < 0 ? QString() : text.mid(begin + 7, end - begin - 7);
}

TEST(Grants, TheReadmesRightsAreEnoughForEverythingTheServiceDoes)
{
    qp::test::ScratchDatabases dbs;
    qp::test::SeedStore(dbs);
    // Accounts belong to the whole server, not to a scratch database, so the connection's number
    // keeps runs that share a server from using the same names.
    const QString suffix = QString::number(qp::test::RawSql().threadId());
    const QString erpUser = "qp_erp_" + suffix, posUser = "qp_pdv_" + suffix, password = "senha-de-teste";
    QString grants = readmeGrants();
    ASSERT_FALSE(grants.isEmpty());
    // The README's names are swapped for this run's and the host is opened to '%'. A literal that
    // no longer matches the README is left as it stands without an error, and then shows up later,
    // when the test's own account cannot connect.
    grants.replace("'quorpelmora'@'server.example.lan'", "'" + erpUser + "'@'%'")
        .replace("'pelmora'@'server.example.lan'", "'" + posUser + "'@'%'")
        .replace("'change-me'", "'" + password + "'")
        .replace(QRegularExpression("\\bquorvane\\."), "`" + dbs.erp + "`.")
        .replace(QRegularExpression("\\bpelmora_exporta\\."), "`" + dbs.exporta + "`.")
        .replace(QRegularExpression("\\bpelmora_importa\\."), "`" + dbs.importa + "`.");
    qp::test::RawSql root;
    // Drops the accounts however the test ends, a failed ASSERT included. It is declared after
    // root, which its destructor uses, and before the grants run, so a block that fails halfway is
    // cleared too; hence IF EXISTS.
    struct Remove {
        qp::test::RawSql &root;
        QStringList users;
        ~Remove()
        {
            for (const QString &u : users)
                root.exec("DROP USER IF EXISTS '" + u + "'@'%'");
        }
    } remove{root, {erpUser, posUser}};
    root.exec(grants);
    // The point of sale's account is given to the service only through this row, so it has to be
    // there before Conecta_DB_Quor. The ADMIN row carries the password that the exit check
    // confirms below.
    dbs.erpSql().exec("UPDATE sis_Parametros SET Usuario_Pelmora = '" + posUser + "', Senha_Pelmora = '" + password +
                      "';"
                      "INSERT INTO sis_Usuarios (Usuario, Senha, Administrador) VALUES ('ADMIN', 'Segredo', 1)");

    std::vector<qp::test::QueuedBatch> lotes = qp::test::RegularQueue(6, 2);
    lotes.push_back({"LOTE-C", {}, false, {2}}); // coupon 2, paid by card, with its title
    qp::test::SeedQueue(dbs.exportaSql(), lotes);
    dbs.exportaSql().exec("INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI, CONT_INI, CONT_FIM) VALUES ('LOTE-1', 'ECF001',"
                          " '05122016', 100, 130)");

    QTemporaryDir dir;
    qp::log::ActivityLog log;
    log.setDirectory(dir.path());
    log.setProcessEvents(false);
    qp::db::Databases databases(log);
    qp::db::ConnectionParams erp = qp::test::connectionParams(dbs.erp);
    erp.user = erpUser;
    erp.password = password;
    // The streamed text is evaluated only on failure, so when the connection succeeds its log
    // lines stay pending for the check at the end.
    ASSERT_TRUE(databases.Conecta_DB_Quor(erp)) << log.takePending().join('\n').toStdString();

    qp::import::ImportacaoDeVendas importacao(databases, log, 1);
    const auto report = importacao.Processa_Validacoes();
    EXPECT_EQ(report.mantidos, 0);
    qp::test::ExpectImportedExactlyOnce(dbs, lotes);
    EXPECT_EQ(dbs.erpSql().value("SELECT COUNT(*) FROM pdv_ReducoesZ"), "1");
    EXPECT_NE(dbs.erpSql().value("SELECT COUNT(*) FROM crb_Titulos WHERE Id_Nota IN (SELECT Id_Nota FROM fis_Notas_Saidas"
                                 " WHERE Situacao = 1)"),
              "0"); // the cancelled coupon's title was there, and was cancelled with it

    qp::exp::ExportacaoPelmora exportacao(erp, databases.pos, log, {});
    const qp::exp::ExportReport exportado = exportacao.Executa(qp::exp::ExportSelection::FromNames({"all"}));
    EXPECT_TRUE(exportado.finalizada);
    // The export could finish with nothing sent, so the counts show that rows really went through
    // under the granted rights.
    EXPECT_GT(exportado.grupos.exportados, 0);
    EXPECT_GT(exportado.clientes.exportados, 0);

    qp::app::ExitAuthorisation saida(databases.Db_Quor);
    saida.open();
    EXPECT_TRUE(saida.Confirma(0, "Segredo"));
    saida.close();

    databases.storePosFields(databases.pos); // "Gravar"

    // Nothing has taken the pending lines before this on the passing path, so they cover
    // everything from the connection to "Gravar", whose outcome is checked only here.
    const QStringList logged = log.takePending();
    // "denied" is the word MySQL uses when it refuses an account a right, so a refusal that was
    // logged and passed over still fails the test.
    EXPECT_EQ(logged.filter(QRegularExpression("\\bErro\\b|denied|\\* ")).size(), 0) << logged.join('\n').toStdString();
}

} // namespace
