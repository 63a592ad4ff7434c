// The export run into the point-of-sale import database, on the real server: what each
// step writes and leaves out, the lines it logs, a cancel, a refused row, an error that
// ends the run, and a second run while one is under way.
#include "TestServer.h"
#include "base/LogSink.h"
#include "db/DbError.h"
#include "export/ExportacaoPelmora.h"

#include <gtest/gtest.h>
#include <memory>

using namespace qp;
using namespace qp::exp;

namespace {

// Day, month, year, hour, minute and second of the fixed clock in novaExportacao: 14/12/2026
// 13:05:09 gives 14122026130509. The tests expect it in the ID column of the rows written, so this
// text and hooks.now must change together.
const QString kId = "14122026130509"; // the run started at kAgora

// Ordinary lines and errors go into one list in the order they come, so a test can check where an
// error stands among the other lines, but not through which of the two calls it arrived.
class Linhas : public LogSink {
public:
    void Registra_Log(const QString &text) override { lines << text; }
    void Registra_Erro(const QString &text) override { lines << text; }
    QStringList lines;
};

// Google Test builds a new fixture object for each test, so the tests can reuse the same keys and
// the counters start at zero. Within one test, several runs share the log, the event count and the
// progress list.
class ExportTest : public ::testing::Test {
protected:
    // The run reads the store's tax regime from this row. Regime 1 makes the product tests take
    // the situation from CST_ICMS_Saida, the column icms() fills from its `cst` argument.
    void SetUp() override { erp().exec("INSERT INTO sis_Lojas (Id_Loja, Situacao_Regime_Fiscal) VALUES (1, 1)"); }

    test::RawSql &erp() { return dbs.erpSql(); }
    test::RawSql &pdv() { return dbs.importaSql(); }

    // Builds a run that reads the scratch ERP and writes to the scratch import database, without
    // starting it. `linhas` is passed by reference and written to when Executa runs, so it has to
    // outlive the run; the hooks capture the fixture in the same way.
    std::unique_ptr<ExportacaoPelmora> novaExportacao(Linhas &linhas)
    {
        const test::ServerParams s = test::serverParams();
        db::PosConnectionFields pos;
        pos.servidor = s.host;
        pos.porta = s.port;
        pos.usuario = s.user;
        pos.senha = s.password;
        pos.bancoImportacao = dbs.importa;
        ExportHooks hooks;
        // The count goes up before the callback, so aCadaEvento sees the number of the turn it is
        // in, 1 for the first. The cancel test relies on this. The test of aCadaEvento is needed
        // because calling an empty std::function throws.
        hooks.processEvents = [this] {
            ++eventos;
            if (aCadaEvento)
                aCadaEvento();
        };
        hooks.progress = [this](int minimo, int maximo, int posicao) { progresso.push_back({minimo, maximo, posicao}); };
        // Reads the member afresh at each call, so a callback that sets it in the middle of a run
        // is noticed by that same run.
        hooks.cancelRequested = [this] { return cancelar; };
        // A frozen clock makes the run's id and the day used for promotions predictable. It also
        // means that two runs in one test get the same id, so the closing row of the first must be
        // deleted before the second can write its own.
        hooks.now = [] { return QDateTime(QDate(2026, 12, 14), QTime(13, 5, 9)); };
        return std::make_unique<ExportacaoPelmora>(test::connectionParams(dbs.erp), pos, linhas, hooks);
    }

    // Runs the named steps from start to end with a new run object on the shared log. The two
    // numbers let a test use small values, so that a handful of rows already spans several
    // statements or several event turns.
    ExportReport exporta(const QStringList &passos, int linhasPorInsert = 500,
                         int linhasEntreEventos = ExportacaoPelmora::kLinhasEntreEventos)
    {
        auto run = novaExportacao(log);
        run->setRowsPerStatement(linhasPorInsert);
        run->setRowsBetweenEvents(linhasEntreEventos);
        return run->Executa(ExportSelection::FromNames(passos));
    }

    // A product sellable as it stands; `ajuste` changes columns of it (an SQL SET list).
    void produto(int id, const QString &ncm, const QString &ajuste = {})
    {
        // Price, group, unit and CST origin are filled in because a product lacking one of them is
        // reported and skipped. arg(id) replaces both places of %1, so product 7 is also called
        // 'Produto 7'.
        erp().exec(QString("INSERT INTO est_Produtos (Id_Produto, Descricao, Id_Grupo, Id_Unidade_Venda, NCM, Id_Origem_CST,"
                           " Preco_Loja) VALUES (%1, 'Produto %1', 1, 'UN', '%2', '0', 10)")
                       .arg(id)
                       .arg(ncm));
        // `ajuste` goes into the statement as it is: text values need their own SQL quotes, and it
        // must hold no place marker such as %1, which the following arg(id) would fill.
        if (!ajuste.isEmpty())
            erp().exec(QString("UPDATE est_Produtos SET %1 WHERE Id_Produto = %2").arg(ajuste).arg(id));
    }
    // The ICMS row of inscription type 3 that lets the products of the NCM be read.
    void icms(int id, const QString &ncm, const QString &cst, double aliquota, bool bloqueado = false)
    {
        // The wholesale situation is fixed at '41', whatever `cst` says, so a test can tell which
        // of the two columns a run has read. A null `cst` is stored as SQL NULL, an empty one as
        // an empty text.
        erp().exec(QString("INSERT INTO fis_Tributacoes (Id_Tributacao, NCM, Id_Tipo_Inscricao, Aliquota_ICMS_Cupom,"
                           " CST_ICMS_Saida, CST_ICMS_Atacado_Saida, Bloqueado) VALUES (%1, '%2', 3, %3, %4, '41', %5)")
                       .arg(id)
                       .arg(ncm)
                       .arg(aliquota)
                       .arg(cst.isNull() ? "NULL" : "'" + cst + "'")
                       .arg(bloqueado ? 1 : 0));
    }

