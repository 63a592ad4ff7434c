// Values the point of sale writes that the ERP cannot hold as they are: numbers beyond 32
// bits on a point of sale with BIGINT columns, a card's instalment count of 2^31-1, amounts
// missing or written as text that is no number, dates that are not eight digits, and texts
// with line breaks and terminal codes. The sale or Z-reduction waits, reported with the
// value; nothing is cut, wrapped or read as 0; no text forges a line of the log.
#include "QtTestApplication.h"
#include "SalesImportFixture.h"

#include <QFile>
#include <QRegularExpression>

using qp::test::SalesImportFixture;
using namespace qp;

QP_TEST_WITH_QT_CORE_APPLICATION();

namespace {

using ValoresDoPdv = SalesImportFixture;

// Finding 4: coupon 4294967297 logged "NF: 001-1 gerada corretamente.", or was taken for an
// imported coupon 1 and deleted; CONT_Z 4294967306 was stored as 10.
TEST_F(ValoresDoPdv, NumbersWiderThan32BitsWaitInsteadOfLosingTheirHighBits)
{
    for (const char *tabela : {"VENDADTO", "ITEMVENDADTO", "PAGAMENTODTO"}) {
        pos().exec(QString("ALTER TABLE %1 MODIFY NUMCUPOM BIGINT").arg(tabela));
    }
    pos().exec("ALTER TABLE REDUCAOZDTO MODIFY CONT_Z BIGINT");
    venda("A", 1);
    linha("A", 1, 1001);
    fila("A");
    EXPECT_EQ(ciclo().importadas, 1);
    linhasLog();

    venda("W", 0);
    pos().exec("UPDATE VENDADTO SET NUMCUPOM = 4294967297 WHERE ID = 'W'");
    pos().exec("INSERT INTO ITEMVENDADTO (ID, NUMCUPOM, PRODUTO, QTDVENDA, PCOVENDA) VALUES ('W', 4294967297, 1002, 1, 10);"
               "INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI, CONT_Z) VALUES ('W', 'ECF001', '06122016', 4294967306)");
    fila("W");
    const auto report = ciclo();
    EXPECT_EQ(report.mantidos, 1);
    EXPECT_EQ(report.reducoes, 0);
    const QStringList logged = linhasLog();
    EXPECT_EQ(logged.count("Erro Gerando NF do cupom: 4294967297 - NUMCUPOM fora do intervalo aceito: 4294967297"), 1)
        << logged.join('\n').toStdString();
    EXPECT_EQ(logged.count(
                  "Erro Importando ReduçãoZ do dia: 06122016 - ECF Série ECF001 - CONT_Z fora do intervalo aceito: 4294967306"),
              1);
    EXPECT_TRUE(logged.filter("gerada corretamente").isEmpty());
    EXPECT_TRUE(logged.filter("já importado").isEmpty());
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(Numero) FROM fis_Notas_Saidas"), "1");
    EXPECT_EQ(erpValor("SELECT COUNT(*) FROM pdv_ReducoesZ"), "0");
    EXPECT_EQ(restoNoPelmora("W") + posValor("SELECT COUNT(*) FROM REDUCAOZDTO").toInt(), 4);
}

// Finding 5: a card of 2147483647 instalments grew the process's memory without bound.
TEST_F(ValoresDoPdv, ACardBeyondNinetyNineInstalmentsWaitsAndOneWithinImports)
{
    for (const auto &[cupom, parcelas] : {std::pair{1, 2147483647LL}, std::pair{2, 100LL}, std::pair{3, 99LL}}) {
        const QString id = QString("C%1").arg(cupom);
        venda(id, cupom, "TOTVENDA = 99");
        linha(id, cupom, 1001, "QTDVENDA = 9.9");
        pagamento(id, cupom, "02", 99, 0, "G");
        pos().exec(QString("INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES ('%1', 'G', %2)").arg(id).arg(parcelas));
        fila(id);
    }
    const auto report = ciclo();
    EXPECT_EQ(report.importadas, 1);
    const QStringList logged = linhasLog();
    EXPECT_EQ(logged.count("Erro Gerando NF do cupom: 1 - QTD_PARC acima do limite de 99 parcelas: 2147483647"), 1)
        << logged.join('\n').toStdString();
    EXPECT_EQ(logged.count("Erro Gerando NF do cupom: 2 - QTD_PARC acima do limite de 99 parcelas: 100"), 1);
    EXPECT_EQ(erpValor("SELECT CONCAT(COUNT(*), ':', SUM(Valor_Parcela)) FROM crb_Parcelas"), "99:99.0000");
    EXPECT_EQ(restoNoPelmora("C1") + restoNoPelmora("C2"), 10);
}

// Finding 9: a missing price, quantity, total or payment value (or, on a point of sale that
// keeps them as text, '1,50', 'abc', 'NaN') imported an invoice of 0 "gerada corretamente";
// a nine-character DATAMOVI was read by its first eight. The fallbacks of the optional
// values stay: a missing discount, surcharge or change reads as 0.
TEST_F(ValoresDoPdv, AMissingOrMalformedAmountOrDateKeepsTheSaleWithItsReport)
{
    for (const auto &[tabela, colunas] :
         {std::pair{"VENDADTO", "TOTVENDA, VALDESC, DATAMOVI"}, std::pair{"ITEMVENDADTO", "PCOVENDA, QTDVENDA"},
          std::pair{"PAGAMENTODTO", "VALRECEB, VALTROCO"}}) {
        for (const QString &coluna : QString(colunas).split(", ")) {
            pos().exec(QString("ALTER TABLE %1 MODIFY %2 VARCHAR(20)").arg(tabela, coluna));
        }
    }
    const struct {
        const char *venda, *linha, *pagamento, *relato;
    } casos[] = {
        {"", "PCOVENDA = NULL", "", "PCOVENDA ausente (linha 1 do cupom)"},
        {"", "QTDVENDA = '1,50'", "", "QTDVENDA não é um número: '1,50' (linha 1 do cupom)"},
        {"TOTVENDA = NULL", "", "", "TOTVENDA ausente"},
        {"TOTVENDA = 'abc'", "", "", "TOTVENDA não é um número: 'abc'"},
        {"", "", "VALRECEB = 'NaN'", "VALRECEB não é um número: 'NaN' (pagamento 1 do cupom)"},
        {"", "", "VALRECEB = NULL", "VALRECEB ausente (pagamento 1 do cupom)"},
        {"VALDESC = 'dez'", "", "", "VALDESC não é um número: 'dez'"},
        {"DATAMOVI = '051220161'", "", "", "Data inválida: 051220161"},
        {"VALDESC = NULL", "", "VALTROCO = NULL", nullptr},
    };
    int cupom = 0;
    for (const auto &c : casos) {
        ++cupom;
        const QString id = QString("V%1").arg(cupom);
        venda(id, cupom, c.venda);
        linha(id, cupom, 1001, c.linha);
        pagamento(id, cupom, "01", 10);
        if (*c.pagamento) {
            pos().exec(QString("UPDATE PAGAMENTODTO SET %1 WHERE ID = '%2'").arg(c.pagamento, id));
        }
        fila(id);
    }
    const auto report = ciclo();
    EXPECT_EQ(report.importadas, 1);
    const QStringList logged = linhasLog();
    cupom = 0;
    for (const auto &c : casos) {
        ++cupom;
        const QString id = QString("V%1").arg(cupom);
        SCOPED_TRACE(id.toStdString());
        if (!c.relato) {
            EXPECT_EQ(erpValor("SELECT CONCAT(Valor_Nota, '/', Valor_Desconto_Nota) FROM fis_Notas_Saidas WHERE Numero = " +
                               QString::number(cupom)),
                      "10.0000/0.0000");
            EXPECT_EQ(restoNoPelmora(id), 0);
            continue;
        }
        EXPECT_EQ(logged.count(QString("Erro Gerando NF do cupom: %1 - ").arg(cupom) + QString::fromUtf8(c.relato)), 1)
            << logged.join('\n').toStdString();
        EXPECT_EQ(restoNoPelmora(id), 4);
    }
    EXPECT_TRUE(logged.filter(QRegularExpression("^NF: 001-[1-8] ")).isEmpty());
}

// Finding 7: CR and LF in a point-of-sale text made lines without the time prefix in the
// daily file, and a long DATAMOVI a whole forged line; ESC and BEL reached it raw.
TEST_F(ValoresDoPdv, PointOfSaleTextsCannotForgeALineOfTheDailyFile)
{
    pos().exec("ALTER TABLE VENDADTO MODIFY DATAMOVI VARCHAR(80);"
               "ALTER TABLE VENDADTO MODIFY NUMSERIE VARCHAR(80)");
    log.Abre_Arquivo_Log();
    for (const QString id : {"F1", "F2", "F3", "F\n4"}) {
        const int cupom = id.right(1).toInt();
        venda(id, cupom);
        linha(id, cupom, 1001);
        fila(id);
    }
    pagamento("F3", 3, "0", 10);
    venda("F\n4", 4, "NUMSERIE = 'ECF002'");
    pos().exec(
        "UPDATE VENDADTO SET NUMSERIE = CONCAT('ECF', CHAR(13), CHAR(10), '001', CHAR(27), '[2A') WHERE ID = 'F1';"
        "UPDATE VENDADTO SET DATAMOVI = CONCAT('0512201', CHAR(13), CHAR(10), '02/01 10:22 -> NF: 001-999 gerada corretamente.',"
        " CHAR(13), CHAR(10)) WHERE ID = 'F2';"
        "UPDATE PAGAMENTODTO SET CODESPEC = CONCAT('0', CHAR(7)) WHERE ID = 'F3'");
    ciclo();
    linhasLog();
    QFile file(log.currentFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // after the last line's end
    const QRegularExpression prefixo("^\\d\\d/\\d\\d \\d\\d:\\d\\d -> ");
    for (QByteArray line : lines) {
        ASSERT_TRUE(line.endsWith('\r')) << line.toStdString();
        line.chop(1);
        EXPECT_TRUE(prefixo.match(QString::fromLatin1(line)).hasMatch()) << line.toStdString();
        EXPECT_FALSE(QString::fromLatin1(line).mid(15).startsWith("NF: 001-999")) << line.toStdString();
        for (const char ch : line) {
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << line.toStdString();
        }
    }
    const QString texto = QString::fromLatin1(bytes);
    EXPECT_TRUE(texto.contains("ECF Série: ECF\\r\\n001\\x1b[2A não encontrado")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("Data inválida: 0512201\\r\\n02/01 10:22 -> NF: 001-999 gerada corretamente.\\r\\n"))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains("Espécie: \"0\\x07\" não encontrada.")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("Erro no lote F\\n4 - o cupom 4 aparece em 2 vendas")) << texto.toStdString();
}

} // namespace
