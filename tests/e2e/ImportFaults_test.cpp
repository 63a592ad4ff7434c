// The import under refusals it cannot foresee: triggers on every ERP table the import
// writes refuse a pseudo-random share of the rows (as another program's rule would), or
// answer with a deadlock or a lock wait timeout, the share and the choice of rows changing
// from run to run. `QuorPelmora --import-once` runs again and again over a backlog of
// batches of very different sizes with receivables, cheques, cancellations and
// Z-reductions, which keeps growing between runs. After every run each coupon is either wholly in the ERP, once, or wholly
// still at the point of sale with its batch's queue row: never both, never neither, never
// part; and the log has said "gerada corretamente" only of invoices that were committed.
// Once the triggers are gone everything goes in exactly once and the point of sale is empty.
#include "ImportOnceProcess.h"
#include "QueueSeed.h"
#include "SalesImportFixture.h"

#include <QRegularExpression>
#include <QSet>
#include <cstdio>
#include <map>
#include <random>

using qp::test::ImportOnceProcess;
using qp::test::RawSql;
using qp::test::ScratchDatabases;

namespace {

enum class Pagamento { Dinheiro, Cartao, Cheque };

struct Venda {
    QString lote;
    int cupom = 0;
    QString dia; // DATAMOVI
    std::vector<int> produtos;
    Pagamento pagamento = Pagamento::Dinheiro;
};

struct Cancelamento {
    QString lote;
    int cupom = 0;
    QString dia;
};

struct Reducao {
    QString lote;
    QString dia;
};

struct Fila {
    std::vector<QString> lotes; // in queue order
    std::vector<Venda> vendas;
    std::vector<Cancelamento> cancelamentos;
    std::vector<Reducao> reducoes;
};

QString dia(int d) { return QString("%1").arg(d, 2, 10, QChar('0')) + "122016"; }
QString guid(int cupom) { return QString("G%1").arg(cupom); }

// Rows of the sales, their lines and payments (with the card or cheque row), one statement
// per table.
void Enfileira(RawSql &pos, const Fila &fila)
{
    QStringList v, l, p, c, q, z, t;
    for (const Venda &s : fila.vendas) {
        const int total = static_cast<int>(s.produtos.size()) * 10;
        v << QString("('%1', %2, 1, 'ECF001', 0, '%3', '7', 'caixa', %4, 0, 0, 'N')")
                 .arg(s.lote)
                 .arg(s.cupom)
                 .arg(s.dia)
                 .arg(total);
        for (int produto : s.produtos) {
            l << QString("('%1', %2, %3, 'UN', 18, 'T', 1, 1, 10)").arg(s.lote).arg(s.cupom).arg(produto);
        }
        const char *codigo = s.pagamento == Pagamento::Dinheiro ? "01" : s.pagamento == Pagamento::Cartao ? "02" : "03";
        p << QString("('%1', %2, '%3', %4, 0, '%5')").arg(s.lote).arg(s.cupom).arg(codigo).arg(total).arg(guid(s.cupom));
        if (s.pagamento == Pagamento::Cartao) {
            c << QString("('%1', '%2', 2)").arg(s.lote, guid(s.cupom));
        } else if (s.pagamento == Pagamento::Cheque) {
            t << QString("('%1', '%2', '%3', '018', '001', '1234', '5678-9', '20122016')")
                     .arg(s.lote, guid(s.cupom))
                     .arg(s.cupom);
        }
    }
    for (const Cancelamento &k : fila.cancelamentos) {
        v << QString("('%1', %2, 1, 'ECF001', 0, '%3', '7', 'caixa', 0, 0, 0, 'S')").arg(k.lote).arg(k.cupom).arg(k.dia);
    }
    for (const Reducao &r : fila.reducoes) {
        z << QString("('%1', 'ECF001', '%2', 1, 7, 100, 200, 5000)").arg(r.lote, r.dia);
    }
    for (const QString &lote : fila.lotes) {
        q << QString("(1, '%1')").arg(lote);
    }
    const auto insere = [&pos](const char *cabeca, const QStringList &linhas) {
        if (!linhas.isEmpty()) {
            pos.exec(QString(cabeca) + linhas.join(','));
        }
    };
    insere("INSERT INTO VENDADTO (ID, NUMCUPOM, CLIENTE, NUMSERIE, NUMPRE, DATAMOVI, VENDEDOR, OPERADOR, TOTVENDA, VALACRES,"
           " VALDESC, CANCELADA) VALUES ",
           v);
    insere("INSERT INTO ITEMVENDADTO (ID, NUMCUPOM, PRODUTO, UNIDMEDI, ALIQUOTA, TIPOALIQ, QTDVENDA, QTDEMBAL, PCOVENDA) VALUES ",
           l);
    insere("INSERT INTO PAGAMENTODTO (ID, NUMCUPOM, CODESPEC, VALRECEB, VALTROCO, GUID) VALUES ", p);
    insere("INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES ", c);
    insere("INSERT INTO CHEQUEDTO (ID, GUID, NUMERO, COMPENSA, BANCO, AGENCIA, CONTA, DATA_VENC) VALUES ", t);
    insere("INSERT INTO REDUCAOZDTO (ID, NUMSERIE, DATAMOVI, CONT_REI, CONT_Z, CONT_INI, CONT_FIM, GTOT_FIM) VALUES ", z);
    insere("INSERT INTO VALIDACAODTO (CODLOJA, ID) VALUES ", q);
}

// The tables the import writes, each with what tells its rows apart within a run.
const std::vector<std::pair<const char *, const char *>> kTabelas = {
    {"fis_Notas_Saidas", "NEW.Numero, NEW.Situacao"},
    {"fis_Itens_Saidas", "NEW.Id_Nota, NEW.Id_Produto, NEW.Sequencia_Item"},
    {"est_Movimentacoes", "NEW.Numero, NEW.Id_Produto, NEW.Entrada_Saida, NEW.Status"},
    {"est_Produtos", "NEW.Id_Produto, NEW.Data_Ultima_Saida"},
    {"crb_Titulos", "NEW.Numero_Titulo, NEW.Situacao"},
    {"crb_Parcelas", "NEW.Id_Titulo, NEW.Numero_Parcela, NEW.Situacao"},
    {"crb_Pagamentos", "NEW.Id_Parcela, NEW.Situacao"},
    {"crb_Cheques", "NEW.Numero, NEW.Status"},
    {"pdv_ReducoesZ", "NEW.Numero_Serie_Impressora, NEW.Data_Reducao"},
};

// Triggers that refuse, or fail as a deadlock or a lock wait timeout, the rows whose hash
// under the run's seed falls below the run's rates (per mille; the products' dates, written
// for a whole group at once, at a rate of their own).
void InstalaFalhas(RawSql &erp)
{
    erp.exec("CREATE TABLE falha_injetada (semente INT, recusa INT, produtos INT, impasse INT, espera INT)");
    erp.exec("INSERT INTO falha_injetada VALUES (0, 0, 0, 0, 0)");
    for (const auto &[tabela, linha] : kTabelas) {
        const QString taxa = QString(tabela) == "est_Produtos" ? "produtos" : "recusa";
        for (const char *operacao : {"INSERT", "UPDATE"}) {
            erp.exec(QString("CREATE TRIGGER falha_%1_%2 BEFORE %2 ON %1 FOR EACH ROW BEGIN"
                             " DECLARE s, r, d, w, x INT;"
                             " SELECT semente, %4, impasse, espera INTO s, r, d, w FROM falha_injetada;"
                             " SET x = CRC32(CONCAT_WS(':', s, '%1', '%2', %3)) % 1000;"
                             " IF x < r THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusa injetada';"
                             " ELSEIF x < r + d THEN SIGNAL SQLSTATE '40001'"
                             "  SET MESSAGE_TEXT = 'Deadlock found when trying to get lock; try restarting transaction', "
                             "MYSQL_ERRNO = 1213;"
                             " ELSEIF x < r + d + w THEN SIGNAL SQLSTATE 'HY000'"
                             "  SET MESSAGE_TEXT = 'Lock wait timeout exceeded; try restarting transaction', MYSQL_ERRNO = 1205;"
                             " END IF; END")
                         .arg(tabela, operacao, linha, taxa));
        }
    }
}

void RemoveFalhas(RawSql &erp)
{
    for (const auto &[tabela, linha] : kTabelas) {
        for (const char *operacao : {"INSERT", "UPDATE"}) {
            erp.exec(QString("DROP TRIGGER falha_%1_%2").arg(tabela, operacao));
        }
    }
}

// One row per key of the result: "key" -> "the other columns joined by ':'".
std::map<QString, QString> PorChave(RawSql &db, const QString &sql)
{
    std::map<QString, QString> out;
    for (const auto &row : db.rows(sql)) {
        QStringList resto;
        for (size_t i = 1; i < row.size(); ++i) {
            resto << (row[i] ? *row[i] : QString("NULL"));
        }
        out[row[0] ? *row[0] : QString("NULL")] = resto.join(':');
    }
    return out;
}

// Where each coupon and reduction stands; adds a line per one that stands nowhere whole.
// Returns the sale coupons that are in the ERP.
QSet<int> VerificaInvariante(ScratchDatabases &dbs, const Fila &fila, QStringList &erros)
{
    RawSql &erp = dbs.erpSql();
    RawSql &pos = dbs.exportaSql();

    // ERP, per coupon: invoices, cancelled ones, items, exits, reversals, titles (cancelled),
    // instalments, open instalments, payments, cheques.
    const auto nfs = PorChave(
        erp,
        "SELECT n.Numero, COUNT(*), SUM(n.Situacao = 1),"
        " SUM((SELECT COUNT(*) FROM fis_Itens_Saidas i WHERE i.Id_Nota = n.Id_Nota)),"
        " SUM((SELECT COUNT(*) FROM est_Movimentacoes m WHERE m.Id_Nota = n.Id_Nota AND m.Entrada_Saida = -1)),"
        " SUM((SELECT COUNT(*) FROM est_Movimentacoes m WHERE m.Id_Nota = n.Id_Nota AND m.Entrada_Saida = 1)),"
        " SUM((SELECT COUNT(*) FROM crb_Titulos t WHERE t.Id_Nota = n.Id_Nota)),"
        " SUM((SELECT COUNT(*) FROM crb_Titulos t WHERE t.Id_Nota = n.Id_Nota AND t.Situacao = 3)),"
        " SUM((SELECT COUNT(*) FROM crb_Parcelas p JOIN crb_Titulos t ON t.Id_Titulo = p.Id_Titulo WHERE t.Id_Nota = n.Id_Nota)),"
        " SUM((SELECT COUNT(*) FROM crb_Pagamentos g JOIN crb_Parcelas p ON p.Id_Parcela = g.Id_Parcela"
        "  JOIN crb_Titulos t ON t.Id_Titulo = p.Id_Titulo WHERE t.Id_Nota = n.Id_Nota)),"
        " SUM((SELECT COUNT(*) FROM crb_Cheques c JOIN crb_Parcelas p ON p.Id_Parcela = c.Id_Parcela"
        "  JOIN crb_Titulos t ON t.Id_Titulo = p.Id_Titulo WHERE t.Id_Nota = n.Id_Nota))"
        " FROM fis_Notas_Saidas n GROUP BY n.Numero");
    // Point of sale, per batch and coupon: sale rows (cancellations apart), lines, payments,
    // cards and cheques of its payment.
    const auto vendas = PorChave(
        pos, "SELECT CONCAT(ID, '/', NUMCUPOM, '/', CANCELADA), COUNT(*) FROM VENDADTO GROUP BY ID, NUMCUPOM, CANCELADA");
    const auto linhas = PorChave(pos, "SELECT CONCAT(ID, '/', NUMCUPOM), COUNT(*) FROM ITEMVENDADTO GROUP BY ID, NUMCUPOM");
    const auto pagamentos = PorChave(pos, "SELECT CONCAT(ID, '/', NUMCUPOM), COUNT(*) FROM PAGAMENTODTO GROUP BY ID, NUMCUPOM");
    const auto cartoes = PorChave(pos, "SELECT CONCAT(ID, '/', GUID), COUNT(*) FROM CARTAODTO GROUP BY ID, GUID");
    const auto cheques = PorChave(pos, "SELECT CONCAT(ID, '/', GUID), COUNT(*) FROM CHEQUEDTO GROUP BY ID, GUID");
    const auto filas = PorChave(pos, "SELECT ID, COUNT(*) FROM VALIDACAODTO GROUP BY ID");
    const auto conta = [](const std::map<QString, QString> &m, const QString &chave) {
        const auto it = m.find(chave);
        return it == m.end() ? 0 : it->second.toInt();
    };

    QSet<int> noErp;
    for (const Venda &s : fila.vendas) {
        const QString chave = s.lote + '/' + QString::number(s.cupom);
        const int n = static_cast<int>(s.produtos.size());
        const int auxiliares = s.pagamento == Pagamento::Cartao   ? conta(cartoes, s.lote + '/' + guid(s.cupom))
                               : s.pagamento == Pagamento::Cheque ? conta(cheques, s.lote + '/' + guid(s.cupom))
                                                                  : 0;
        const QString noPdv = QString("%1:%2:%3:%4:%5")
                                  .arg(conta(vendas, chave + "/N"))
                                  .arg(conta(linhas, chave))
                                  .arg(conta(pagamentos, chave))
                                  .arg(auxiliares)
                                  .arg(conta(filas, s.lote));
        const auto nf = nfs.find(QString::number(s.cupom));
        const QString inteiroNoPdv = QString("1:%1:1:%2:1").arg(n).arg(s.pagamento == Pagamento::Dinheiro ? 0 : 1);
        if (nf == nfs.end()) {
            if (noPdv != inteiroNoPdv) {
                erros << QString("coupon %1 (%2): no invoice and at the point of sale only %3 of %4")
                             .arg(s.cupom)
                             .arg(s.lote, noPdv, inteiroNoPdv);
            }
            continue;
        }
        // invoices:cancelled:items:exits:reversals:titles:cancelled titles:instalments:payments:cheques
        const QString esperado = QString("1:0:%1:%1:0:1:0:%2:%3:%4")
                                     .arg(n)
                                     .arg(s.pagamento == Pagamento::Cartao ? 2 : 1)
                                     .arg(s.pagamento == Pagamento::Dinheiro ? 1 : 0)
                                     .arg(s.pagamento == Pagamento::Cheque ? 1 : 0);
        if (nf->second != esperado) {
            erros << QString("coupon %1 (%2): the ERP holds %3, whole is %4").arg(s.cupom).arg(s.lote, nf->second, esperado);
        }
        if (!noPdv.startsWith("0:0:0:0:")) {
            erros << QString("coupon %1 (%2): invoice stored and still at the point of sale %3").arg(s.cupom).arg(s.lote, noPdv);
        }
        noErp.insert(s.cupom);
    }

    for (const Cancelamento &k : fila.cancelamentos) {
        const QString noPdv =
            QString("%1:%2").arg(conta(vendas, k.lote + '/' + QString::number(k.cupom) + "/S")).arg(conta(filas, k.lote));
        const auto nf = nfs.find(QString::number(k.cupom));
        if (nf == nfs.end()) {
            erros << QString("cancelled coupon %1: its invoice is gone").arg(k.cupom);
            continue;
        }
        const QStringList c = nf->second.split(':');
        const int itens = c[2].toInt();
        const QString cancelada = QString("1:1:%1:%1:%1:1:1").arg(itens);
        const QString aberta = QString("1:0:%1:%1:0:1:0").arg(itens);
        const QString estado = QStringList(c.mid(0, 7)).join(':');
        if (!(estado == cancelada && noPdv.startsWith("0:")) && !(estado == aberta && noPdv == "1:1")) {
            erros << QString("cancellation of coupon %1 (%2): the ERP holds %3, the point of sale %4")
                         .arg(k.cupom)
                         .arg(k.lote, nf->second, noPdv);
        }
    }

    const auto noErpZ =
        PorChave(erp, "SELECT DATE_FORMAT(Data_Reducao, '%d%m%Y'), COUNT(*) FROM pdv_ReducoesZ GROUP BY Data_Reducao");
    const auto noPdvZ = PorChave(pos, "SELECT CONCAT(ID, '/', DATAMOVI), COUNT(*) FROM REDUCAOZDTO GROUP BY ID, DATAMOVI");
    for (const Reducao &r : fila.reducoes) {
        const int naFila = conta(filas, r.lote);
        const int pdv = conta(noPdvZ, r.lote + '/' + r.dia);
        const int guardada = conta(noErpZ, r.dia);
        if (!((pdv == 1 && naFila == 1 && guardada == 0) || (pdv == 0 && guardada == 1))) {
            erros << QString("Z-reduction %1 (%2): %3 stored, %4 at the point of sale, queue row %5")
                         .arg(r.dia, r.lote)
                         .arg(guardada)
                         .arg(pdv)
                         .arg(naFila);
        }
    }
    return noErp;
}

TEST(ImportFaults, RefusalsDeadlocksAndTimeoutsAnywhereLoseNoSaleAndDoubleNone)
{
    ScratchDatabases dbs;
    qp::test::SeedStore(dbs);
    RawSql &erp = dbs.erpSql();
    RawSql &pos = dbs.exportaSql();
    // Fifteen products, so that the products' date of a group covers many rows.
    erp.exec("INSERT INTO est_Produtos (Id_Produto, Descricao, Id_Grupo, NCM, Id_Faixa_Tributacao, Id_Origem_CST, Preco_Loja,"
             " Preco_Promocao, Preco_Medio_Compra, Preco_Unitario_Reposicao, Custo_Medio)"
             " SELECT seq, CONCAT('Produto ', seq), 1, '1111', 0, '0', 10, 8, 4, 5, 4.5 FROM seq_1004_to_1015");

    std::mt19937 random(20261215);
    const auto entre = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto novaVenda = [&](const QString &lote, int cupom) {
        Venda s{lote, cupom, dia(entre(1, 28)), {}, static_cast<Pagamento>(entre(0, 2))};
        for (int i = entre(1, 4); i > 0; --i) {
            s.produtos.push_back(1001 + entre(0, 14));
        }
        return s;
    };

    // Twelve sales imported first, so that the backlog can cancel them.
    Fila antes;
    for (int cupom = 1; cupom <= 12; ++cupom) {
        antes.lotes.push_back(QString("P-%1").arg(cupom));
        antes.vendas.push_back(novaVenda(antes.lotes.back(), cupom));
    }
    Enfileira(pos, antes);
    ImportOnceProcess program(dbs.erp);
    ASSERT_EQ(program.run(), 0) << program.output().toStdString();

    // The backlog arrives in four waves while the runs go on, each with batches of 1 to 40
    // sales, cancellations of the earlier sales in batches of one to five, and Z-reductions
    // alone and with sales.
    Fila fila;
    int cupom = 100;
    int cancelado = 0;
    int reducao = 0;
    const auto onda = [&](int n) {
        Fila nova;
        const std::vector<int> tamanhos = {1, 2, 19, 20, 21, 40, 0, 1, 3, 5};
        for (size_t i = 0; i < tamanhos.size(); ++i) {
            const QString lote = QString("L%1-%2").arg(n).arg(i + 1, 2, 10, QChar('0'));
            nova.lotes.push_back(lote);
            for (int k = 0; k < tamanhos[(i + n) % tamanhos.size()]; ++k) {
                nova.vendas.push_back(novaVenda(lote, ++cupom));
            }
            if (i % 4 == 2 || tamanhos[(i + n) % tamanhos.size()] == 0) {
                nova.reducoes.push_back({lote, dia(++reducao)});
            }
            if (i % 4 == 1 && cancelado < 12) {
                const QString canc = QString("C%1-%2").arg(n).arg(i + 1, 2, 10, QChar('0'));
                nova.lotes.push_back(canc);
                for (int k = entre(1, 5); k > 0 && cancelado < 12; --k) {
                    ++cancelado;
                    nova.cancelamentos.push_back({canc, cancelado, antes.vendas[cancelado - 1].dia});
                }
            }
        }
        Enfileira(pos, nova);
        fila.lotes.insert(fila.lotes.end(), nova.lotes.begin(), nova.lotes.end());
        fila.vendas.insert(fila.vendas.end(), nova.vendas.begin(), nova.vendas.end());
        fila.cancelamentos.insert(fila.cancelamentos.end(), nova.cancelamentos.begin(), nova.cancelamentos.end());
        fila.reducoes.insert(fila.reducoes.end(), nova.reducoes.begin(), nova.reducoes.end());
    };
    InstalaFalhas(erp);

    static const QRegularExpression gerada("NF: 001-(\\d+) gerada corretamente\\.");
    QSet<int> ditas;
    QSet<int> noErp;
    int falhas = 0;
    for (int rodada = 1; rodada <= 10; ++rodada) {
        SCOPED_TRACE("run " + std::to_string(rodada));
        if (rodada % 2 == 1 && rodada < 8) {
            onda(rodada / 2 + 1);
        }
        // Odd runs refuse many rows everywhere, even runs few but a group's dates often.
        erp.exec(QString("UPDATE falha_injetada SET semente = %1, recusa = %2, produtos = %3, impasse = %4, espera = %5")
                     .arg(rodada)
                     .arg(rodada % 2 ? 40 : 3)
                     .arg(rodada % 2 ? 60 : 80)
                     .arg(rodada % 3 == 0 ? 4 : 0)
                     .arg(rodada % 4 == 0 ? 1 : 0));
        const int codigo = program.run();
        ASSERT_TRUE(codigo == 0 || codigo == 1) << program.output().toStdString();
        falhas += codigo;
        QStringList erros;
        const QSet<int> agora = VerificaInvariante(dbs, fila, erros);
        EXPECT_TRUE(erros.isEmpty()) << erros.join('\n').toStdString();
        // Only the invoices this run committed were said to be generated, and once.
        auto it = gerada.globalMatch(program.output());
        while (it.hasNext()) {
            const int numero = it.next().captured(1).toInt();
            if (numero > 100) {
                EXPECT_TRUE(agora.contains(numero) && !noErp.contains(numero) && !ditas.contains(numero))
                    << "coupon " << numero << " said to be generated";
                ditas.insert(numero);
            }
        }
        noErp = agora;
        std::printf("run %d: exit %d, %lld of %zu sales in the ERP\n", rodada, codigo, static_cast<long long>(agora.size()),
                    fila.vendas.size());
    }
    EXPECT_GT(falhas, 0) << "no run met a failure: the injection did nothing";

    RemoveFalhas(erp);
    ASSERT_EQ(program.run(), 0) << program.output().toStdString();
    QStringList erros;
    EXPECT_EQ(VerificaInvariante(dbs, fila, erros).size(), static_cast<qsizetype>(fila.vendas.size()));
    EXPECT_TRUE(erros.isEmpty()) << erros.join('\n').toStdString();
    EXPECT_EQ(qp::test::RowsLeftInPos(pos), 0);
    EXPECT_EQ(pos.value("SELECT COUNT(*) FROM REDUCAOZDTO"), "0");
    EXPECT_EQ(erp.value("SELECT COUNT(*) FROM fis_Notas_Saidas WHERE Situacao = 1"), "12");
    EXPECT_EQ(erp.value("SELECT Id_Nota_Saida >= (SELECT MAX(Id_Nota) FROM fis_Notas_Saidas) FROM sis_IDs"), "1");
}

} // namespace