    // A company with one address of type 1; `flags`: Cli_Flag, Ven_Flag or both.
    void empresa(int id, const QString &cnpjCpf, const QString &flags, int codigo, bool empresaBloqueada = false,
                 bool enderecoBloqueado = false, int tipo = 1, int endereco = 0)
    {
        // IGNORE lets a test call this again for a company that exists, to give it a further
        // address. The first company row then stays as it was, and the number, name and blocked
        // flag of the later call have no effect.
        erp().exec(QString("INSERT IGNORE INTO emp_Empresas (Id_Empresa, CNPJ_CPF, Razao, Pseudo, Cli_Limite_Credito, Bloqueado)"
                           " VALUES (%1, %2, 'Razao %1', 'Fantasia %1', 1500.5, %3)")
                       .arg(id)
                       .arg(cnpjCpf.isNull() ? "NULL" : "'" + cnpjCpf + "'")
                       .arg(empresaBloqueada ? 1 : 0));
        // `flags` is a list of column names, and the last arg() supplies one "1, " for each:
        // "Cli_Flag, Ven_Flag" has one comma, so two are written. The same `codigo` serves as
        // customer and salesperson code. Without an explicit `endereco` the address key is ten
        // times the company's, so company 3 gets address 30, the key its exported row carries.
        erp().exec(QString("INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, Id_Tipo_Endereco, Logradouro, Numero, Bairro,"
                           " CEP, Localidade, Id_Estado, Telefone_DDD, Telefone, Celular_DDD, Celular, Fax_DDD, Fax, %1,"
                           " Cli_Codigo, Ven_Codigo, Bloqueado) VALUES (%2, %3, %4, 'Rua A', '12', 'Centro', '01310-100',"
                           " 'São Paulo', 'SP', '11', '(11) 3333-4444', '11', '9.8765-4321', '11', '3333/4444', %7 %5, '%5', %6)")
                       .arg(flags)
                       .arg(endereco ? endereco : id * 10)
                       .arg(id)
                       .arg(tipo)
                       .arg(codigo)
                       .arg(enderecoBloqueado ? 1 : 0)
                       .arg(QString("1, ").repeated(flags.count(',') + 1)));
    }

