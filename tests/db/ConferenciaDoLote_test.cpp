// Rows the point of sale writes ambiguously: a batch whose headers, payments, cards or
// cheques cannot be attributed to one sale each, queue rows without an ID, batch IDs the
// server's collation takes for one another. Every sale concerned waits whole in the point
// of sale, reported once; the others go in once; look-alikes stay apart.
#include "QtTestApplication.h"
#include "SalesImportFixture.h"

#include <QRegularExpression>
#include <cctype>

using qp::test::SalesImportFixture;
using namespace qp;

QP_TEST_WITH_QT_CORE_APPLICATION();

namespace {

class ConferenciaDoLote : public SalesImportFixture {
protected:
    // Rows of the batch still in the export database, of every kind.
    QString rowsOf(const QString &id)
    {
        QStringList contagens;
        for (const char *tabela : {"VENDADTO", "ITEMVENDADTO", "PAGAMENTODTO", "CARTAODTO", "CHEQUEDTO", "VALIDACAODTO"}) {
            contagens << posValor(QString("SELECT COUNT(*) FROM %1 WHERE BINARY ID = %2").arg(tabela, quoted(id)));
        }
        return contagens.join('/');
    }
};

// Finding 1: coupon 7003 of ECF001 and coupon 7003 of ECF002 in one batch. Each invoice got
// both lines and payments, or, with one of them waiting, the other took its line.
TEST_F(ConferenciaDoLote, TwoRegistersCouponsOfOneNumberWaitWholeWithOneReport)
{
    erp().exec("INSERT INTO pdv_Caixas VALUES (2, 'ECF002', 'Fab', 'Mod', '002', 'A')");
    venda("L", 7003, "CLIENTE = 999");
    linha("L", 7003, 1001);
    pagamento("L", 7003, "01", 10, 0, "GA");
    venda("L", 7003, "NUMSERIE = 'ECF002'");
    linha("L", 7003, 1002);
    pagamento("L", 7003, "01", 10, 0, "GB");
    venda("L", 7004);
    linha("L", 7004, 1003);
    pagamento("L", 7004, "01", 10, 0, "GC");
    // The same sale written twice is one sale, imported once.
    venda("D", 8);
    venda("D", 8);
    linha("D", 8, 1001);
    fila("L");
    fila("D");

    auto report = ciclo();
    EXPECT_EQ(report.mantidos, 1);
    EXPECT_EQ(report.concluidos, 1);
    const QString relato = "Processa_Vendas(): Erro no lote L - o cupom 7003 aparece em 2 vendas diferentes (ECF ECF001, ECF002);"
                           " nenhuma delas é importada até que o Pelmora corrija o lote.";
    EXPECT_EQ(linhasLog().count(relato), 1);
    EXPECT_EQ(
        erpValor(
            "SELECT GROUP_CONCAT(CONCAT(n.Numero, ':', (SELECT COUNT(*) FROM fis_Itens_Saidas i WHERE i.Id_Nota = n.Id_Nota))"
            " ORDER BY n.Numero) FROM fis_Notas_Saidas n"),
        "8:1,7004:1");
    EXPECT_EQ(rowsOf("L"), "2/2/2/0/0/1");
    EXPECT_EQ(rowsOf("D"), "0/0/0/0/0/0");
    auto estado = importacao.estado();
    ASSERT_EQ(estado.pendencias.size(), 1);
    EXPECT_EQ(estado.pendencias[0].item, "Cupom 7003");

    EXPECT_EQ(ciclo().mantidos, 1);
    EXPECT_EQ(linhasLog(), QStringList{});

    // Mended at the point of sale: ECF002's sale takes a number of its own.
    pos().exec("UPDATE VENDADTO SET NUMCUPOM = 7005 WHERE NUMSERIE = 'ECF002';"
               "UPDATE ITEMVENDADTO SET NUMCUPOM = 7005 WHERE PRODUTO = 1002;"
               "UPDATE PAGAMENTODTO SET NUMCUPOM = 7005 WHERE GUID = 'GB';"
               "UPDATE VENDADTO SET CLIENTE = 1");
    report = ciclo();
    EXPECT_EQ(report.mantidos, 0);
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(CONCAT(n.Numero, '/', n.Controle_Serie, ':', i.Id_Produto) ORDER BY n.Numero)"
                       " FROM fis_Notas_Saidas n JOIN fis_Itens_Saidas i ON i.Id_Nota = n.Id_Nota"),
              "8/001:1001,7003/001:1001,7004/001:1003,7005/002:1002");
    EXPECT_EQ(rowsOf("L"), "0/0/0/0/0/0");
}

