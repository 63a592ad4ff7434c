/*
 * Fills new scratch databases with the fixed ERP rows that the sales of the tests refer to. The
 * first batch writes the parameter row that leads to the point-of-sale databases, the second the
 * store and its master data. Both go through the ERP connection of the ScratchDatabases object;
 * nothing is written to the point-of-sale databases themselves.
 */
#include "StoreSeed.h"

namespace qp::test {

// The ids are fixed and nothing is deleted first, so this is to run once on databases without
// store rows. A failing statement throws from exec().
void SeedStore(ScratchDatabases &dbs)
{
    // The point-of-sale server, which need not be the one that holds the ERP database.
    const ServerParams &server = dbs.posServer();
    // The last four texts go in with a single arg() call: with one call each, a "%5" inside the
    // password would be taken for a placeholder.
    dbs.erpSql().exec(QString("INSERT INTO sis_Parametros (Servidor_Pelmora, Porta_Pelmora, Usuario_Pelmora, Senha_Pelmora,"
                              " DB_Importa_Pelmora, DB_Exporta_Pelmora) VALUES ('%1', %2, '%3', '%4', '%5', '%6')")
                          .arg(server.host)
                          .arg(server.port)
                          .arg(server.user, server.password, dbs.importa, dbs.exporta));
    // The rows hang together by their ids, so change them together. Customer code 1 is address 100
    // of company 10. The three products share NCM '1111' and band 0, so one row each in
    // fis_Tributacoes, fis_PIS and fis_COFINS serves them all. Products 1001 and 1002 are in group
    // 1 (seller 300), 1003 in group 2 (no seller). The inserts without a column list depend on the
    // column order in erp.sql.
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
        "INSERT INTO fis_Tributacoes (Id_Tributacao, NCM, Faixa, Id_Tipo_Inscricao, CST_ICMS_Saida) VALUES (1, '1111', 0, 1, "
        "'00');"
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

} // namespace qp::test