    test::ScratchDatabases dbs;
    Linhas log;
    bool cancelar = false;
    int eventos = 0;
    // Extra work for an event turn, set by a test before the run starts. Left empty, turns are
    // just counted.
    std::function<void()> aCadaEvento;
    // One call of the progress hook. The test that looks at these takes the calls with minimo 1 as
    // steps through the rows and the last call as the reset.
    struct Progresso {
        int minimo, maximo, posicao;
    };
    std::vector<Progresso> progresso;
};

// An empty selection is still a complete run: it logs its opening and closing lines and writes the
// row that marks the export as finished.
TEST_F(ExportTest, NothingTickedWritesOnlyTheClosingRow)
{
    const ExportReport r = exporta({});
    EXPECT_TRUE(r.finalizada);
    EXPECT_FALSE(r.cancelada);
    EXPECT_EQ(r.id, kId);
    EXPECT_EQ(log.lines, QStringList({"Exportando Tabelas para o Pelmora ...", "Finalizando exportação ...",
                                      "Final da Exportação das Tabelas para o Pelmora!"}));
    // The run's id is also the key of the closing row, so a second closing row with the same id is
    // refused as a duplicate.
    EXPECT_EQ(pdv().rows("SELECT VALIDACAODTO_ID, CODLOJA, ID FROM VALIDACAODTO"), (std::vector<test::Row>{{kId, "1", kId}}));
    for (const char *tabela : {"GRUPOPRODUTODTO", "PRODUTODTO", "OUTROSCODIGOSBARRASDTO", "CLIENTEDTO", "VENDEDORDTO"})
        EXPECT_EQ(pdv().value(QString("SELECT COUNT(*) FROM ") + tabela), "0") << tabela;
}

TEST_F(ExportTest, GroupsAndBarcodes)
{
    // The two letters show where the name is cut: the 40 G's are expected in NOMEGRUP and none of
    // the 15 x's.
    const QString longa = QString("G").repeated(40) + QString("x").repeated(15); // 55 characters
    // Blocked group 2 and blocked barcode 6 must stay out. Group 3 has no description, which is no
    // reason to skip it: it is written with an empty name and counts as exported.
    erp().exec("INSERT INTO est_Grupos (Id_Grupo, Descricao, Bloqueado) VALUES (1, '" + longa +
               "', 0), (2, 'Bloqueado', 1),"
               " (3, NULL, 0);"
               "INSERT INTO est_Codigos_Barras (Id_Codigo_Barras, Id_Produto, Codigo_Barras, Bloqueado) VALUES"
               " (5, 1001, '7891000100103', 0), (6, 1001, '7891000100110', 1)");
    const ExportReport r = exporta({"groups", "barcodes"});
    EXPECT_TRUE(r.finalizada);
    // Values are compared as text, so decimals show four places, as in 30.0000. ORDER BY 1 fixes
    // the order of the rows, which the comparison depends on.
    EXPECT_EQ(
        pdv().rows("SELECT GRUPOPRODUTODTO_ID, CODREFER, CODRETAG, CONTREST, DESCMAXI, DIGPRECO, DIGQUANT, DIGVALOR,"
                   " GUID, GUIDREFE, ID, NOMEGRUP, PLANOPAG FROM GRUPOPRODUTODTO ORDER BY 1"),
        (std::vector<test::Row>{{"1", "", "1", "N", "30.0000", "S", "S", "N", "1", "", kId, QString("G").repeated(40), "0.0000"},
                                {"3", "", "3", "N", "30.0000", "S", "S", "N", "3", "", kId, "", "0.0000"}}));
    EXPECT_EQ(
        pdv().rows("SELECT OUTROSCODIGOSBARRASDTO_ID, CODBARRA, CODRETAG, GUIDPROD, ID, SITBARRA FROM OUTROSCODIGOSBARRASDTO"),
        (std::vector<test::Row>{{"5", "7891000100103", "7891000100103", "1001", kId, "0"}}));
    // The whole log is compared, which also fixes that the barcode step, unlike the group step,
    // logs no total.
    EXPECT_EQ(log.lines,
              QStringList({"Exportando Tabelas para o Pelmora ...", "Exportando Grupos de Produtos para o Pelmora ...",
                           "Total de Grupos Exportados: 2 - Erros: 0", "Exportando Códigos de Barras para o Pelmora ...",
                           "Finalizando exportação ...", "Final da Exportação das Tabelas para o Pelmora!"}));
    EXPECT_EQ(eventos, 2); // at each step's first source row, then every few hundred
}

TEST_F(ExportTest, ARefusedRowIsReportedWithItsWholeTextAndItsNeighboursAreWritten)
{
    // Longer than the 40 characters a group name keeps, so the error line shows whether it quotes
    // the source text or the cut one.
    const QString longa = QString("D").repeated(55);
    erp().exec("INSERT INTO est_Grupos (Id_Grupo, Descricao) VALUES (1, 'Um'), (2, '" + longa + "'), (3, 'Tres')");
    // Takes key 2 in advance, so the run's own row 2 is refused. The name 'antes' must survive: an
    // export that replaced existing rows would change it. The three groups fit in one default
    // statement, and the refusal must not take groups 1 and 3 with it.
    pdv().exec("INSERT INTO GRUPOPRODUTODTO (GRUPOPRODUTODTO_ID, ID, NOMEGRUP) VALUES (2, '" + kId + "', 'antes')");
    const ExportReport r = exporta({"groups"});
    EXPECT_EQ(r.grupos.exportados, 2);
    EXPECT_EQ(r.grupos.erros, 1);
    EXPECT_EQ(pdv().rows("SELECT GRUPOPRODUTODTO_ID, NOMEGRUP FROM GRUPOPRODUTODTO ORDER BY 1"),
              (std::vector<test::Row>{{"1", "Um"}, {"2", "antes"}, {"3", "Tres"}}));
    ASSERT_GE(log.lines.size(), 4);
    EXPECT_TRUE(log.lines[2].startsWith("Erro exportando Grupo " + longa + " - Duplicate entry")) << log.lines[2].toStdString();
    EXPECT_EQ(log.lines[3], "Total de Grupos Exportados: 2 - Erros: 1");
    // A refused row is counted but does not stop the run, which still writes its closing row.
    EXPECT_TRUE(r.finalizada);
}

TEST_F(ExportTest, ProductColumns)
{
    icms(1, "1111", "00", 18);
    // The rates are stored for NCM 1111 and tax band 2. Product 7 is given that band and gets
    // them; product 8 has none and gets zeros. The spaces around the barcode are expected to come
    // through untrimmed.
    erp().exec("INSERT INTO fis_IPI VALUES ('1111', 2, 5, '50'); INSERT INTO fis_PIS VALUES ('1111', 2, 1.65, '01');"
               "INSERT INTO fis_COFINS VALUES ('1111', 2, 7.6, '01');"
               "INSERT INTO est_Codigos_Barras (Id_Codigo_Barras, Id_Produto, Codigo_Barras) VALUES (1, 7, ' 789 ')");
    produto(7, "1111",
            "Referencia = 'REF-7', Id_Faixa_Tributacao = 2, Qtde_Por_Embalagem = 12, Estoque_Maximo = 50,"
            " Estoque_Minimo = 5.5, Garantia_Dias = 90");
    produto(8, "1111", "Descricao = '" + QString("P").repeated(80) + "'");
    const ExportReport r = exporta({"products"});
    EXPECT_EQ(r.produtos.exportados, 2);
    // The checks on product 8 below address columns by their position in this list: 3 is ALIQUIPI,
    // 6 CODBARRA, 20 NOMEPROD, 23 PRAZGARA and 31 SITTRIPI. A column added in the middle shifts
    // them.
    const auto rows = pdv().rows(
        "SELECT PRODUTODTO_ID, ALIQREDU, ALIQUOTA, ALIQUIPI, ALIQUPIS, ALCOFINS, CODBARRA, CODGRUPO, CODREFER, CODRETAG,"
        " COMP1MOD, COMP2MOD, DESCMAXI, ESTQMAXI, ESTQMINI, GUID, GUIDGRUP, GUIDPROD, GUIDREF, ID, NOMEPROD, NUMDECQT,"
        " NUMDECVL, PRAZGARA, PRECOVDA, PRODPESO, QTDEMBAL, REFERPRO, SITMODEL, SITPRODU, SITTRIBU, SITTRIPI, SITTRPIS,"
        " STCOFINS, TIPOALIQ, UNIDMEDI, UNIDREFE FROM PRODUTODTO ORDER BY 1");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (test::Row{"7",         "0.0000", "18.0000", "5.0000",  "1.6500",  "7.6000", " 789 ",   "1",     "7", "7",
                                  "",          "",       "30.0000", "50.0000", "5.5000",  "7",      "1",       "7",     "",  kId,
                                  "Produto 7", "3",      "3.0000",  "3.0000",  "10.0000", "N",      "12.0000", "REF-7", "0", "0",
                                  "000",       "50",     "01",      "01",      "T",       "UN",     "UN"}));
    // No barcode: the product's own code; a long description cut; no tax band rows: rates 0.
    EXPECT_EQ(rows[1][6], "8");
    // The description has 80 letters and 60 are kept, a longer limit than the 40 of group names.
    EXPECT_EQ(rows[1][20], QString("P").repeated(60));
    EXPECT_EQ(rows[1][3], "0.0000");
    EXPECT_EQ(rows[1][31], "");
    EXPECT_EQ(rows[1][23], "1.0000"); // no warranty: one month
}

