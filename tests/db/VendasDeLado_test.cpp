// A sale that can never be imported, put aside and restored on the real server: its rows
// come back identical (their own keys included) and the sale then imports once mended; a
// move stopped at each of its steps is completed by the next run or import cycle without a
// loss or a double; a sale that does not wait because of an error is refused, whatever
// the reason; the import's own check decides when nothing was remembered; and a batch
// whose other sale imports meanwhile keeps its queue row until that one is in.
#include "QtTestApplication.h"
#include "SalesImportFixture.h"
#include "import/TabelasDaImportacao.h"
#include "import/VendasDeLado.h"

using namespace qp;
using qp::import::ResultadoDeLado;
using qp::import::VendasDeLado;

QP_TEST_WITH_QT_CORE_APPLICATION();

namespace {

// What a kill does to the program at a step: nothing after it runs.
struct Morte {};

const char *const kTabelas[] = {"VENDADTO",  "ITEMVENDADTO", "PAGAMENTODTO",   "CARTAODTO",
                                "CHEQUEDTO", "TITULODTO",    "BAIXATITULODTO", "VALIDACAODTO"};

class VendasDeLadoTest : public qp::test::SalesImportFixture {
protected:
    void SetUp() override
    {
        SalesImportFixture::SetUp();
        tabelas.prepara();
    }

    // A sale of a customer the ERP does not have (it waits): two lines, cash, a card and a
    // cheque, and a title and its settlement in the batch; texts and decimals the dataset
    // would not keep as they are.
    void vendaQueEspera(const QString &lote, int cupom)
    {
        venda(lote, cupom, "CLIENTE = 99, TOTVENDA = 25.1234, OPERADOR = 'João\\nda Silva', VALDESC = 0.0001");
        linha(lote, cupom, 1001);
        linha(lote, cupom, 1002, "QTDVENDA = 3, PCOVENDA = 5.0411");
        pagamento(lote, cupom, "01", 10.1234);
        pagamento(lote, cupom, "02", 10, 0, lote + "-G1");
        pagamento(lote, cupom, "03", 5, 0, lote + "-G2");
        pos().exec("INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES (" + quoted(lote) + ", " + quoted(lote + "-G1") +
                   ", 2);"
                   "INSERT INTO CHEQUEDTO (ID, GUID, NUMERO, DATA_VENC) VALUES (" +
                   quoted(lote) + ", " + quoted(lote + "-G2") +
                   ", '000123', '05012017');"
                   "INSERT INTO TITULODTO (ID) VALUES (" +
                   quoted(lote) +
                   ");"
                   "INSERT INTO BAIXATITULODTO (ID) VALUES (" +
                   quoted(lote) +
                   ");"
                   "INSERT INTO VALIDACAODTO (CODLOJA, ID) VALUES (3, " +
                   quoted(lote) + ")");
    }
    void vendaBoa(const QString &lote, int cupom)
    {
        venda(lote, cupom);
        linha(lote, cupom, 1001);
        pagamento(lote, cupom, "01", 10);
    }
    // Every row of the batch in the point of sale, every column as the server writes it.
    QStringList linhasDoLote(const QString &lote)
    {
        QStringList out;
        for (const char *t : kTabelas) {
            for (const auto &row : pos().rows(QString("SELECT * FROM %1 WHERE ID = %2 ORDER BY 1").arg(t, quoted(lote)))) {
                QStringList valores;
                for (const auto &v : row) {
                    valores << (v ? *v : QString("NULL"));
                }
                out << QString(t) + ": " + valores.join('|');
            }
        }
        return out;
    }
    QString estado(qint64 id) { return erpValor(QString("SELECT Estado FROM QuorPelmora_Vendas_De_Lado WHERE Id = %1").arg(id)); }
    std::unique_ptr<VendasDeLado> lado() { return std::make_unique<VendasDeLado>(databases, log, 4321, tabelas); }

