#include "export/ExportSql.h"

namespace qp::exp::sql {

const char *const Grupos_Fonte = "Select\r\n"
                                 "   *\r\n"
                                 "From\r\n"
                                 "   `est_Grupos`\r\n"
                                 "Where\r\n"
                                 "   not `Bloqueado`";
const char *const Grupos_Conta = "Select Count(*) From `est_Grupos` Where not `Bloqueado`";

const char *const Codigos_Barras_Fonte = "Select\r\n"
                                         "   *\r\n"
                                         "From\r\n"
                                         "   `est_Codigos_Barras`\r\n"
                                         "Where\r\n"
                                         "   not `Bloqueado`";
const char *const Codigos_Barras_Conta = "Select Count(*) From `est_Codigos_Barras` Where not `Bloqueado`";

const char *const Produtos_Fonte =
    "Select\r\n"
    "   pr.*,\r\n"
    "\r\n"
    "   (\r\n"
    "    Select cb.`Codigo_Barras`\r\n"
    "    From  `est_Codigos_Barras` cb\r\n"
    "    Where  cb.`Id_Produto` = pr.`Id_Produto`\r\n"
    "    Limit 1\r\n"
    "   )                          As `Codigo_Barras`,\r\n"
    "\r\n"
    "   tr.`Aliquota_ICMS_Cupom`   As `Aliquota_ICMS_Cupom`,\r\n"
    "   ti.`Aliquota_IPI_Saida`    As `Aliquota_IPI`,\r\n"
    "   tp.`Aliquota_PIS_Saida`    As `Aliquota_PIS`,\r\n"
    "   tc.`Aliquota_COFINS_Saida` As `Aliquota_COFINS`,\r\n"
    "\r\n"
    "   ti.`CST_Saida`             As `CST_IPI`,\r\n"
    "   tp.`CST_Saida`             As `CST_PIS`,\r\n"
    "   tc.`CST_Saida`             As `CST_COFINS`,\r\n"
    "\r\n"
    "   case\r\n"
    "      when (lj.`Situacao_Regime_Fiscal` = 1) then # ___ Normal.\r\n"
    "         tr.`CST_ICMS_Saida`\r\n"
    "      when (lj.`Situacao_Regime_Fiscal` = 2) then # ___ Atacado.\r\n"
    "         tr.`CST_ICMS_Atacado_Saida`\r\n"
    "      when (lj.`Situacao_Regime_Fiscal` = 3) then # ___ Micro.\r\n"
    "         tr.`CST_ICMS_Micro_Saida`\r\n"
    "   end                      As `CST_ICMS`\r\n"
    "\r\n"
    "From\r\n"
    "   `est_Produtos` pr\r\n"
    "    Left Join `fis_Tributacoes` tr On tr.`NCM` = pr.`NCM` And tr.`Id_Tipo_Inscricao` = 3\r\n"
    "    Left Join `fis_IPI`         ti On ti.`NCM` = pr.`NCM` And ti.`Faixa` = pr.`Id_Faixa_Tributacao`\r\n"
    "    Left Join `fis_PIS`         tp On tp.`NCM` = pr.`NCM` And tp.`Faixa` = pr.`Id_Faixa_Tributacao`\r\n"
    "    Left Join `fis_COFINS`      tc On tc.`NCM` = pr.`NCM` And tc.`Faixa` = pr.`Id_Faixa_Tributacao`\r\n"
    "    Left Join `sis_Lojas`       lj On lj.`Id_Loja` = 1 \r\n"
    "\r\n"
    "Where\r\n"
    "   not tr.`Bloqueado`";
// The source's rows are its products with an ICMS row that is not blocked (the tax-band and
// store joins are on keys: one row or none each), counted from two indexes.
const char *const Produtos_Conta = "Select Count(*) From `est_Produtos` pr\r\n"
                                   "   Join `fis_Tributacoes` tr On tr.`NCM` = pr.`NCM` And tr.`Id_Tipo_Inscricao` = 3\r\n"
                                   "Where not tr.`Bloqueado`";

#define QP_EMPRESAS_FONTE(flag)                                                                                                  \
    "Select\r\n"                                                                                                                 \
    "   ed.*,\r\n"                                                                                                               \
    "   ep.*\r\n"                                                                                                                \
    "From\r\n"                                                                                                                   \
    "   `emp_Enderecos` ed\r\n"                                                                                                  \
    "   Left Join `emp_Empresas` ep On ep.`Id_Empresa` = ed.`Id_Empresa`\r\n"                                                    \
    "Where\r\n"                                                                                                                  \
    "   not ed.`Bloqueado`\r\n"                                                                                                  \
    "And\r\n"                                                                                                                    \
    "   not ep.`Bloqueado`\r\n"                                                                                                  \
    "And\r\n"                                                                                                                    \
    "   ed.`" flag "`\r\n"                                                                                                       \
    "And\r\n"                                                                                                                    \
    "   ed.`Id_Tipo_Endereco` = 1"

// The stream's rows, addresses: the client keeps the first of each company.
#define QP_EMPRESAS_CONTA(flag)                                                                                                  \
    "Select Count(*) From `emp_Enderecos` ed\r\n"                                                                                \
    "   Left Join `emp_Empresas` ep On ep.`Id_Empresa` = ed.`Id_Empresa`\r\n"                                                    \
    "Where not ed.`Bloqueado` And not ep.`Bloqueado` And ed.`" flag "` And ed.`Id_Tipo_Endereco` = 1"

// Customers and sellers differ in the flag alone, so an address carrying both flags is read by
// both steps.
const char *const Clientes_Fonte = QP_EMPRESAS_FONTE("Cli_Flag");
const char *const Clientes_Conta = QP_EMPRESAS_CONTA("Cli_Flag");
const char *const Vendedores_Fonte = QP_EMPRESAS_FONTE("Ven_Flag");
const char *const Vendedores_Conta = QP_EMPRESAS_CONTA("Ven_Flag");

// A table name cannot travel as a bound parameter, so it has to be put into the text before the
// statement is prepared.
const char *const Abertura_Destino = "Select\r\n"
                                     "   *\r\n"
                                     "From\r\n"
                                     "   &Tabela\r\n"
                                     "Limit 0";

} // namespace qp::exp::sql