TEST_F(ExportTest, TaxSituationGivesTheRateTypeAndTheReducedRate)
{
    // SITTRIBU is the product's CST origin followed by the situation, so origin 0 with situation
    // 20 gives 020. ALIQREDU repeats the coupon rate for 20 and 70, as in 12 and 12.0000 for 70,
    // and stays zero for the others, even where the rate is 18.
    const struct {
        const char *cst;
        double aliquota;
        const char *tipo, *aliquota_, *reduzida, *sittribu;
    } cases[] = {
        {"00", 18, "T", "18.0000", "0.0000", "000"}, {"10", 18, "F", "18.0000", "0.0000", "010"},
        {"20", 7, "T", "7.0000", "7.0000", "020"},   {"30", 18, "F", "18.0000", "0.0000", "030"},
        {"40", 0, "I", "0.0000", "0.0000", "040"},   {"41", 0, "N", "0.0000", "0.0000", "041"},
        {"50", 0, "N", "0.0000", "0.0000", "050"},   {"51", 0, "N", "0.0000", "0.0000", "051"},
        {"60", 0, "F", "0.0000", "0.0000", "060"},   {"70", 12, "F", "12.0000", "12.0000", "070"},
        {"90", 0, "N", "0.0000", "0.0000", "090"},   {"99", 0, "I", "0.0000", "0.0000", "099"},
    };
    int id = 0;
    // The situation belongs to the NCM and not to the product, so each case gets an NCM of its
    // own, N1, N2 and so on, with one product. The checking loop walks the table in the same order
    // to find the keys again.
    for (const auto &c : cases) {
        ++id;
        icms(id, QString("N%1").arg(id), c.cst, c.aliquota);
        produto(id, QString("N%1").arg(id));
    }
    exporta({"products"});
    id = 0;
    for (const auto &c : cases) {
        ++id;
        EXPECT_EQ(
            pdv().rows(QString("SELECT TIPOALIQ, ALIQUOTA, ALIQREDU, SITTRIBU FROM PRODUTODTO WHERE PRODUTODTO_ID = %1").arg(id)),
            (std::vector<test::Row>{{c.tipo, c.aliquota_, c.reduzida, c.sittribu}}))
            << "CST " << c.cst;
    }
}

TEST_F(ExportTest, TheStoresRegimeChoosesTheSituationColumn)
{
    // This NCM has '00' in one situation column and, through icms(), '41' in the other. Regime 1
    // would give 000T; regime 2 has to give 041N.
    icms(1, "1111", "00", 18);
    produto(1, "1111");
    erp().exec("UPDATE sis_Lojas SET Situacao_Regime_Fiscal = 2");
    exporta({"products"});
    EXPECT_EQ(pdv().value("SELECT CONCAT(SITTRIBU, TIPOALIQ) FROM PRODUTODTO"), "041N");

    // Any other regime has no situation: the product is not exported.
    erp().exec("UPDATE sis_Lojas SET Situacao_Regime_Fiscal = 4");
    // The second run has the same clock and so the same id: its closing row would be refused if
    // the first one were still there.
    pdv().exec("DELETE FROM PRODUTODTO; DELETE FROM VALIDACAODTO");
    // The log is shared by the runs of a test; emptied here, it holds the second run's lines
    // alone.
    log.lines.clear();
    const ExportReport r = exporta({"products"});
    EXPECT_EQ(r.produtos.exportados, 0);
    // A product without a usable situation is an error of its own and gets a log line, but the run
    // goes on.
    EXPECT_EQ(r.produtos.erros, 1);
    EXPECT_TRUE(log.lines.contains("Produto: 1 - CST Inválida."));
}

