// The export's throughput, measured against what the same server can do with the same rows:
// N products and N/2 customers are exported from a seeded ERP into the point-of-sale import
// database (the run as the window runs it: events every few hundred rows, the rows as
// multi-row INSERTs). Then its two floors, on the same server:
//   read + load  the steps' own sources read as plain streams (nothing done with the rows),
//                plus the rows the export wrote loaded again, into the same tables emptied,
//                with LOAD DATA LOCAL INFILE: what any export of these rows must at least do;
//   load         the LOAD DATA alone, the server's own bulk path.
//
//   bench_export [N]     N products (default 100000), N/2 customers; the server from
//                        QP_DB_* like the tests
//
// Seeding and the writing of the floor's files are not timed. It prints the statements the
// server was sent per 1 000 exported rows, the CPU time of the program and, for the server of
// QP_DB_DIR, of the server, each step's wall time, and the ratio of each floor's time to the
// export's. The peak RSS is read right after the export, before anything of the floors is in
// memory. "exporting ..." and "exported" are printed as the export starts and ends, for a
// profiler to attach in between.
#include "CpuServidor.h"
#include "TestServer.h"
#include "base/LogSink.h"
#include "base/TimeZone.h"
#include "export/ExportSql.h"
#include "export/ExportacaoPelmora.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <mysql.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using qp::test::ScratchDatabases;

double segundos(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// CPU seconds (user and system) of this process, all its threads.
double cpuProprio()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double picoRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// The run's lines: the totals and any error are printed, each step's wall time kept.
class Linhas : public qp::LogSink {
public:
    Linhas() { m_relogio.start(); }

    void Registra_Log(const QString &text) override
    {
        if (text.startsWith(QLatin1String("Exportando ")) || text.startsWith(QLatin1String("Finalizando"))) {
            marca(text);
        }
        if (text.startsWith(QLatin1String("Total")) || text.startsWith(QLatin1String("Erro")) ||
            text.startsWith(QLatin1String("*")))
            std::printf("  log: %s\n", text.toUtf8().constData());
        if (text.startsWith(QLatin1String("Final da")))
            marca({});
    }
    void Registra_Erro(const QString &text) override { Registra_Log(text); }

    // "step 1.23 s" for each step that ran.
    QString passos() const { return m_passos.join(QLatin1String(", ")); }

private:
    void marca(const QString &proximo)
    {
        const double agora = static_cast<double>(m_relogio.nsecsElapsed()) / 1e9;
        static const std::pair<const char *, const char *> kNomes[] = {
            {"Exportando Grupos", "groups"},      {"Exportando Produtos", "products"},       {"Exportando Códigos", "barcodes"},
            {"Exportando Clientes", "customers"}, {"Exportando Vendedores", "salespersons"}, {"Finalizando", "closing row"}};
        for (const auto &[inicio, nome] : kNomes) {
            if (m_atual.startsWith(QString::fromUtf8(inicio)))
                m_passos << QStringLiteral("%1 %2 s").arg(QLatin1String(nome)).arg(agora - m_desde, 0, 'f', 2);
        }
        m_atual = proximo;
        m_desde = agora;
    }

    QElapsedTimer m_relogio;
    QString m_atual;
    double m_desde = 0;
    QStringList m_passos;
};

// A plain client connection for the floor, with LOAD DATA LOCAL allowed.
class Cliente {
public:
    explicit Cliente(const QString &database)
    {
        const qp::test::ServerParams p = qp::test::serverParams();
        m_mysql = mysql_init(nullptr);
        unsigned int local = 1;
        mysql_optionsv(m_mysql, MYSQL_OPT_LOCAL_INFILE, &local);
        mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const QByteArray host = p.host.toUtf8(), user = p.user.toUtf8(), pw = p.password.toUtf8(), db = database.toUtf8();
        if (!mysql_real_connect(m_mysql, host.constData(), user.constData(), pw.constData(), db.constData(),
                                static_cast<unsigned>(p.port), nullptr, 0)) {
            falha("connect");
        }
    }
    ~Cliente() { mysql_close(m_mysql); }
    Cliente(const Cliente &) = delete;
    Cliente &operator=(const Cliente &) = delete;

    void exec(const std::string &sql)
    {
        if (mysql_real_query(m_mysql, sql.data(), sql.size()) != 0) {
            falha(sql.substr(0, 200));
        }
        if (MYSQL_RES *r = mysql_store_result(m_mysql)) {
            mysql_free_result(r);
        }
    }

    // The first column of the first row.
    long long numero(const std::string &sql)
    {
        if (mysql_real_query(m_mysql, sql.data(), sql.size()) != 0) {
            falha(sql);
        }
        MYSQL_RES *r = mysql_store_result(m_mysql);
        MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
        const long long n = row && row[0] ? std::atoll(row[0]) : 0;
        if (r)
            mysql_free_result(r);
        return n;
    }

    // Statements the server has been sent, by any client, excluding this one's asking.
    long long perguntas()
    {
        return numero("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
                      " WHERE VARIABLE_NAME = 'QUESTIONS'") -
               ++m_perguntas;
    }

    // A query's rows read as a stream and let go; the number of rows.
    long le(const std::string &sql)
    {
        if (mysql_real_query(m_mysql, sql.data(), sql.size()) != 0) {
            falha(sql.substr(0, 200));
        }
        MYSQL_RES *r = mysql_use_result(m_mysql);
        if (!r) {
            falha("use_result");
        }
        long linhas = 0;
        while (mysql_fetch_row(r))
            ++linhas;
        mysql_free_result(r);
        return linhas;
    }

    // The table's rows into a tab-separated file, read as a stream; the number of rows.
    long paraArquivo(const std::string &tabela, const std::string &arquivo)
    {
        const std::string sql = "SELECT * FROM `" + tabela + "`";
        if (mysql_real_query(m_mysql, sql.data(), sql.size()) != 0) {
            falha(sql);
        }
        MYSQL_RES *r = mysql_use_result(m_mysql);
        std::FILE *f = std::fopen(arquivo.c_str(), "wb");
        if (!r || !f) {
            falha("file " + arquivo);
        }
        const unsigned n = mysql_num_fields(r);
        long linhas = 0;
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            const unsigned long *len = mysql_fetch_lengths(r);
            for (unsigned i = 0; i < n; ++i) {
                if (i)
                    std::fputc('\t', f);
                if (row[i])
                    std::fwrite(row[i], 1, len[i], f);
                else
                    std::fputs("\\N", f);
            }
            std::fputc('\n', f);
            ++linhas;
        }
        mysql_free_result(r);
        std::fclose(f);
        return linhas;
    }

private:
    [[noreturn]] void falha(const std::string &what) { throw std::runtime_error(what + ": " + mysql_error(m_mysql)); }

    MYSQL *m_mysql = nullptr;
    long long m_perguntas = 0;
};