// Finding 2: a queue row whose ID is NULL was looked up as '' and deleted with nothing
// said (where batches '' or '   ' existed, those were imported in its place).
TEST_F(ConferenciaDoLote, AQueueRowWithoutAnIdKeepsEverythingAndNamesTheSalesConcerned)
{
    pos().exec("ALTER TABLE VALIDACAODTO MODIFY ID VARCHAR(64) NULL");
    pos().exec("INSERT INTO VALIDACAODTO (CODLOJA, ID) VALUES (1, NULL), (1, '')");
    venda("", 21);
    linha("", 21, 1001);
    venda("   ", 22);
    linha("   ", 22, 1002);
    venda("OK", 23);
    linha("OK", 23, 1003);
    fila("OK");

    auto report = ciclo();
    EXPECT_EQ(report.concluidos, 1);
    EXPECT_EQ(report.mantidos, 2);
    const QStringList logged = linhasLog();
    EXPECT_EQ(logged
                  .filter(QRegularExpression(
                      "^Processa_Validacoes\\(\\): Erro na fila do Pelmora \\(VALIDACAODTO_ID \\d+\\) - lote sem ID"
                      " \\(nulo\\): nada dele é importado nem apagado até que o Pelmora corrija a fila\\. "
                      "Vendas sem ID: nenhuma\\.$"))
                  .size(),
              1)
        << logged.join('\n').toStdString();
    EXPECT_EQ(logged
                  .filter(QRegularExpression(
                      "^Processa_Validacoes\\(\\): Erro na fila do Pelmora \\(VALIDACAODTO_ID \\d+\\) - lote com ID em"
                      " branco \\(''\\): .* Vendas com ID em branco: cupom 21 \\(ECF001\\), cupom 22 \\(ECF001\\)\\.$"))
                  .size(),
              1)
        << logged.join('\n').toStdString();
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Numero) FROM fis_Notas_Saidas"), "23");
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM VALIDACAODTO"), "2");
    EXPECT_EQ(posValor("SELECT (SELECT COUNT(*) FROM VENDADTO) + (SELECT COUNT(*) FROM ITEMVENDADTO)"), "4");

    report = ciclo();
    EXPECT_EQ(report.mantidos, 2);
    EXPECT_EQ(linhasLog(), QStringList{});
    EXPECT_EQ(importacao.estado().pendencias.size(), 2);
}

// Finding 3: a payment GUID shared by two sales of a batch mixed their payments. Each case is
// written into batch G (statements on the export database) beside a sound sale 39;
// `mantidos` are the coupons that must wait.
struct GuidAmbiguo {
    const char *nome;
    const char *linhas;
    const char *relato;
    const char *mantidos;
};

void PrintTo(const GuidAmbiguo &c, std::ostream *os) { *os << c.nome; }

class SharedGuid : public ConferenciaDoLote, public ::testing::WithParamInterface<GuidAmbiguo> {};

TEST_P(SharedGuid, KeepsEverySaleConcernedWhole)
{
    const GuidAmbiguo &c = GetParam();
    pos().exec(QString::fromUtf8(c.linhas));
    venda("G", 39);
    linha("G", 39, 1003);
    pagamento("G", 39, "01", 10, 0, "G39");
    fila("G");
    const QString linhasMantidas = "SELECT CONCAT_WS('/', (SELECT COUNT(*) FROM VENDADTO WHERE NUMCUPOM <> 39),"
                                   " (SELECT COUNT(*) FROM ITEMVENDADTO WHERE NUMCUPOM <> 39),"
                                   " (SELECT COUNT(*) FROM PAGAMENTODTO WHERE NUMCUPOM <> 39),"
                                   " (SELECT COUNT(*) FROM CARTAODTO), (SELECT COUNT(*) FROM CHEQUEDTO))";
    const QString antes = posValor(linhasMantidas);

    EXPECT_EQ(ciclo().mantidos, 1);
    const QStringList logged = linhasLog();
    EXPECT_EQ(logged.count(QString::fromUtf8(c.relato)), 1) << logged.join('\n').toStdString();
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Numero) FROM fis_Notas_Saidas"), "39");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM crb_Cheques"), "0");
    EXPECT_EQ(posValor("SELECT GROUP_CONCAT(DISTINCT NUMCUPOM ORDER BY NUMCUPOM) FROM VENDADTO"), c.mantidos);
    EXPECT_EQ(posValor(linhasMantidas), antes);
    EXPECT_EQ(posValor("SELECT COUNT(*) FROM VALIDACAODTO"), "1");
    EXPECT_EQ(ciclo().mantidos, 1);
    EXPECT_EQ(linhasLog(), QStringList{});
}

#define QP_VENDA(cupom, extra)                                                                                                   \
    "INSERT INTO VENDADTO (ID, NUMCUPOM, CANCELADA, CLIENTE, NUMSERIE, NUMPRE, DATAMOVI, VENDEDOR, OPERADOR, TOTVENDA,"          \
    " VALACRES, VALDESC) VALUES ('G', " #cupom ", 'N', " extra ", 'ECF001', 0, '05122016', '', 'caixa1', 10, 0, 0);"             \
    "INSERT INTO ITEMVENDADTO (ID, NUMCUPOM, PRODUTO, UNIDMEDI, QTDVENDA, QTDEMBAL, PCOVENDA) VALUES ('G', " #cupom ","          \
    " 1001, 'UN', 1, 1, 10);"