TEST_F(ExportTest, WarrantyInMonths)
{
    icms(1, "1111", "00", 18);
    // The expected months are whole blocks of 30 days with a minimum of one: 59 days give 1, 60
    // give 2 and 365 give 12, with the 5 days left over dropped. 29 days would give 0 and are
    // raised to 1, as are 0 and NULL.
    const struct {
        const char *dias;
        const char *meses;
    } cases[] = {{"NULL", "1.0000"}, {"0", "1.0000"},  {"29", "1.0000"}, {"45", "1.0000"},
                 {"59", "1.0000"},   {"60", "2.0000"}, {"90", "3.0000"}, {"365", "12.0000"}};
    int id = 0;
    for (const auto &c : cases)
        produto(++id, "1111", QString("Garantia_Dias = ") + c.dias);
    exporta({"products"});
    id = 0;
    for (const auto &c : cases)
        EXPECT_EQ(pdv().value(QString("SELECT PRAZGARA FROM PRODUTODTO WHERE PRODUTODTO_ID = %1").arg(++id)), c.meses) << c.dias;
}

TEST_F(ExportTest, ThePromotionPriceHoldsOnTodaysDateOnly)
{
    icms(1, "1111", "00", 18);
    // Today is 14 December 2026 (the run's clock).
    const struct {
        // The dates are ready SQL literals with their own quotes, so that NULL can be put in the
        // same place unquoted. The run's clock stands at 13:05:09, so the first case also shows
        // that the time of day is ignored: compared with midnight of the 14th, the promotion would
        // already be over.
        int promocao;
        const char *inicio, *fim, *preco;
    } cases[] = {
        {1, "'2026-12-01'", "'2026-12-14'", "8.0000"},  // last day included
        {1, "'2026-12-14'", "'2026-12-20'", "8.0000"},  // first day included
        {1, "'2026-12-01'", "'2026-12-13'", "10.0000"}, // ended yesterday
        {1, "'2026-12-15'", "'2026-12-20'", "10.0000"}, // starts tomorrow
        {0, "'2026-12-01'", "'2026-12-20'", "10.0000"}, // no promotion
        {1, "NULL", "'2026-12-20'", "8.0000"},          // no start: every day up to the end
        {1, "'2026-12-01'", "NULL", "10.0000"},         // no end: no day
    };
    int id = 0;
    for (const auto &c : cases)
        produto(++id, "1111",
                QString("Preco_Promocao = 8, Promocao = %1, Data_Prom_Inicio = %2, Data_Prom_Fim = %3")
                    .arg(c.promocao)
                    .arg(c.inicio, c.fim));
    exporta({"products"});
    id = 0;
    for (const auto &c : cases) {
        ++id;
        EXPECT_EQ(pdv().value(QString("SELECT PRECOVDA FROM PRODUTODTO WHERE PRODUTODTO_ID = %1").arg(id)), c.preco)
            << c.inicio << " " << c.fim;
    }
}

// Of the eight products, 1, 5 and 8 are exported, 2, 3 and 4 are errors, and 6 and 7 are in
// neither count because the source query does not return them.
TEST_F(ExportTest, ProductsThatLackWhatTheRegisterNeedsAreReportedAndSkipped)
{
    icms(1, "1111", "00", 18);
    icms(2, "2222", "00", 0);
    icms(3, "3333", "60", 0);
    icms(4, "4444", "00", 18, true); // blocked ICMS row: its products are not read at all
    produto(1, "1111");
    produto(2, "1111", "Preco_Loja = 0, Id_Grupo = NULL"); // two lines, one error
    // Three things lacking at once: an origin that is just a space counts as missing, like the
    // empty unit and the zero quantity. All three are reported, so the checks do not stop at the
    // first.
    produto(3, "1111", "Id_Origem_CST = ' ', Qtde_Por_Embalagem = 0, Id_Unidade_Venda = ''");
    produto(4, "2222"); // taxed without a coupon rate
    produto(5, "3333"); // substitution without a rate: fine
    produto(6, "4444");
    produto(7, "9999");                                             // no ICMS row for the NCM
    produto(8, "1111", "Preco_Loja = -1, Qtde_Por_Embalagem = -2"); // negatives pass
    const ExportReport r = exporta({"products"});
    EXPECT_EQ(pdv().value("SELECT GROUP_CONCAT(PRODUTODTO_ID ORDER BY 1) FROM PRODUTODTO"), "1,5,8");
    EXPECT_EQ(r.produtos.exportados, 3);
    // Errors count products, not messages: products 2, 3 and 4 give two, three and one line, six
    // in all, but three errors.
    EXPECT_EQ(r.produtos.erros, 3);
    EXPECT_EQ(log.lines.mid(1, log.lines.size() - 3),
              QStringList({"Exportando Produtos para o Pelmora ...", "Produto: 2 - Sem preço de venda.",
                           "Produto: 2 - Sem grupo.", "Produto: 3 - Origem CST Inválida.",
                           "Produto: 3 - Sem quantidade por embalagem.", "Produto: 3 - Sem embalagem de venda.",
                           "Produto: 4 - CST: 00 - Sem Alíquota ICMS Cupom.", "Total de Produtos Exportados: 3 - Erros: 3"}));
}