    import::TabelasDaImportacao tabelas{databases.Db_Quor, log};
};

TEST_F(VendasDeLadoTest, ASaleGoesAsideWholeAndComesBackIdentical)
{
    vendaQueEspera("B1", 7);
    ciclo();
    ASSERT_EQ(importacao.pendenciasRegistradas().size(), 1);
    const QStringList antes = linhasDoLote("B1");
    ASSERT_EQ(antes.size(), 11);

    const std::vector<ResultadoDeLado> r = lado()->poeDeLado("B1", 7, "venda de teste no caixa", "maria");
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].feito) << r[0].texto.toStdString();
    const qint64 id = r[0].id;
    EXPECT_EQ(restoNoPelmora("B1"), 0);
    EXPECT_TRUE(importacao.pendenciasRegistradas().isEmpty());
    EXPECT_EQ(estado(id), "L");
    EXPECT_EQ(erpLinha(QString("SELECT Lote, Cupom, Caixa, Dia, Total, Cancelada, Codigo_Loja, Motivo, Usuario FROM"
                               " QuorPelmora_Vendas_De_Lado WHERE Id = %1")
                           .arg(id)),
              (QStringList{"B1", "7", "ECF001", "2016-12-05", "25.1233", "N", "3", "venda de teste no caixa", "maria"}));
    EXPECT_NE(erpValor(QString("SELECT Erro FROM QuorPelmora_Vendas_De_Lado WHERE Id = %1").arg(id)).indexOf("Cliente: 99"), -1);
    const QStringList linhas = linhasLog();
    EXPECT_TRUE(std::any_of(linhas.begin(), linhas.end(), [](const QString &l) {
        return l.startsWith(
            "Venda posta de lado por maria: cupom 7 do lote B1 (caixa ECF001, dia 05/12/2016, total 25,12), 11 linhas");
    })) << linhas.join('\n').toStdString();
    ASSERT_EQ(lado()->deLado().size(), 1);
    EXPECT_EQ(ciclo().concluidos, 0); // nothing of it left to import

    const ResultadoDeLado volta = lado()->restaura(id, "jose");
    ASSERT_TRUE(volta.feito) << volta.texto.toStdString();
    EXPECT_EQ(linhasDoLote("B1"), antes);
    EXPECT_EQ(
        erpLinha(QString("SELECT Estado, Restaurada_Por, Restaurada_Em IS NOT NULL FROM QuorPelmora_Vendas_De_Lado WHERE Id = %1")
                     .arg(id)),
        (QStringList{"R", "jose", "1"}));
    EXPECT_TRUE(lado()->deLado().isEmpty());
    EXPECT_EQ(lado()->lista().size(), 1);
    const ResultadoDeLado deNovo = lado()->restaura(id, "jose");
    EXPECT_FALSE(deNovo.feito);
    EXPECT_NE(deNovo.texto.indexOf("já foi restaurada"), -1) << deNovo.texto.toStdString();
    EXPECT_EQ(linhasDoLote("B1"), antes);

    // Mended in the ERP, it imports once.
    erp().exec("INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, Id_Tipo_Endereco, Cli_Flag, Cli_Codigo, Id_Pais, Id_Estado)"
               " VALUES (101, 10, 1, 1, 99, 1058, 'SP')");
    ciclo();
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas WHERE Numero = 7"), "1");
    EXPECT_EQ(restoNoPelmora("B1"), 0);
}

