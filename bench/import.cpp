// The sales import's throughput, measured against what the same server can do with the same
// rows: N sales (5 lines and 2 payments each, one batch per sale) are imported, then the ERP
// rows that the import produced are written again into empty copies of their tables twice:
// as multi-row INSERTs in one transaction (the floor: nothing can write these rows faster)
// and as one autocommit INSERT per row (the replay: the same rows without any design).
//
//   bench_import [N] [--history H] [--group K] [--no-replay] [--erp-index]
//
// N sales (default 2000); the server from QP_DB_* like the tests. With --history the same
// import runs a second time on fresh databases whose stock ledger already holds H older
// movements of the sold products (loaded before timing), and both runs are printed side by
// side: a store with a past must not import slower.
//
// While the import runs, another client draws identifiers from `sis_IDs` the way an ERP
// program does (its own transaction: raise, read back, commit) every few milliseconds; its
// waits show what the import's hold on the counter row costs the rest of the ERP.
//
// Seeding and the reading back of the rows are not timed. Memory is read from getrusage
// right after the import (peak RSS so far) and at the end; every phase works in chunks of a
// few hundred rows so that neither figure depends on N.
#include "CpuServidor.h"
#include "StoreSeed.h"
#include "TestServer.h"
#include "base/TimeZone.h"
#include "db/Databases.h"
#include "import/GrupoDeVendas.h"
#include "import/ImportacaoDeVendas.h"
#include "log/ActivityLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mysql.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using qp::test::RawSql;
using qp::test::ScratchDatabases;

constexpr int kProdutos = 500; // a store's catalogue: stock balances stay per product
constexpr int kLinhasPorVenda = 5;
constexpr int kLoteSeed = 500;        // sales per seeding statement
constexpr int kLinhasPorInsert = 250; // rows per multi-row INSERT of the floor

// Sales per ERP transaction (--group K); 1 is a transaction per sale.
int g_vendasPorGrupo = qp::import::ImportacaoDeVendas::kVendasPorGrupo;
// The replay takes ten times the import: --no-replay leaves it out while trying changes.
bool g_replay = true;
// The optional ledger index an ERP's administrator may add (scripts/erp-index.sql), built in
// every run before the import is timed.
bool g_indiceErp = false;

// Statements the server was sent since it started, by every client.
long long perguntas(RawSql &sql)
{
    return sql.value("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'QUESTIONS'")
        .toLongLong();
}