TEST_F(ExportTest, EverySourceRowIsReadOnceAcrossStatements)
{
    // NCM 2222 has two ICMS rows of type 3: its product comes twice, and its second row is
    // refused by the target's key like any other refused row.
    icms(1, "1111", "00", 18);
    icms(2, "2222", "00", 18);
    // The second row for NCM 2222 makes product 4 come twice, so seven products give eight source
    // rows.
    icms(3, "2222", "00", 18);
    for (int id = 1; id <= 7; ++id)
        produto(id, id == 4 ? "2222" : "1111");
    // With three rows to a statement, eight rows cannot fit in one. A row lost or repeated where
    // one statement ends and the next begins would change the list of keys or the number of
    // errors.
    const ExportReport r = exporta({"products"}, 3);
    EXPECT_EQ(pdv().value("SELECT GROUP_CONCAT(PRODUTODTO_ID ORDER BY 1) FROM PRODUTODTO"), "1,2,3,4,5,6,7");
    EXPECT_EQ(r.produtos.exportados, 7);
    EXPECT_EQ(r.produtos.erros, 1);
    ASSERT_FALSE(progresso.empty());
    int maximo = 0, ultima = 0;
    // Keeps the last call of the row-by-row progress. Both maximum and position must end at 8, so
    // progress counts source rows, including the one refused, and not the seven products written.
    for (const Progresso &p : progresso) {
        if (p.minimo == 1) {
            maximo = p.maximo;
            ultima = p.posicao;
        }
    }
    EXPECT_EQ(maximo, 8);
    EXPECT_EQ(ultima, 8);
    EXPECT_EQ(progresso.back().posicao, 0); // reset at the end
}

TEST_F(ExportTest, CustomersAndSalespersons)
{
    empresa(1, "123.456.789-09", "Cli_Flag", 101);
    empresa(2, "22.333.444/0001-00", "Cli_Flag", 102); // wrong check digits
    empresa(3, "", "Ven_Flag", 7);
    empresa(4, "11.222.333/0001-81", "Cli_Flag", 104, true);     // blocked company
    empresa(5, "", "Cli_Flag", 105, false, true);                // blocked address
    empresa(6, "", "Cli_Flag", 106, false, false, 3);            // delivery address
    // Both flags on one address make the company a row in each of the two tables.
    empresa(7, "12.ABC.345/01DE-35", "Cli_Flag, Ven_Flag", 107); // customer and salesperson
    // Needs a key of its own because the default, 70, is taken. The company keeps its first
    // number, and since this address has the customer flag alone, it gives no second salesperson
    // row.
    empresa(7, "", "Cli_Flag", 108, false, false, 1, 71);        // a second customer address
    erp().exec("INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, Cli_Flag, Cli_Codigo) VALUES (90, 99, 1, 109)"); // no company

    const ExportReport r = exporta({"customers", "salespersons"});
    EXPECT_TRUE(r.finalizada);
    // Companies 1, 2 and 7. The wrong check digits of company 2 neither exclude it nor count as an
    // error.
    EXPECT_EQ(r.clientes.exportados, 3);
    EXPECT_EQ(r.vendedores.exportados, 2);
    const auto clientes = pdv().rows(
        "SELECT CLIENTEDTO_ID, BAIRRO, CELULAR, CEP, CIDADE, CLFATURA, CLIENTE, CNPJCPF, CODRETAG, COMPLEM, DDD_CEL, DDD_FAX,"
        " DDD_TEL, DIAVENCI, ENDERECO, FANTASIA, GUID, ID, LIMCREDI, NUMERO, NUM_FAX, OBSERVA, PRORURAL, SITUACAO, TELEFONE,"
        " TPLOGRAD, UF FROM CLIENTEDTO ORDER BY 1");
    ASSERT_EQ(clientes.size(), 3u);
    // Punctuation is removed from the postal code, the mobile and the fax, so 9.8765-4321 becomes
    // 987654321. TELEFONE loses its hyphen but keeps the parentheses and the space. The key is
    // that of the address, 10, not of the company.
    EXPECT_EQ(clientes[0],
              (test::Row{
                  "10",          "Centro", "987654321", "01310100", "São Paulo", "",      "Razao 1",       "12345678909", "101",
                  "12345678909", "11",     "11",        "11",       "5",         "Rua A", "Fantasia 1",    "10",          kId,
                  "1500.5000",   "12",     "33334444",  "",         "0",         "A",     "(11) 33334444", "Rua",         "SP"}));
    EXPECT_EQ(clientes[1][0], "20");
    EXPECT_EQ(clientes[1][7], "");                                 // not valid: not passed on
    EXPECT_EQ(clientes[1][9], "22333444000100");                   // but kept cleaned
    // Which of the company's two customer addresses is used is left open, so the test accepts
    // either key.
    EXPECT_TRUE(clientes[2][0] == "70" || clientes[2][0] == "71"); // one row per company
    const auto vendedores = pdv().rows(
        "SELECT VENDEDORDTO_ID, BAIRRO, CELULAR, CEP, CIDADE, CNPJCPF, CODRETAG, COMPLEM, DDD_CEL, DDD_FAX, DDD_TEL, ENDERECO,"
        " FANTASIA, ID, NUMERO, NUM_FAX, OBSERVA, SITUACAO, TELEFONE, TIPOVEND, TPLOGRAD, UF, VENDEDOR FROM VENDEDORDTO ORDER BY "
        "1");
    ASSERT_EQ(vendedores.size(), 2u);
    EXPECT_EQ(vendedores[0], (test::Row{"30", "Centro",   "987654321", "01310100", "São Paulo",     "",           "7",
                                        "",   "11",       "11",        "11",       "Rua A",         "Fantasia 3", kId,
                                        "12", "33334444", "",          "A",        "(11) 33334444", "V",          "Rua",
                                        "SP", "Razao 3"}));
    EXPECT_EQ(vendedores[1][0], "70");
    // The letters of the CNPJ are kept; just the punctuation goes.
    EXPECT_EQ(vendedores[1][5], "12ABC34501DE35");
    EXPECT_TRUE(log.lines.contains("Total de Clientes Exportados: 3 - Erros: 0"));
}