void semeia(ScratchDatabases &dbs, int produtos, int clientes)
{
    qp::test::RawSql &erp = dbs.erpSql();
    erp.exec("INSERT INTO sis_Lojas (Id_Loja, Situacao_Regime_Fiscal) VALUES (1, 1);"
             "INSERT INTO fis_Tributacoes (Id_Tributacao, NCM, Id_Tipo_Inscricao, Aliquota_ICMS_Cupom, CST_ICMS_Saida)"
             " VALUES (1, '1111', 3, 18, '00'), (2, '2222', 3, 7, '20'), (3, '3333', 3, 0, '60');"
             "INSERT INTO fis_IPI VALUES ('1111', 0, 5, '50'), ('2222', 0, 0, '53'), ('3333', 0, 0, '53');"
             "INSERT INTO fis_PIS VALUES ('1111', 0, 1.65, '01'), ('2222', 0, 1.65, '01'), ('3333', 0, 0, '04');"
             "INSERT INTO fis_COFINS VALUES ('1111', 0, 7.6, '01'), ('2222', 0, 7.6, '01'), ('3333', 0, 0, '04')");
    // In statements of 10 000 rows, so that no packet limit is met.
    for (int de = 0; de < produtos; de += 10000) {
        const int ate = std::min(produtos, de + 10000);
        erp.exec(QString("INSERT INTO est_Produtos (Id_Produto, Descricao, Referencia, Id_Grupo, Id_Unidade_Venda, NCM,"
                         " Id_Origem_CST, Preco_Loja, Preco_Promocao, Promocao, Data_Prom_Inicio, Data_Prom_Fim,"
                         " Qtde_Por_Embalagem, Estoque_Maximo, Estoque_Minimo, Garantia_Dias)"
                         " SELECT seq, CONCAT('Produto de teste numero ', seq), CONCAT('REF', seq), 1 + seq MOD 50, 'UN',"
                         " ELT(1 + seq MOD 3, '1111', '2222', '3333'), '0', 10 + seq MOD 90, 8, seq MOD 7 = 0,"
                         " CURDATE() - INTERVAL 3 DAY, CURDATE() + INTERVAL 3 DAY, 1, 100, 5, 365"
                         " FROM seq_%1_to_%2")
                     .arg(de + 1)
                     .arg(ate));
        erp.exec(QString("INSERT INTO est_Codigos_Barras (Id_Codigo_Barras, Id_Produto, Codigo_Barras)"
                         " SELECT seq, seq, CONCAT('789', LPAD(seq, 10, '0')) FROM seq_%1_to_%2 WHERE seq MOD 2 = 0")
                     .arg(de + 1)
                     .arg(ate));
    }
    for (int de = 0; de < clientes; de += 10000) {
        const int ate = std::min(clientes, de + 10000);
        erp.exec(QString("INSERT INTO emp_Empresas (Id_Empresa, CNPJ_CPF, Razao, Pseudo, Cli_Limite_Credito)"
                         " SELECT seq, IF(seq MOD 2, '123.456.789-09', '11.222.333/0001-82'), CONCAT('Cliente ', seq),"
                         " CONCAT('Fantasia ', seq), 1000 FROM seq_%1_to_%2")
                     .arg(de + 1)
                     .arg(ate));
        erp.exec(QString("INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, Id_Tipo_Endereco, Logradouro, Numero, Bairro, CEP,"
                         " Localidade, Id_Estado, Telefone_DDD, Telefone, Celular_DDD, Celular, Cli_Flag, Cli_Codigo)"
                         " SELECT seq, seq, 1, 'Rua das Flores', '100', 'Centro', '01310-100', 'São Paulo', 'SP', '11',"
                         " '3333-4444', '11', '98765-4321', 1, seq FROM seq_%1_to_%2")
                     .arg(de + 1)
                     .arg(ate));
    }
}