double segundos(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

double cpuSegundos()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto s = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

double picoRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// The ERP tables the import inserts into, with their key (the first column).
struct Tabela {
    const char *nome;
    const char *chave;
};
constexpr Tabela kTabelas[] = {
    {"fis_Notas_Saidas", "Id_Nota"}, {"fis_Itens_Saidas", "Id_Item"}, {"est_Movimentacoes", "Id_Movimentacao"},
    {"crb_Titulos", "Id_Titulo"},    {"crb_Parcelas", "Id_Parcela"},  {"crb_Pagamentos", "Id_Pagamento"},
};

// A client connection of its own for the floor and the replay: the plain client library with
// server-side prepared statements, so that neither carries any of the product's layers.
class Cliente {
public:
    explicit Cliente(const QString &database)
    {
        const qp::test::ServerParams p = qp::test::serverParams();
        m_mysql = mysql_init(nullptr);
        mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const QByteArray host = p.host.toUtf8(), user = p.user.toUtf8(), pw = p.password.toUtf8(), db = database.toUtf8();
        if (!mysql_real_connect(m_mysql, host.constData(), user.constData(), pw.constData(), db.constData(),
                                static_cast<unsigned>(p.port), nullptr, 0)) {
            falha("connect");
        }
    }
    ~Cliente()
    {
        for (MYSQL_STMT *s : m_statements) {
            mysql_stmt_close(s);
        }
        mysql_close(m_mysql);
    }
    Cliente(const Cliente &) = delete;
    Cliente &operator=(const Cliente &) = delete;

    void exec(const std::string &sql)
    {
        if (mysql_real_query(m_mysql, sql.data(), sql.size()) != 0) {
            falha(sql);
        }
        if (MYSQL_RES *r = mysql_store_result(m_mysql)) {
            mysql_free_result(r);
        }
    }

    using Linha = std::vector<std::optional<std::string>>;
    // The rows of a query, as the server's text.
    std::vector<Linha> linhas(const std::string &sql, std::vector<std::string> *colunas = nullptr)
    {
        if (mysql_real_query(m_mysql, sql.data(), sql.size()) != 0) {
            falha(sql);
        }
        MYSQL_RES *r = mysql_store_result(m_mysql);
        if (!r) {
            falha(sql);
        }
        const unsigned n = mysql_num_fields(r);
        if (colunas) {
            colunas->clear();
            MYSQL_FIELD *f = mysql_fetch_fields(r);
            for (unsigned i = 0; i < n; ++i) {
                colunas->emplace_back(f[i].name, f[i].name_length);
            }
        }
        std::vector<Linha> out;
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            const unsigned long *len = mysql_fetch_lengths(r);
            Linha l(n);
            for (unsigned i = 0; i < n; ++i) {
                if (row[i]) {
                    l[i].emplace(row[i], len[i]);
                }
            }
            out.push_back(std::move(l));
        }
        mysql_free_result(r);
        return out;
    }

    MYSQL_STMT *prepara(const std::string &sql)
    {
        MYSQL_STMT *s = mysql_stmt_init(m_mysql);
        if (!s || mysql_stmt_prepare(s, sql.data(), sql.size()) != 0) {
            falha(sql.substr(0, 200));
        }
        m_statements.push_back(s);
        return s;
    }

    // Executes the statement with the rows' values bound as text (the server converts them
    // exactly as it did for the import's own values).
    void executa(MYSQL_STMT *s, const std::vector<Linha> &rows, size_t from, size_t count)
    {
        const size_t colunas = rows.empty() ? 0 : rows[from].size();
        m_binds.assign(count * colunas, MYSQL_BIND{});
        m_lengths.assign(count * colunas, 0);
        m_nulls.assign(count * colunas, 0);
        for (size_t r = 0; r < count; ++r) {
            const Linha &linha = rows[from + r];
            for (size_t c = 0; c < colunas; ++c) {
                const size_t k = r * colunas + c;
                MYSQL_BIND &b = m_binds[k];
                b.buffer_type = MYSQL_TYPE_STRING;
                if (linha[c]) {
                    b.buffer = const_cast<char *>(linha[c]->data());
                    m_lengths[k] = linha[c]->size();
                    b.buffer_length = m_lengths[k];
                    b.length = &m_lengths[k];
                } else {
                    m_nulls[k] = 1;
                    b.is_null = &m_nulls[k];
                }
            }
        }
        if (mysql_stmt_bind_param(s, m_binds.data()) != 0 || mysql_stmt_execute(s) != 0) {
            throw std::runtime_error(std::string("execute: ") + mysql_stmt_error(s));
        }
    }

private:
    [[noreturn]] void falha(const std::string &what) { throw std::runtime_error(what + ": " + mysql_error(m_mysql)); }

    MYSQL *m_mysql = nullptr;
    std::vector<MYSQL_STMT *> m_statements;
    std::vector<MYSQL_BIND> m_binds;
    std::vector<unsigned long> m_lengths;
    std::vector<my_bool> m_nulls;
};

std::string insertSql(const std::string &tabela, const std::vector<std::string> &colunas, size_t linhas)
{
    std::string nomes, marcas;
    for (size_t c = 0; c < colunas.size(); ++c) {
        nomes += (c ? ",`" : "`") + colunas[c] + '`';
        marcas += c ? ",?" : "?";
    }
    std::string sql = "INSERT INTO `" + tabela + "` (" + nomes + ") VALUES ";
    for (size_t r = 0; r < linhas; ++r) {
        sql += (r ? ",(" : "(") + marcas + ')';
    }
    return sql;
}