TEST_F(ExportTest, OneRowPerCompanyWhereverItsAddressesComeInTheSource)
{
    // Company 1's second customer address has the highest key: the source gives it last,
    // after the other company's, in whatever order the server reads the addresses.
    empresa(1, "", "Cli_Flag, Ven_Flag", 101);
    empresa(2, "", "Cli_Flag, Ven_Flag", 102);
    // Address 99 comes after address 20 of company 2, so comparing each row with the one before it
    // would miss that company 1 has already been written.
    empresa(1, "", "Cli_Flag, Ven_Flag", 103, false, false, 1, 99);
    const ExportReport r = exporta({"customers", "salespersons"});
    EXPECT_EQ(r.clientes.exportados, 2);
    // A further address of a company already exported is passed over silently: it is neither an
    // exported row nor an error.
    EXPECT_EQ(r.clientes.erros, 0);
    EXPECT_EQ(r.vendedores.exportados, 2);
    EXPECT_EQ(pdv().value("SELECT GROUP_CONCAT(CLIENTE ORDER BY 1) FROM CLIENTEDTO"), "Razao 1,Razao 2");
    EXPECT_EQ(pdv().value("SELECT GROUP_CONCAT(VENDEDOR ORDER BY 1) FROM VENDEDORDTO"), "Razao 1,Razao 2");
    EXPECT_TRUE(log.lines.contains("Total de Clientes Exportados: 2 - Erros: 0"));
}

TEST_F(ExportTest, TaxNumbersPassOnlyWithRightCheckDigits)
{
    // CNPJCPF gets the number when its check digits are right and is empty otherwise, while
    // COMPLEM gets the cleaned number in both cases. For 123456789 the CPF weights 10 to 2 sum to
    // 210, remainder 1 by 11, so the first digit is 0; the second sum, 255, leaves 2 and gives 9,
    // hence 09. Numbers short of leading zeros are checked but passed on without adding them.
    const struct {
        const char *gravado, *cnpjCpf, *complem;
    } cases[] = {
        {"123.456.789-09", "12345678909", "12345678909"},
        {"123.456.789-08", "", "12345678908"},
        {"1234567890", "1234567890", "1234567890"},          // a CPF that lost its leading zero
        {"123.456/0001-49", "123456000149", "123456000149"}, // 12 digits: a CNPJ
        {"123.456/0001-48", "", "123456000148"},
        {"11.222.333/0001-81", "11222333000181", "11222333000181"},
        {"12.ABC.345/01DE-35", "12ABC34501DE35", "12ABC34501DE35"},
        {"12.ABC.345/01DE-53", "", "12ABC34501DE53"},
        {"", "", ""},
        {nullptr, "", ""},
    };
    int id = 0;
    for (const auto &c : cases) {
        ++id;
        // A null pointer becomes a null QString, which empresa() stores as NULL, while "" is
        // stored as an empty text. Both must come out as empty texts.
        empresa(id, c.gravado ? QString::fromUtf8(c.gravado) : QString(), "Cli_Flag", id);
    }
    exporta({"customers"});
    id = 0;
    for (const auto &c : cases) {
        ++id;
        EXPECT_EQ(pdv().rows(QString("SELECT CNPJCPF, COMPLEM FROM CLIENTEDTO WHERE CLIENTEDTO_ID = %1").arg(id * 10)),
                  (std::vector<test::Row>{{c.cnpjCpf, c.complem}}))
            << (c.gravado ? c.gravado : "NULL");
    }
}