INSTANTIATE_TEST_SUITE_P(
    Findings, SharedGuid,
    ::testing::Values(
        // The card row took the cheque payment's instalments and its cheques were dropped.
        GuidAmbiguo{
            "card row on a cheque payment",
            QP_VENDA(31, "1") "INSERT INTO PAGAMENTODTO (ID, NUMCUPOM, CODESPEC, VALRECEB, VALTROCO, GUID) VALUES"
                              " ('G', 31, '02', 4, 0, 'G31A'), ('G', 31, '03', 6, 0, 'G31B');"
                              "INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES ('G', 'G31A', 1), ('G', 'G31B', 2);"
                              "INSERT INTO CHEQUEDTO (ID, GUID, NUMERO, DATA_VENC) VALUES ('G', 'G31B', '000123', '05012017')",
            "Processa_Vendas(): Erro no lote G - o pagamento de GUID G31B do cupom 31 tem cartão e cheque; a venda fica no"
            " Pelmora até que ele corrija o lote.",
            "31"},
        // Both sales stored the same cheques.
        GuidAmbiguo{
            "a payment reusing another sale's cheque GUID",
            QP_VENDA(32, "1")
                QP_VENDA(33, "1") "INSERT INTO PAGAMENTODTO (ID, NUMCUPOM, CODESPEC, VALRECEB, VALTROCO, GUID) VALUES"
                                  " ('G', 32, '03', 10, 0, 'G32'), ('G', 33, '03', 10, 0, 'G32');"
                                  "INSERT INTO CHEQUEDTO (ID, GUID, NUMERO, DATA_VENC) VALUES ('G', 'G32', '000555', '05012017')",
            "Processa_Vendas(): Erro no lote G - o GUID de pagamento G32 aparece em 2 pagamentos (cupom 32, 33); as"
            " vendas ficam no Pelmora até que ele corrija o lote.",
            "32,33"},
        // The waiting sale's card row went with the other sale's rows.
        GuidAmbiguo{"a waiting sale's card shared with another sale",
                    QP_VENDA(34, "999")
                        QP_VENDA(35, "1") "INSERT INTO PAGAMENTODTO (ID, NUMCUPOM, CODESPEC, VALRECEB, VALTROCO, GUID) VALUES"
                                          " ('G', 34, '02', 10, 0, 'G34'), ('G', 35, '02', 10, 0, 'G34');"
                                          "INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES ('G', 'G34', 1)",
                    "Processa_Vendas(): Erro no lote G - o GUID de pagamento G34 aparece em 2 pagamentos (cupom 34, 35); as"
                    " vendas ficam no Pelmora até que ele corrija o lote.",
                    "34,35"}),
    [](const ::testing::TestParamInfo<GuidAmbiguo> &caso) {
        std::string name = caso.param.nome;
        for (char &ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

#undef QP_VENDA

// Finding 8: `K1` and `k1`, `B` and `B ` are one under the point of sale's collation: each
// queue row read both batches' sales, and a waiting sale was reported twice in one run.
TEST_F(ConferenciaDoLote, LookAlikeBatchIdsStayApart)
{
    int cupom = 40;
    for (const QString id : {"K1", "k1", "B", "B "}) {
        ++cupom;
        venda(id, cupom, id == "B" ? "CLIENTE = 999" : "");
        linha(id, cupom, 1001);
        pagamento(id, cupom, "02", 10, 0, "G");
        pos().exec("INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES (" + quoted(id) + ", 'G', 1)");
        fila(id);
    }
    // Read together and read alone.
    for (const int vendas : {qp::import::ImportacaoDeVendas::kVendasPorGrupo, 1}) {
        SCOPED_TRACE(vendas);
        importacao.setVendasPorGrupo(vendas);
        const auto report = ciclo();
        EXPECT_EQ(report.mantidos, 1);
        const QStringList logged = linhasLog();
        EXPECT_EQ(logged.filter("Cliente: 999 não encontrado").size(), vendas == 1 ? 0 : 1) << logged.join('\n').toStdString();
        EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Numero ORDER BY Numero) FROM fis_Notas_Saidas"), "41,42,44");
        EXPECT_EQ(erpValor("SELECT COUNT(*) FROM crb_Parcelas"), "3");
        EXPECT_EQ(rowsOf("B"), "1/1/1/1/0/1");
        EXPECT_EQ(rowsOf("B ") + rowsOf("K1") + rowsOf("k1"), "0/0/0/0/0/00/0/0/0/0/00/0/0/0/0/0");
    }
}

} // namespace