// N sales with their lines, payments and card rows, and one queue row each, in statements
// of a few hundred sales so that the seeding's memory does not grow with N.
void semeia(ScratchDatabases &dbs, int vendas)
{
    QStringList produtos;
    for (int p = 0; p < kProdutos; ++p) {
        // Every third product's group pays the commission to the sale's salesperson.
        produtos << QString("(%1, 'Produto %1', %2, '1111', 0, '0', %3, %4, 4, 5, 4.5)")
                        .arg(2001 + p)
                        .arg(p % 3 == 0 ? 2 : 1)
                        .arg(5 + p % 40)
                        .arg(4 + p % 40);
    }
    dbs.erpSql().exec("INSERT INTO est_Produtos (Id_Produto, Descricao, Id_Grupo, NCM, Id_Faixa_Tributacao, Id_Origem_CST,"
                      " Preco_Loja, Preco_Promocao, Preco_Medio_Compra, Preco_Unitario_Reposicao, Custo_Medio) VALUES " +
                      produtos.join(','));

    RawSql &pos = dbs.exportaSql();
    for (int inicio = 1; inicio <= vendas; inicio += kLoteSeed) {
        QStringList v, l, p, c, q;
        for (int cupom = inicio; cupom < inicio + kLoteSeed && cupom <= vendas; ++cupom) {
            const QString id = QString("'PDV01-%1'").arg(cupom, 7, 10, QChar('0'));
            int total = 0;
            for (int k = 0; k < kLinhasPorVenda; ++k) {
                const int produto = 2001 + (cupom * 7 + k * 131) % kProdutos;
                const int qtd = 1 + (cupom + k) % 3;
                const int preco = 5 + (produto % 40);
                total += qtd * preco;
                l << QString("(%1, %2, %3, 'UN', 18, '%4', %5, %5, %6, 0, 0)")
                         .arg(id)
                         .arg(cupom)
                         .arg(produto)
                         .arg(k == 4 ? 'F' : 'T')
                         .arg(qtd)
                         .arg(preco);
            }
            // A discount of 1.00 spread over the lines; part cash (with change), the rest by card.
            v << QString("(%1, %2, 'N', 1, 'ECF001', 0, '05122016', '7', 'caixa1', %3, 0, 1)").arg(id).arg(cupom).arg(total);
            const QString guid = QString("'G%1'").arg(cupom);
            p << QString("(%1, %2, '01', 20, 1, NULL)").arg(id).arg(cupom)
              << QString("(%1, %2, '02', %3, 0, %4)").arg(id).arg(cupom).arg(total - 1 - 19).arg(guid);
            c << QString("(%1, %2, 2)").arg(id, guid);
            q << QString("(1, %1)").arg(id);
        }
        pos.exec("INSERT INTO VENDADTO (ID, NUMCUPOM, CANCELADA, CLIENTE, NUMSERIE, NUMPRE, DATAMOVI, VENDEDOR, OPERADOR,"
                 " TOTVENDA, VALACRES, VALDESC) VALUES " +
                 v.join(','));
        pos.exec("INSERT INTO ITEMVENDADTO (ID, NUMCUPOM, PRODUTO, UNIDMEDI, ALIQUOTA, TIPOALIQ, QTDVENDA, QTDEMBAL, PCOVENDA,"
                 " DESCITEM, ACREITEM) VALUES " +
                 l.join(','));
        pos.exec("INSERT INTO PAGAMENTODTO (ID, NUMCUPOM, CODESPEC, VALRECEB, VALTROCO, GUID) VALUES " + p.join(','));
        pos.exec("INSERT INTO CARTAODTO (ID, GUID, QTD_PARC) VALUES " + c.join(','));
        pos.exec("INSERT INTO VALIDACAODTO (CODLOJA, ID) VALUES " + q.join(','));
    }
}

// H older movements of the catalogue's products (all of them are sold), in and out of the
// fiscal stock, as a store's past leaves them; generated by the server in one statement.
void carregaHistoria(ScratchDatabases &dbs, long long historia)
{
    if (historia <= 0) {
        return;
    }
    dbs.erpSql().exec(QString("INSERT INTO est_Movimentacoes (Id_Loja, Id_Produto, Entrada_Saida, Quantidade, Estoque_R,"
                              " Estoque_F, Tipo, Data_Movimentacao, Incluido_Por) SELECT 1, 2001 + seq % %1,"
                              " IF(seq % 3 = 0, 1, -1), 1 + seq % 7, 1, seq % 10 <> 0, IF(seq % 3 = 0, 1, -7),"
                              " DATE_SUB('2016-12-01', INTERVAL seq % 1500 DAY), 'historia' FROM seq_1_to_%2")
                          .arg(kProdutos)
                          .arg(historia));
}