TEST_F(ExportTest, CancelDuringProductsKeepsTheRowsReadAndEndsTheRun)
{
    icms(1, "1111", "00", 18);
    for (int id = 1; id <= 10; ++id)
        produto(id, "1111");
    // This barcode and the company below give the later steps something to write, so their empty
    // tables show that the cancel stopped them. No group is added: a row in that step would use up
    // an event turn and move the cancel to an earlier product.
    erp().exec("INSERT INTO est_Codigos_Barras (Id_Codigo_Barras, Id_Produto, Codigo_Barras) VALUES (1, 1, '789')");
    empresa(1, "", "Cli_Flag, Ven_Flag", 1);
    // Events every third row: "Cancelar" pressed while the fourth product's events run (the
    // second turn), and the product step looks at the request before it lets events run,
    // so the fourth is still written.
    aCadaEvento = [this] { cancelar = cancelar || eventos == 2; };
    const ExportReport r = exporta({"all"}, 500, 3);
    EXPECT_TRUE(r.cancelada);
    EXPECT_FALSE(r.finalizada);
    EXPECT_EQ(pdv().value("SELECT COUNT(*) FROM GRUPOPRODUTODTO"), "0");
    EXPECT_EQ(pdv().value("SELECT GROUP_CONCAT(PRODUTODTO_ID ORDER BY 1) FROM PRODUTODTO"), "1,2,3,4");
    // The missing closing row is what tells a cancelled export from a finished one in the target
    // database.
    for (const char *tabela : {"OUTROSCODIGOSBARRASDTO", "CLIENTEDTO", "VENDEDORDTO", "VALIDACAODTO"})
        EXPECT_EQ(pdv().value(QString("SELECT COUNT(*) FROM ") + tabela), "0") << tabela;
    // The interrupted step still logs its total, before the cancel line.
    EXPECT_EQ(log.lines.mid(log.lines.size() - 2),
              QStringList({"Total de Produtos Exportados: 4 - Erros: 0", "*** Cancelado pelo usuário!"}));
}

TEST_F(ExportTest, AnErrorOutsideTheRowsEndsTheRunAfterItsLastLine)
{
    empresa(1, "", "Cli_Flag, Ven_Flag", 1);
    // A missing table is not a fault of one row, unlike a duplicate key, so the step cannot count
    // it and carry on.
    pdv().exec("DROP TABLE CLIENTEDTO");
    // The exception reaches the caller and no report is returned. The log and the tables are what
    // is left to check.
    EXPECT_THROW(exporta({"customers", "salespersons"}), db::DbError);
    // The step's total and the final line are still written on the way out, but the line that
    // announces the finishing step is absent, since the run never gets there.
    EXPECT_EQ(log.lines,
              QStringList({"Exportando Tabelas para o Pelmora ...", "Exportando Clientes para o Pelmora ...",
                           "Total de Clientes Exportados: 0 - Erros: 0", "Final da Exportação das Tabelas para o Pelmora!"}));
    // Company 1 is a salesperson too, so an empty table means that the second step was not
    // started.
    EXPECT_EQ(pdv().value("SELECT COUNT(*) FROM VENDEDORDTO"), "0");
    EXPECT_EQ(pdv().value("SELECT COUNT(*) FROM VALIDACAODTO"), "0");
}

TEST_F(ExportTest, AClosingRowThatCannotBeWrittenIsReported)
{
    // Takes the key the run will use for its closing row, known beforehand because the clock is
    // frozen.
    pdv().exec("INSERT INTO VALIDACAODTO (VALIDACAODTO_ID, ID) VALUES ('" + kId + "', '" + kId + "')");
    const ExportReport r = exporta({});
    // This failure is reported through the log and the result, not thrown, and the final line
    // still follows.
    EXPECT_FALSE(r.finalizada);
    ASSERT_EQ(log.lines.size(), 4);
    EXPECT_TRUE(log.lines[2].startsWith("Erro gravando finalização. - Duplicate entry")) << log.lines[2].toStdString();
    EXPECT_EQ(log.lines[3], "Final da Exportação das Tabelas para o Pelmora!");
}

TEST_F(ExportTest, ASecondRunIntoTheSameDatabaseIsRefusedWhileOneIsUnderWay)
{
    // Groups are needed for the first run to reach an event turn, the moment at which the second
    // one is started. With no source rows, `segundo` would stay empty.
    erp().exec("INSERT INTO est_Grupos (Id_Grupo, Descricao) VALUES (1, 'Um'), (2, 'Dois')");
    Linhas segundoLog;
    std::optional<ExportReport> segundo;
    // Starts the second run from inside the first, which is thus certainly still under way. Once
    // `segundo` is set, later turns return at once, so one attempt is made.
    aCadaEvento = [&] {
        if (segundo)
            return;
        auto outra = novaExportacao(segundoLog);
        segundo = outra->Executa(ExportSelection::FromNames({"groups"}));
    };
    const ExportReport primeiro = exporta({"groups"});
    ASSERT_TRUE(segundo);
    EXPECT_TRUE(segundo->recusada);
    EXPECT_FALSE(segundo->finalizada);
    // A refused run logs the refusal and nothing else, not even the usual opening line.
    ASSERT_EQ(segundoLog.lines.size(), 1);
    EXPECT_TRUE(segundoLog.lines[0].startsWith("Outra exportação para o Pelmora está em andamento (QuorPelmora:Exportacao:"));
    // The refused attempt must leave the first run undisturbed: it writes both groups and its
    // closing row.
    EXPECT_TRUE(primeiro.finalizada);
    EXPECT_EQ(primeiro.grupos.exportados, 2);

    // Once the first has ended, the next may run.
    pdv().exec("DELETE FROM VALIDACAODTO; DELETE FROM GRUPOPRODUTODTO");
    aCadaEvento = nullptr;
    // Finishing now shows that the end of the first run lifted the refusal. The rows deleted above
    // would otherwise have clashed with this run's, which have the same keys.
    EXPECT_TRUE(exporta({"groups"}).finalizada);
}

} // namespace