TEST_F(VendasDeLadoTest, AMoveStoppedAtEachStepIsCompletedByTheNextRunOrCycle)
{
    struct Caso {
        const char *passo;
        bool restauracao;
        bool peloCiclo; // completed by an import cycle, else by the next run of a command
    };
    const Caso casos[] = {{"guardada", false, false}, {"removida", false, false}, {"guardada", false, true},
                          {"removida", false, true},  {"voltando", true, false},  {"recolocada", true, false},
                          {"voltando", true, true},   {"recolocada", true, true}};
    int n = 0;
    for (const Caso &caso : casos) {
        const QString lote = QString("K%1").arg(++n);
        SCOPED_TRACE(std::string(caso.passo) + (caso.peloCiclo ? " by a cycle" : " by a run"));
        vendaQueEspera(lote, 100 + n);
        ciclo();
        const QStringList antes = linhasDoLote(lote);
        qint64 id = 0;
        if (caso.restauracao) {
            const std::vector<ResultadoDeLado> r = lado()->poeDeLado(lote, 100 + n, "teste", "maria");
            ASSERT_TRUE(r.front().feito);
            id = r.front().id;
        }
        {
            const auto morre = lado();
            morre->setPasso([&caso](const char *passo) {
                if (QLatin1String(passo) == QLatin1String(caso.passo)) {
                    throw Morte{};
                }
            });
            try {
                if (caso.restauracao) {
                    morre->restaura(id, "jose");
                } else {
                    morre->poeDeLado(lote, 100 + n, "teste", "maria");
                }
                ADD_FAILURE() << "the step was not reached";
            } catch (const Morte &) {
            }
        }
        if (!caso.restauracao) {
            id = erpValor("SELECT MAX(Id) FROM QuorPelmora_Vendas_De_Lado").toLongLong();
        }
        if (caso.peloCiclo) {
            ciclo();
        } else {
            EXPECT_EQ(lado()->completaPendentes(), 1);
        }
        EXPECT_EQ(estado(id), caso.restauracao ? "R" : "L");
        EXPECT_EQ(erpValor("SELECT COUNT(*) FROM QuorPelmora_Vendas_De_Lado WHERE Lote = " + quoted(lote)), "1");
        if (caso.restauracao) {
            EXPECT_EQ(linhasDoLote(lote), antes); // back once, and still waiting
        } else {
            EXPECT_EQ(restoNoPelmora(lote), 0);
        }
        EXPECT_EQ(lado()->completaPendentes(), 0);
    }
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "0");
}

TEST_F(VendasDeLadoTest, ASaleThatDoesNotWaitBecauseOfAnErrorIsRefused)
{
    vendaBoa("I1", 2); // imported, its rows sent again
    fila("I1");
    vendaQueEspera("A1", 3);
    ciclo();
    ASSERT_EQ(restoNoPelmora("I1"), 0);
    vendaBoa("I1", 2);
    fila("I1");
    vendaBoa("G1", 1); // would import
    fila("G1");
    vendaBoa("S1", 4); // no queue row: not finished by the point of sale
    // Only this one can go; a second time it is aside already.
    ASSERT_TRUE(lado()->poeDeLado("A1", 3, "teste", "maria").front().feito);
    const QString antes = posValor("SELECT COUNT(*) FROM VENDADTO");

    const struct {
        const char *lote;
        int cupom;
        const char *motivo;
    } casos[] = {
        {"G1", 1,
         "O cupom 1 do lote G1 não foi posto de lado: a venda não aguarda por erro: o Quorvane a aceita, e o próximo ciclo a "
         "importa."},
        {"I1", 2,
         "O cupom 2 do lote I1 não foi posto de lado: a venda já está no Quorvane (o próximo ciclo só a remove do Pelmora)."},
        {"A1", 3, "O cupom 3 do lote A1 já está de lado (registro #1)."},
        {"G1", 9, "O cupom 9 do lote G1 não está no Pelmora."},
        {"S1", 4, "O cupom 4 do lote S1 não foi posto de lado: o lote não está na fila do Pelmora (VALIDACAODTO)."},
    };
    for (const auto &caso : casos) {
        const std::vector<ResultadoDeLado> r = lado()->poeDeLado(caso.lote, caso.cupom, "teste", "maria");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_FALSE(r[0].feito);
        EXPECT_EQ(r[0].texto, caso.motivo);
    }
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM VENDADTO"), antes);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM QuorPelmora_Vendas_De_Lado"), "1");
    // The check that refused G1 left nothing in the ERP.
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "1");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM QuorPelmora_Importacoes"), "1");
}

