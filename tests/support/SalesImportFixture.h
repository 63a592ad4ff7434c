#pragma once

// The sales import against the real server: a store with one customer, one register, three
// payment forms and three products, connected like the service connects; each test adds
// its sales in a few lines of SQL and reads back what the ERP and the export database hold.
#include "TestServer.h"
#include "db/Databases.h"
#include "import/SalesImport.h"
#include "log/ActivityLog.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Readable values in the failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (const QString &text : list) {
        *os << " \"" << text.toStdString() << '"';
    }
    *os << " }";
}

namespace qp::test {

// The ERP master data the sales of the tests need, and the point-of-sale connection of the
// parameter row pointing at the scratch databases.
inline void SeedStore(ScratchDatabases &dbs)
{
    const ServerParams server = serverParams();
    dbs.erpSql().exec(QString("INSERT INTO sis_Parametros (Servidor_Pelmora, Porta_Pelmora, Usuario_Pelmora, Senha_Pelmora,"
                              " DB_Importa_Pelmora, DB_Exporta_Pelmora) VALUES ('%1', %2, '%3', '%4', '%5', '%6')")
                          .arg(server.host)
                          .arg(server.port)
                          .arg(server.user, server.password, dbs.importa, dbs.exporta));
    dbs.erpSql().exec(
        "INSERT INTO sis_Lojas (Id_Loja, Id_Condicao_Pagamento_Cupom_A_Vista, Id_Condicao_Pagamento_Cupom_A_Prazo,"
        " Situacao_Regime_Fiscal) VALUES (1, 2, 3, 1);"
        "INSERT INTO sis_IDs (Id_Loja, Id_Nota_Saida) VALUES (1, 500);"
        "INSERT INTO geo_Paises VALUES (1058, 'Brasil');"
        "INSERT INTO emp_Empresas (Id_Empresa, CNPJ_CPF, Id_Tipo_Inscricao, Razao, Cli_Id_Condicao_Pagamento)"
        " VALUES (10, '123.456.789-09', 1, 'Cliente Um', 4);"
        "INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, Id_Tipo_Endereco, Logradouro, Numero, Complemento, Bairro,"
        " CEP, Localidade, Id_Estado, Id_Pais, Telefone_DDD, Telefone, Email, Inscricao_Estadual, Cli_Flag, Cli_Codigo)"
        " VALUES (100, 10, 1, 'Rua A', '12', 'sala 2', 'Centro', '01000-000', 'São Paulo', 'SP', 1058, '11',"
        " '5555-0000', 'c@cliente', 'ISENTO', 1, 1);"
        "INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, Ven_Flag, Ven_Codigo) VALUES (200, 20, 1, '7');"
        "INSERT INTO pdv_Caixas VALUES (1, 'ECF001', 'Fab', 'Mod', '001', 'A');"
        "INSERT INTO fat_Formas_Pagamento (Id_Forma_Pagamento, Indice_Cupom, Descricao_Cupom, Prazo, Tipo_Pagamento,"
        " Baixar_Automaticamente, Id_Portador) VALUES (1, '01', 'Dinheiro', 0, 1, 1, 11), (2, '02', 'Cartao', 1, 3, 0, 12),"
        " (3, '03', 'Cheque', 0, 4, 0, 13);"
        "INSERT INTO emp_Condicoes_Pagamento (Id_Condicao_Pagamento) VALUES (1), (2), (3), (4), (5);"
        "INSERT INTO ctb_Contas_Padrao VALUES (1, 41, 51, 61), (2, 42, 52, 62);"
        "INSERT INTO fis_CFOP (CFOP, Id_Conta_Padrao) VALUES ('5.102', 1), ('5.405', 2);"
        "INSERT INTO fis_Tributacoes (Id_Tributacao, NCM, Faixa, Id_Tipo_Inscricao, CST_ICMS_Saida) VALUES (1, '1111', 0, 1, '00');"
        "INSERT INTO fis_PIS VALUES ('1111', 0, 1.65, '01');"
        "INSERT INTO fis_COFINS VALUES ('1111', 0, 7.6, '01');"
        "INSERT INTO fis_CST_PIS VALUES ('01', 1), ('07', 0), ('49', 0);"
        "INSERT INTO fis_CST_COFINS VALUES ('01', 1), ('07', 0), ('49', 0);"
        "INSERT INTO est_Grupos (Id_Grupo, Tipo_Incidencia_Comissao, Id_Vendedor_Grupo) VALUES (1, 'G', 300), (2, 'T', NULL);"
        "INSERT INTO est_Produtos (Id_Produto, Descricao, Id_Grupo, NCM, Id_Faixa_Tributacao, Id_Origem_CST, Preco_Loja,"
        " Preco_Promocao, Preco_Medio_Compra, Preco_Unitario_Reposicao, Custo_Medio) VALUES"
        " (1001, 'Caneta', 1, '1111', 0, '0', 10, 8, 4, 5, 4.5),"
        " (1002, 'Lápis', 1, '1111', 0, '0', 10, 8, 4, 5, 4.5),"
        " (1003, 'Borracha', 2, '1111', 0, '0', 10, 8, 4, 5, 4.5)");
}

class SalesImportFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.setDirectory(dir.path());
        log.setProcessEvents(false);
        SeedStore(dbs);
        ASSERT_TRUE(databases.Conecta_DB_Quor(connectionParams(dbs.erp)));
        log.takePending();
    }

    RawSql &erp() { return dbs.erpSql(); }
    RawSql &pos() { return dbs.exportaSql(); }

    // A queue row for the batch.
    void fila(const QString &id) { pos().exec("INSERT INTO VALIDACAODTO (CODLOJA, ID) VALUES (1, " + quoted(id) + ")"); }
    // A sale of customer 1 on register ECF001, 5 December 2016, without pre-sale order;
    // `set` changes or adds columns ("TOTVENDA = 30, VALDESC = 10").
    void venda(const QString &id, int cupom, const QString &set = {})
    {
        pos().exec(QString("INSERT INTO VENDADTO (ID, NUMCUPOM, CANCELADA, CLIENTE, NUMSERIE, NUMPRE, DATAMOVI, VENDEDOR,"
                           " OPERADOR, TOTVENDA, VALACRES, VALDESC) VALUES (%1, %2, 'N', 1, 'ECF001', 0, '05122016', '',"
                           " 'caixa1', 10, 0, 0)")
                       .arg(quoted(id))
                       .arg(cupom));
        change("VENDADTO", set);
    }
    // One line of 1 x 10.00 of the product, taxed ("T", 18 %).
    void linha(const QString &id, int cupom, int produto, const QString &set = {})
    {
        pos().exec(QString("INSERT INTO ITEMVENDADTO (ID, NUMCUPOM, PRODUTO, UNIDMEDI, ALIQUOTA, TIPOALIQ, QTDVENDA, QTDEMBAL,"
                           " PCOVENDA, DESCITEM, ACREITEM) VALUES (%1, %2, %3, 'UN', 18, 'T', 1, 1, 10, 0, 0)")
                       .arg(quoted(id))
                       .arg(cupom)
                       .arg(produto));
        change("ITEMVENDADTO", set);
    }
    void pagamento(const QString &id, int cupom, const QString &codespec, double recebido, double troco = 0,
                   const QString &guid = {})
    {
        pos().exec(QString("INSERT INTO PAGAMENTODTO (ID, NUMCUPOM, CODESPEC, VALRECEB, VALTROCO, GUID) VALUES (%1, %2, %3, %4, %5, %6)")
                       .arg(quoted(id))
                       .arg(cupom)
                       .arg(quoted(codespec))
                       .arg(recebido)
                       .arg(troco)
                       .arg(guid.isEmpty() ? QString("NULL") : quoted(guid)));
    }

    import::CycleReport ciclo() { return importacao.Processa_Validacoes(); }

    // The log lines since the last call, without their time stamps.
    QStringList linhasLog()
    {
        QStringList out;
        for (const QString &l : log.takePending()) {
            out << l.mid(QString("dd/mm hh:nn -> ").size());
        }
        return out;
    }

    QString erpValor(const QString &sql) { return erp().value(sql); }
    // The first row of the result, NULL as "NULL".
    QStringList erpLinha(const QString &sql)
    {
        QStringList out;
        const auto rows = erp().rows(sql);
        if (!rows.empty()) {
            for (const auto &v : rows.front()) {
                out << (v ? *v : QString("NULL"));
            }
        }
        return out;
    }
    QString posValor(const QString &sql) { return pos().value(sql); }
    // Rows of the sale's export tables still in the export database.
    int restoNoPelmora(const QString &id)
    {
        const QString q = quoted(id);
        return pos().value("SELECT (SELECT COUNT(*) FROM VENDADTO WHERE ID = " + q + ") + (SELECT COUNT(*) FROM ITEMVENDADTO WHERE ID = " +
                           q + ") + (SELECT COUNT(*) FROM PAGAMENTODTO WHERE ID = " + q +
                           ") + (SELECT COUNT(*) FROM CARTAODTO WHERE ID = " + q + ") + (SELECT COUNT(*) FROM CHEQUEDTO WHERE ID = " +
                           q + ") + (SELECT COUNT(*) FROM TITULODTO WHERE ID = " + q +
                           ") + (SELECT COUNT(*) FROM BAIXATITULODTO WHERE ID = " + q +
                           ") + (SELECT COUNT(*) FROM VALIDACAODTO WHERE ID = " + q + ")")
            .toInt();
    }

    // A text as an SQL literal for the fixture rows (quotes and backslashes escaped).
    static QString quoted(QString text)
    {
        text.replace("\\", "\\\\");
        text.replace("'", "\\'");
        return "'" + text + "'";
    }

    QTemporaryDir dir;
    log::ActivityLog log;
    ScratchDatabases dbs;
    db::Databases databases{log};
    import::SalesImport importacao{databases, log, 4321};

private:
    void change(const char *table, const QString &set)
    {
        if (!set.isEmpty()) {
            pos().exec(QString("UPDATE %1 SET %2 WHERE %1_ID = LAST_INSERT_ID()").arg(table, set));
        }
    }
};

} // namespace qp::test