// Another ERP program drawing identifiers while the import runs: a transaction of its own
// that raises a counter of store 1, reads it back and commits, every few milliseconds.
class OutroCliente {
public:
    explicit OutroCliente(const QString &database) : m_database(database)
    {
        m_thread = std::thread([this] { roda(); });
    }
    ~OutroCliente() { para(); }
    OutroCliente(const OutroCliente &) = delete;
    OutroCliente &operator=(const OutroCliente &) = delete;

    // The draws' durations in milliseconds, sorted.
    std::vector<double> para()
    {
        m_parar = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        std::sort(m_esperas.begin(), m_esperas.end());
        return m_esperas;
    }

private:
    void roda()
    {
        mysql_thread_init();
        try {
            Cliente c(m_database);
            while (!m_parar) {
                const auto inicio = Clock::now();
                c.exec("START TRANSACTION");
                c.exec("UPDATE sis_IDs SET Id_Pedido_Compra = Id_Pedido_Compra + 1 WHERE Id_Loja = 1");
                c.linhas("SELECT Id_Pedido_Compra FROM sis_IDs WHERE Id_Loja = 1");
                c.exec("COMMIT");
                m_esperas.push_back(1000.0 * segundos(inicio, Clock::now()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_import: the other client stopped: %s\n", e.what());
        }
        mysql_thread_end();
    }

    QString m_database;
    std::atomic<bool> m_parar{false};
    std::vector<double> m_esperas;
    std::thread m_thread;
};

double quantil(const std::vector<double> &ordenados, double q)
{
    if (ordenados.empty()) {
        return 0;
    }
    const size_t i = std::min(ordenados.size() - 1, static_cast<size_t>(q * static_cast<double>(ordenados.size())));
    return ordenados[i];
}

// Reads a table's rows in key order, a chunk at a time, and hands each chunk to `escreve`
// (timed); returns the seconds spent writing.
template <typename Escreve>
double percorre(Cliente &leitor, const Tabela &t, Escreve escreve)
{
    double tempo = 0;
    std::string ultima = "-2147483648";
    std::vector<std::string> colunas;
    for (;;) {
        const std::vector<Cliente::Linha> rows =
            leitor.linhas("SELECT * FROM `" + std::string(t.nome) + "` WHERE `" + t.chave + "` > " + ultima + " ORDER BY `" +
                              t.chave + "` LIMIT " + std::to_string(kLinhasPorInsert),
                          &colunas);
        if (rows.empty()) {
            return tempo;
        }
        ultima = *rows.back()[0];
        const auto inicio = Clock::now();
        escreve(colunas, rows);
        tempo += segundos(inicio, Clock::now());
    }
}

struct Resultado {
    double segundos = 0;
    long long linhas = 0;
};

// The floor: every row again as multi-row INSERTs with bound values, one transaction.
Resultado piso(const QString &database)
{
    Cliente leitor(database), escritor(database);
    Resultado r;
    for (const Tabela &t : kTabelas) {
        escritor.exec("CREATE TABLE `bench_piso_" + std::string(t.nome) + "` LIKE `" + t.nome + '`');
    }
    auto inicio = Clock::now();
    escritor.exec("START TRANSACTION");
    r.segundos += segundos(inicio, Clock::now());
    for (const Tabela &t : kTabelas) {
        const std::string destino = "bench_piso_" + std::string(t.nome);
        MYSQL_STMT *cheio = nullptr;
        r.segundos += percorre(leitor, t, [&](const std::vector<std::string> &colunas, const std::vector<Cliente::Linha> &rows) {
            MYSQL_STMT *s = nullptr;
            if (rows.size() == static_cast<size_t>(kLinhasPorInsert)) {
                if (!cheio) {
                    cheio = escritor.prepara(insertSql(destino, colunas, rows.size()));
                }
                s = cheio;
            } else {
                s = escritor.prepara(insertSql(destino, colunas, rows.size()));
            }
            escritor.executa(s, rows, 0, rows.size());
            r.linhas += static_cast<long long>(rows.size());
        });
    }
    inicio = Clock::now();
    escritor.exec("COMMIT");
    r.segundos += segundos(inicio, Clock::now());
    return r;
}

// The replay: the same rows, one prepared INSERT per row, each its own (autocommit) transaction.
Resultado replay(const QString &database)
{
    Cliente leitor(database), escritor(database);
    Resultado r;
    for (const Tabela &t : kTabelas) {
        escritor.exec("CREATE TABLE `bench_replay_" + std::string(t.nome) + "` LIKE `" + t.nome + '`');
    }
    for (const Tabela &t : kTabelas) {
        const std::string destino = "bench_replay_" + std::string(t.nome);
        MYSQL_STMT *um = nullptr;
        r.segundos += percorre(leitor, t, [&](const std::vector<std::string> &colunas, const std::vector<Cliente::Linha> &rows) {
            if (!um) {
                um = escritor.prepara(insertSql(destino, colunas, 1));
            }
            for (size_t i = 0; i < rows.size(); ++i) {
                escritor.executa(um, rows, i, 1);
            }
            r.linhas += static_cast<long long>(rows.size());
        });
    }
    return r;
}

// What one run measured.
struct Medida {
    long long historia = 0;
    int ciclos = 0;
    double importacao = 0; // seconds
    double cpu = 0;
    double cpuServidor = -1; // the server's, all its clients (the other client's draws too)
    double rssImportacao = 0;
    double rssAntes = 0;         // peak RSS once seeded, before the import
    std::vector<double> esperas; // the other client's identifier draws, ms, sorted
    Resultado piso, replay;      // only in the run without history
    long long linhasErp = 0;
    double instrucoesPorVenda = 0; // statements the import sent, per sale
};

Medida mede(int vendas, long long historia, bool comPiso)
{
    Medida m;
    m.historia = historia;
    QTemporaryDir dir;
    ScratchDatabases dbs;
    qp::test::SeedStore(dbs);
    semeia(dbs, vendas);
    carregaHistoria(dbs, historia);
    if (g_indiceErp) {
        QFile indice(QStringLiteral(QP_SOURCE_DIR "/scripts/erp-index.sql"));
        if (!indice.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("cannot read scripts/erp-index.sql");
        }
        dbs.erpSql().exec(QString::fromUtf8(indice.readAll()));
    }

    qp::log::ActivityLog log;
    log.setDirectory(dir.path());
    log.setProcessEvents(false);
    // The window's part: the screen's lines are taken as they are announced.
    QObject::connect(&log, &qp::log::ActivityLog::flushRequested, &log, [&log] { log.takePending(); });
    qp::db::Databases databases(log);
    if (!databases.Conecta_DB_Quor(qp::test::connectionParams(dbs.erp))) {
        throw std::runtime_error("cannot connect the service's databases");
    }
    qp::import::ImportacaoDeVendas importacao(databases, log, 4321);
    importacao.setVendasPorGrupo(g_vendasPorGrupo);
    QCoreApplication::processEvents();

    m.rssAntes = picoRssMb();
    const long long perguntasInicio = perguntas(dbs.erpSql());
    OutroCliente outro(dbs.erp);
    const auto inicio = Clock::now();
    const double cpuInicio = cpuSegundos();
    const double servidorInicio = cpuServidor();
    const auto monotonico = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    // For profiles: the import's window on the clock perf record -k CLOCK_MONOTONIC uses.
    if (qEnvironmentVariableIsSet("QP_BENCH_MARKS"))
        std::fprintf(stderr, "import from %.6f\n", monotonico());
    for (;;) {
        const qp::import::RelatorioDoCiclo report = importacao.Processa_Validacoes();
        QCoreApplication::processEvents();
        ++m.ciclos;
        if (report.mantidos > 0) {
            throw std::runtime_error("a batch failed; see the log in " + dir.path().toStdString());
        }
        if (report.concluidos == 0) {
            break;
        }
    }
    m.importacao = segundos(inicio, Clock::now());
    if (qEnvironmentVariableIsSet("QP_BENCH_MARKS"))
        std::fprintf(stderr, "import to %.6f\n", monotonico());
    m.cpu = cpuSegundos() - cpuInicio;
    if (servidorInicio >= 0)
        m.cpuServidor = cpuServidor() - servidorInicio;
    m.esperas = outro.para();
    m.rssImportacao = picoRssMb();
    // Less the other client's (four a draw) and the two counter reads.
    m.instrucoesPorVenda =
        static_cast<double>(perguntas(dbs.erpSql()) - perguntasInicio - 4 * static_cast<long long>(m.esperas.size()) - 2) /
        vendas;
    databases.closeAll();

    // Everything was imported, with the rows the sales call for.
    RawSql &erp = dbs.erpSql();
    const long long notas = erp.value("SELECT COUNT(*) FROM fis_Notas_Saidas").toLongLong();
    const long long itens = erp.value("SELECT COUNT(*) FROM fis_Itens_Saidas").toLongLong();
    const long long movimentos =
        erp.value("SELECT COUNT(*) FROM est_Movimentacoes WHERE Incluido_Por <> 'historia'").toLongLong();
    // On credit: the cash entry and the card's two instalments, the entry's payment.
    const long long titulos = erp.value("SELECT COUNT(*) FROM crb_Titulos").toLongLong();
    const long long parcelas = erp.value("SELECT COUNT(*) FROM crb_Parcelas").toLongLong();
    const long long pagamentos = erp.value("SELECT COUNT(*) FROM crb_Pagamentos").toLongLong();
    const QString resto = dbs.exportaSql().value("SELECT (SELECT COUNT(*) FROM VALIDACAODTO) + (SELECT COUNT(*) FROM VENDADTO)"
                                                 " + (SELECT COUNT(*) FROM ITEMVENDADTO) + (SELECT COUNT(*) FROM PAGAMENTODTO)"
                                                 " + (SELECT COUNT(*) FROM CARTAODTO)");
    if (notas != vendas || itens != vendas * kLinhasPorVenda || movimentos != itens || titulos != vendas ||
        parcelas != 3 * vendas || pagamentos != vendas || resto != "0") {
        throw std::runtime_error(QString("incomplete import: %1 invoices, %2 items, %3 ledger rows, %4 titles, %5 instalments,"
                                         " %6 payments, %7 POS rows left")
                                     .arg(notas)
                                     .arg(itens)
                                     .arg(movimentos)
                                     .arg(titulos)
                                     .arg(parcelas)
                                     .arg(pagamentos)
                                     .arg(resto)
                                     .toStdString());
    }
    // The last sale's balance is the ledger's, history included: nothing was lost on the way.
    const QString ultimo = erp.value("SELECT CONCAT(i.Id_Produto, ':', i.Saldo) FROM fis_Itens_Saidas i"
                                     " ORDER BY i.Id_Item DESC LIMIT 1");
    const QString produto = ultimo.section(':', 0, 0);
    const double esperado =
        erp.value("SELECT COALESCE(SUM(Entrada_Saida * Quantidade), 0) FROM est_Movimentacoes WHERE Estoque_F AND Id_Produto = " +
                  produto + " AND NOT Id_Item <=> (SELECT MAX(Id_Item) FROM fis_Itens_Saidas WHERE Id_Produto = " + produto + ")")
            .toDouble();
    if (std::abs(ultimo.section(':', 1).toDouble() - esperado) > 0.00005) {
        throw std::runtime_error(
            QString("the last item's balance %1 is not the ledger's %2").arg(ultimo).arg(esperado).toStdString());
    }
    m.linhasErp = notas + itens + movimentos + titulos + parcelas + pagamentos;

    if (comPiso) {
        m.piso = piso(dbs.erp);
        if (g_replay) {
            m.replay = replay(dbs.erp);
        }
        if (m.piso.linhas != m.linhasErp || (g_replay && m.replay.linhas != m.piso.linhas)) {
            throw std::runtime_error("the floor or the replay did not write every row");
        }
    }
    return m;
}

int roda(int vendas, long long historia)
{
    std::vector<Medida> runs;
    runs.push_back(mede(vendas, 0, true));
    if (historia > 0) {
        runs.push_back(mede(vendas, historia, false));
    }
    const Medida &base = runs.front();
    const auto coluna = [&](const char *rotulo, auto valor) {
        std::printf("%-24s", rotulo);
        for (const Medida &m : runs) {
            std::printf("  %-26s", valor(m).c_str());
        }
        std::printf("\n");
    };
    const auto fmt = [](const char *f, auto... v) {
        char b[64];
        std::snprintf(b, sizeof b, f, v...);
        return std::string(b);
    };

    std::printf("sales                   %d (5 lines, 2 payments each; one batch per sale)\n", vendas);
    std::printf("sales per transaction   up to %d (and about %lld ms)\n", g_vendasPorGrupo,
                static_cast<long long>(qp::import::GrupoDeVendas::kGrupoMs));
    std::printf("ERP rows                %lld per run (invoices, items, ledger rows, titles, instalments, payments)\n",
                base.linhasErp);
    if (g_indiceErp) {
        std::printf("ledger index            est_Movimentacoes_Saldo (scripts/erp-index.sql) in every run\n");
    }
    coluna("older ledger movements", [&](const Medida &m) { return fmt("%lld", m.historia); });
    coluna("import", [&](const Medida &m) { return fmt("%.3f s  %.1f sales/s", m.importacao, vendas / m.importacao); });
    coluna("  import cycles", [&](const Medida &m) { return fmt("%d", m.ciclos); });
    coluna("  of which client CPU", [&](const Medida &m) { return fmt("%.3f s", m.cpu); });
    coluna("  server CPU meanwhile",
           [&](const Medida &m) { return m.cpuServidor < 0 ? std::string("(server not local)") : fmt("%.3f s", m.cpuServidor); });
    coluna("  statements per sale", [&](const Medida &m) { return fmt("%.2f", m.instrucoesPorVenda); });
    coluna("import / floor", [&](const Medida &m) { return fmt("%.1f %%", 100.0 * base.piso.segundos / m.importacao); });
    coluna("vs no history", [&](const Medida &m) { return fmt("%.1f %%", 100.0 * base.importacao / m.importacao); });
    coluna("other client's id draw", [&](const Medida &m) {
        return fmt("%.2f / %.2f / %.2f ms", quantil(m.esperas, 0.5), quantil(m.esperas, 0.99),
                   m.esperas.empty() ? 0.0 : m.esperas.back());
    });
    coluna("  (median / p99 / max)", [&](const Medida &m) { return fmt("%zu draws", m.esperas.size()); });
    coluna("peak RSS before import", [&](const Medida &m) { return fmt("%.1f MB", m.rssAntes); });
    coluna("peak RSS after import", [&](const Medida &m) { return fmt("%.1f MB", m.rssImportacao); });
    std::printf("floor                   %8.3f s  (multi-row INSERT of %d rows, one transaction; same rows in both runs)\n",
                base.piso.segundos, kLinhasPorInsert);
    if (g_replay) {
        std::printf("replay                  %8.3f s  (one autocommit INSERT per row)\n", base.replay.segundos);
    }
    std::printf("targets                 import / floor >= 35 %% (stretch 50 %%); with history >= 85 %% of without;"
                " id draw p99 <= 10 ms\n");
    std::printf("peak RSS at the end     %8.1f MB\n", picoRssMb());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qp::ReadTimeZoneOnce();
    QCoreApplication app(argc, argv);
    int vendas = 2000;
    long long historia = 0;
    const auto uso = [&] {
        std::fprintf(stderr,
                     "usage: %s [N] [--history H] [--group K] [--no-replay] [--erp-index]   (N sales, default 2000; H older "
                     "ledger movements;"
                     " K sales per ERP transaction, default %d)\n",
                     argv[0], qp::import::ImportacaoDeVendas::kVendasPorGrupo);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        bool ok = false;
        if (arg == QLatin1String("--history")) {
            if (++i >= argc) {
                return uso();
            }
            historia = QString::fromLocal8Bit(argv[i]).toLongLong(&ok);
            if (!ok || historia < 0) {
                return uso();
            }
        } else if (arg == QLatin1String("--no-replay")) {
            g_replay = false;
        } else if (arg == QLatin1String("--erp-index")) {
            g_indiceErp = true;
        } else if (arg == QLatin1String("--group")) {
            if (++i >= argc) {
                return uso();
            }
            g_vendasPorGrupo = QString::fromLocal8Bit(argv[i]).toInt(&ok);
            if (!ok || g_vendasPorGrupo < 1) {
                return uso();
            }
        } else {
            vendas = arg.toInt(&ok);
            if (!ok || vendas <= 0) {
                return uso();
            }
        }
    }
    try {
        return roda(vendas, historia);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_import: %s\n", e.what());
        return 1;
    }
}