TEST_F(VendasDeLadoTest, ARestoreThePointOfSaleCannotTakeLeavesTheSaleAside)
{
    vendaQueEspera("R1", 8);
    ciclo();
    const QStringList antes = linhasDoLote("R1");
    const std::vector<ResultadoDeLado> r = lado()->poeDeLado("R1", 8, "teste", "maria");
    ASSERT_TRUE(r.front().feito);
    // The point of sale's schema changed: a command is a new process, on new connections.
    pos().exec("ALTER TABLE VENDADTO DROP COLUMN VENDEDOR");
    databases.Db_Pel_Exporta.open();
    const ResultadoDeLado recusada = lado()->restaura(r.front().id, "jose");
    EXPECT_FALSE(recusada.feito);
    EXPECT_EQ(recusada.texto,
              QString("A venda de lado #%1 não foi restaurada: a coluna VENDEDOR da tabela VENDADTO não existe mais no"
                      " Pelmora.")
                  .arg(r.front().id));
    EXPECT_EQ(estado(r.front().id), "L");
    EXPECT_EQ(restoNoPelmora("R1"), 0);

    pos().exec("ALTER TABLE VENDADTO ADD COLUMN VENDEDOR VARCHAR(20) NULL DEFAULT NULL AFTER DATAMOVI");
    databases.Db_Pel_Exporta.open();
    ASSERT_TRUE(lado()->restaura(r.front().id, "jose").feito);
    EXPECT_EQ(linhasDoLote("R1"), antes);
}

TEST_F(VendasDeLadoTest, WithNothingRememberedTheImportsOwnCheckDecides)
{
    vendaQueEspera("N1", 5); // never met by a cycle
    const std::vector<ResultadoDeLado> r = lado()->poeDeLado("N1", {}, "produto que não existe", "maria");
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].feito) << r[0].texto.toStdString();
    EXPECT_EQ(erpValor("SELECT Erro FROM QuorPelmora_Vendas_De_Lado"),
              "Erro Gerando NF da PréVenda: 0 - Cliente: 99 não encontrado no Quorvane.");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas"), "0");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM QuorPelmora_Importacoes"), "0");
    EXPECT_EQ(restoNoPelmora("N1"), 0);
}

TEST_F(VendasDeLadoTest, ABatchKeepsItsQueueRowForTheSaleLeftAndGetsOneBackWithTheRestore)
{
    vendaQueEspera("M1", 1);
    vendaBoa("M1", 2);
    venda("M1", 3, "CLIENTE = 98"); // waits too, and stays
    linha("M1", 3, 1001);
    ciclo();
    const std::vector<ResultadoDeLado> r = lado()->poeDeLado("M1", 1, "teste", "maria");
    ASSERT_TRUE(r.front().feito) << r.front().texto.toStdString();
    // The sale's own rows went; the batch's title, settlement and queue row stay with sale 3.
    EXPECT_EQ(posValor("SELECT GROUP_CONCAT(NUMCUPOM) FROM VENDADTO WHERE ID = 'M1'"), "3");
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM CARTAODTO WHERE ID = 'M1'"), "0");
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM TITULODTO WHERE ID = 'M1'"), "1");
    EXPECT_EQ(posValor("SELECT CODLOJA FROM VALIDACAODTO WHERE ID = 'M1'"), "3");

    // Sale 3 goes aside as well, and takes the batch's rest with it.
    const std::vector<ResultadoDeLado> r3 = lado()->poeDeLado("M1", {}, "teste", "maria");
    ASSERT_EQ(r3.size(), 1u); // sale 2 went in; only 3 is left
    ASSERT_TRUE(r3.front().feito) << r3.front().texto.toStdString();
    EXPECT_EQ(restoNoPelmora("M1"), 0);
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM fis_Notas_Saidas WHERE Numero = 2"), "1");

    // Sale 1 comes back alone: with a queue row of its own, of the same store.
    ASSERT_TRUE(lado()->restaura(r.front().id, "jose").feito);
    EXPECT_EQ(posValor("SELECT CONCAT(COUNT(*), ':', MAX(CODLOJA)) FROM VALIDACAODTO WHERE ID = 'M1'"), "1:3");
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM VENDADTO WHERE ID = 'M1'"), "1");
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM TITULODTO WHERE ID = 'M1'"), "0");
}

} // namespace