int roda(int produtos)
{
    const int clientes = produtos / 2;
    ScratchDatabases dbs;
    std::printf("seeding %d products, %d customers ...\n", produtos, clientes);
    std::fflush(stdout);
    semeia(dbs, produtos, clientes);

    const qp::test::ServerParams s = qp::test::serverParams();
    qp::db::PosConnectionFields pos;
    pos.servidor = s.host;
    pos.porta = s.port;
    pos.usuario = s.user;
    pos.senha = s.password;
    pos.bancoImportacao = dbs.importa;
    qp::exp::ExportHooks hooks;
    hooks.processEvents = [] { QCoreApplication::processEvents(); };
    hooks.progress = [](int, int, int) {};
    hooks.cancelRequested = [] { return false; };
    Linhas linhas;
    qp::exp::ExportacaoPelmora run(qp::test::connectionParams(dbs.erp), pos, linhas, hooks);
    // QP_BENCH_ROWS tries another statement size than the run's own.
    if (const int rows = qEnvironmentVariableIntValue("QP_BENCH_ROWS"); rows > 0)
        run.setRowsPerStatement(rows);

    Cliente perguntas(dbs.importa);
    std::printf("exporting ...\n");
    std::fflush(stdout);
    const double rssAntes = picoRssMb();
    const long long perguntas0 = perguntas.perguntas();
    const double servidor0 = cpuServidor(), cliente0 = cpuProprio();
    const auto t0 = Clock::now();
    const qp::exp::ExportReport r = run.Executa(qp::exp::ExportSelection::FromNames({"products", "customers"}));
    const auto t1 = Clock::now();
    const double servidorExportacao = cpuServidor() - servidor0, clienteExportacao = cpuProprio() - cliente0;
    const long long enviadas = perguntas.perguntas() - perguntas0;
    const double rss = picoRssMb();
    std::printf("exported\n");
    std::fflush(stdout);
    if (!r.finalizada) {
        throw std::runtime_error("the run did not end with its closing row");
    }
    const long exportadas = r.produtos.exportados + r.clientes.exportados;
    const double tempo = segundos(t0, t1);

    // The first floor's read: the steps' own sources as plain streams, on the same server.
    Cliente erp(dbs.erp);
    const double servidorL0 = cpuServidor(), clienteL0 = cpuProprio();
    const auto l0 = Clock::now();
    const long lidas = erp.le(qp::exp::sql::Produtos_Fonte) + erp.le(qp::exp::sql::Clientes_Fonte);
    const auto l1 = Clock::now();
    const double servidorLeitura = cpuServidor() - servidorL0, clienteLeitura = cpuProprio() - clienteL0;
    const double leitura = segundos(l0, l1);

    // The load: the same rows, the same tables, the same server.
    QTemporaryDir dir;
    Cliente cliente(dbs.importa);
    const std::string arqProdutos = dir.filePath("produtos.tsv").toStdString();
    const std::string arqClientes = dir.filePath("clientes.tsv").toStdString();
    const long linhasProdutos = cliente.paraArquivo("PRODUTODTO", arqProdutos);
    const long linhasClientes = cliente.paraArquivo("CLIENTEDTO", arqClientes);
    cliente.exec("TRUNCATE TABLE PRODUTODTO");
    cliente.exec("TRUNCATE TABLE CLIENTEDTO");
    const double servidor1 = cpuServidor();
    const auto f0 = Clock::now();
    cliente.exec("LOAD DATA LOCAL INFILE '" + arqProdutos + "' INTO TABLE PRODUTODTO");
    cliente.exec("LOAD DATA LOCAL INFILE '" + arqClientes + "' INTO TABLE CLIENTEDTO");
    const auto f1 = Clock::now();
    const double servidorCarga = cpuServidor() - servidor1;
    const double carga = segundos(f0, f1);
    const long carregadas = linhasProdutos + linhasClientes;

    std::printf("export:  %ld rows (%d products, %d customers) in %.2f s = %.0f rows/s (%s)\n", exportadas, r.produtos.exportados,
                r.clientes.exportados, tempo, static_cast<double>(exportadas) / tempo, linhas.passos().toUtf8().constData());
    std::printf("         %.1f statements per 1 000 rows (%lld in all)\n",
                1000.0 * static_cast<double>(enviadas) / static_cast<double>(exportadas), enviadas);
    std::printf("read:    %ld source rows streamed in %.2f s\n", lidas, leitura);
    std::printf("load:    %ld rows with LOAD DATA in %.2f s = %.0f rows/s\n", carregadas, carga,
                static_cast<double>(carregadas) / carga);
    std::printf("ratio:   (read + load) / export = %.2f (target >= 0.75); load / export = %.2f (target >= 0.35)\n",
                (leitura + carga) / tempo, carga / tempo);
    if (servidor0 >= 0)
        std::printf("cpu:     export %.2f s here + %.2f s server; read %.2f s here + %.2f s server; load %.2f s server\n",
                    clienteExportacao, servidorExportacao, clienteLeitura, servidorLeitura, servidorCarga);
    else
        std::printf("cpu:     export %.2f s here; read %.2f s here\n", clienteExportacao, clienteLeitura);
    std::printf("memory:  peak RSS %.1f MB after the export (%.1f MB before it)\n", rss, rssAntes);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qp::ReadTimeZoneOnce();
    QCoreApplication app(argc, argv);
    int produtos = 100000;
    if (argc > 1) {
        bool ok = false;
        produtos = QString::fromLocal8Bit(argv[1]).toInt(&ok);
        if (!ok || produtos <= 0) {
            std::fprintf(stderr, "usage: %s [N]   (N products, default 100000; N/2 customers)\n", argv[0]);
            return 2;
        }
    }
    try {
        return roda(produtos);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_export: %s\n", e.what());
        return 1;
    }
}
