#include "import/ImportSql.h"

// The sales import's statements, grouped by the class that holds each query. Table and
// column names are spelt as the ERP and the point of sale spell them.
namespace qp::import::sql {

// --- SalesImport: the queue's batches.

const char *const Validacao_Pel_Query = R"SQL(Select
   *
From
   `VALIDACAODTO`)SQL";

// The queue's length, for --status and the configuration's check of the tables.
const char *const Lotes_Pel_Count = "Select Count(*) From `VALIDACAODTO`";

// The sales a queue row without an ID concerns (`&Condicao`: a NULL or a blank ID), to name
// them in its report.
const char *const Vendas_Sem_Id_Pel_Query = R"SQL(Select
   `NUMCUPOM`, `NUMSERIE`
From
   `VENDADTO`
Where
   &Condicao
Order By
   `VENDADTO_ID`)SQL";

// --- CupomImport: the sale in hand and its context (its invoice, items, taxes, stock, payment
// condition, titles, pre-sale and cancellation parts read and write through these).

const char *const Vendas_Pel_Query = R"SQL(Select
   *
From
   `VENDADTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary))SQL";

// A batch's rows are its own by their ID byte for byte: the point of sale's collation would
// take `K1` for `k1` and `B` for `B ` (the first comparison finds them by the table's index,
// the second keeps only the batch's own).
//
// Not among the documented statements: the sale's lines by batch and coupon, the last
// sale date of the sold products in one statement per invoice, and the removal of one
// sale's rows from the export database (a batch may carry several sales).
const char *const Itens_Vendas_Pel_Query = R"SQL(Select
   *
From
   `ITEMVENDADTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
And
   `NUMCUPOM` = :NUMCUPOM)SQL";

const char *const Pagamentos_Pel_Query = R"SQL(Select
   *
From
   `PAGAMENTODTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
And
   `NUMCUPOM` = :NUMCUPOM)SQL";

const char *const Cartoes_Pel_Query = R"SQL(Select
   *
From
   `CARTAODTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
Order By
   `ID`,
   `GUID`)SQL";

const char *const Cheques_Pel_Query = R"SQL(Select
   *
From
   `CHEQUEDTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
Order By
   `ID`,
   `GUID`)SQL";

// Every payment of a batch, for the check that its GUIDs belong to one sale each.
const char *const Pagamentos_Lote_Pel_Query = R"SQL(Select
   *
From
   `PAGAMENTODTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary))SQL";

const char *const Produtos_Fila_Pel_Query = R"SQL(Select Distinct
   `PRODUTO`
From
   `ITEMVENDADTO`)SQL";

const char *const Cliente_Query = R"SQL(Select
/* Enderecos */
       ed.`Id_Endereco`          As `Id_Endereco`,
       ed.`Logradouro`           As `Logradouro`,
       ed.`Telefone_DDD`         As `Telefone_DDD`,
       ed.`Telefone`             As `Telefone`,
       ed.`CEP`                  As `CEP`,
       ed.`Numero`               As `Numero`,
       ed.`Complemento`          As `Complemento`,
       ed.`Bairro`               As `Bairro`,
       ed.`Id_Estado`            As `Id_Estado`,
       ed.`Localidade`           As `Localidade`,
       ed.`Inscricao_Estadual`   As `Inscricao_Estadual`,
/* Empresas */
       ep.`Id_Empresa`           As `Id_Empresa`,
       ep.`CNPJ_CPF`             As `CNPJ_CPF`,
       ep.`Tipo_Empresa`         As `Tipo_Empresa`,
       sg.`Id_Tipo_Cliente`      As `Tipo_Cliente`,
       ep.`Id_Tipo_Inscricao`    As `Id_Tipo_Inscricao`,
       ep.`Razao`                As `Razao`,
       ep.`Pseudo`               As `Pseudo`,
       ed.`Email`                As `Email`,
       ed.`Cli_Flag`             As `Cli_Flag`,
       ep.`Cli_Id_Condicao_Pagamento` As `Cli_Id_Condicao_Pagamento`,
/* Geo_Localidades */
       lc.`IBGE`                 As `IBGE`,
/* Geo_Paises      */
       pa.`Pais`                 As `Id_Pais`

From 
   `emp_Enderecos` ed
    Left Join `emp_Empresas`           ep On ed.`Id_Empresa`          = ep.`Id_Empresa`
    Left Join `geo_Localidades`        lc On ed.`Id_Localidade`       = lc.`Id_Localidade`
    Left Join `geo_Paises`             pa On ed.`Id_Pais`             = pa.`Id_Pais`
    Left Join `fat_Segmentos_Clientes` sg On sg.`Id_Segmento_Cliente` = ep.`Cli_Id_Segmento`

Where
    ed.`Cli_Codigo` = :Cli_Codigo
And
    ed.`Cli_Flag`
And
    ed.`Id_Tipo_Endereco` = 1)SQL";

const char *const Caixas_Query = R"SQL(Select
  *
From
  `pdv_Caixas`
Where
  `Numero_Serie_Impressora` = :Numero_Serie_Impressora)SQL";

const char *const Formas_Query = R"SQL(Select
  *
From
  `fat_Formas_Pagamento`
Where
  `Indice_Cupom`    IS NOT NULL 
And
  `Descricao_Cupom` IS NOT NULL
Order By
  `Indice_Cupom`)SQL";

const char *const Pedido_Quor_Query = R"SQL(Select
   nf.*,
   ed.`Id_Tipo_Endereco` As `Id_Tipo_Endereco`

From
   `est_Saidas` nf
   Left Join `emp_Enderecos` ed On ed.`Id_Endereco` = nf.`Id_Endereco`

Where
   nf.`Numero` = :Numero
And
   nf.`Tipo` = -2
And
   nf.`Situacao` = 0)SQL";

const char *const Itens_Pedido_Quor_Query = R"SQL(Select
   it.*

From
   `est_Itens_Saidas` it

Where
   it.`Id_Nota` = :Id_Nota
And
   it.`Situacao` = 0

Order By
   it.`Sequencia_Item`)SQL";

const char *const Contas_Padrao_Quor_Query = R"SQL(SELECT

-- CFOP --------------------------------------------------------------------------------------------

  cf.`Id_Conta_Padrao`                               AS `CFOP__Id_Conta_Padrao`,
  cf.`Devolucao`                                     AS `CFOP__Devolucao`,
  cf.`CompraVenda`                                   AS `CFOP__CompraVenda`,
  cf.`Baixar_Estoque`                                AS `CFOP__Baixar_Estoque`,

-- Contas Padrao -----------------------------------------------------------------------------------

  cp.`Id_Conta_Padrao`                               AS  `CP__Id_Conta_Padrao`,
  cp.`Id_Centro_Custo`                               AS  `CP__Id_Centro_Custo`,
  cp.`Id_Conta_Debito`                               AS  `CP__Id_Conta_Debito`,
  cp.`Id_Conta_Credito`                              AS  `CP__Id_Conta_Credito`

FROM
  `fis_CFOP` cf
  LEFT JOIN `ctb_Contas_Padrao` cp ON cf.`Id_Conta_Padrao` = cp.`Id_Conta_Padrao`
  
WHERE
  cf.`CFOP`= :CFOP)SQL";

// The products of a sale with their tax data, all in one read (the list bound by
// BindProdutos). The stock balance is not summed here: SaldosProdutos carries it.
const char *const Tributacoes_Query = R"SQL(Select 
   pr.`Id_Produto`                                 As `Id_Produto`,
   pr.`Descricao`                                  As `Descricao_Produto`,
   pr.`Preco_Promocao`                             As `Preco_Promocao`,
   pr.`Preco_Loja`                                 As `Preco_Loja`,
   pr.`Preco_Unitario_Reposicao`                   As `Preco_Unitario_Reposicao`,
   pr.`Preco_Medio_Compra`                         As `Preco_Medio_Compra`,
   pr.`Preco_Unitario_Reposicao`                   As `Preco_Unitario_Reposicao`,
   pr.`Custo_Medio`                                As `Custo_Medio`,
   pr.`Promocao`                                   As `Promocao`,
   tr.`Atacado`                                    As `Atacado`,
   pr.`Data_Prom_Inicio`                           As `Data_Prom_Inicio`,
   pr.`Data_Prom_Fim`                              As `Data_Prom_Fim`,
   pr.`Id_Origem_CST`                              As `Origem_CST_ICMS`,
   tr.`Id_Tributacao`                              As `Id_Tributacao`,
   tr.`Aliquota_ICMS_Cupom`                        As `Aliquota_ICMS_Cupom`,
   ti.`Aliquota_IPI_Saida`                         As `Aliquota_IPI_Saida`,
   tp.`Aliquota_PIS_Saida`                         As `Aliquota_PIS`,
   tc.`Aliquota_COFINS_Saida`                      As `Aliquota_COFINS`,
   tr.`NCM`                                        As `NCM`,
   Concat(pr.`Id_Origem_CST`, tr.`CST_ICMS_Saida`) As `CST_Cupom`,
   ti.`CST_Saida`                                  As `CST_IPI_Saida`,
   tp.`CST_Saida`                                  As `CST_PIS_Saida`,
   tc.`CST_Saida`                                  As `CST_COFINS_Saida`,
   ifnull(ci.`Pedir_Aliquota`, False)              As `Pedir_Aliquota_PIS`,
   ifnull(cc.`Pedir_Aliquota`, False)              As `Pedir_Aliquota_COFINS`,
   gr.`Tipo_Incidencia_Comissao`                   As `Tipo_Incidencia_Comissao`,
   gr.`Id_Vendedor_Grupo`                          As `Id_Vendedor_Grupo`,

   case
      when (lj.`Situacao_Regime_Fiscal` = 1) then # ___ Normal.
         tr.`CST_ICMS_Saida`
      when (lj.`Situacao_Regime_Fiscal` = 2) then # ___ Atacado.
         tr.`CST_ICMS_Atacado_Saida`
      when (lj.`Situacao_Regime_Fiscal` = 3) then # ___ Micro.
         tr.`CST_ICMS_Micro_Saida`
   end As `CST_ICMS_Saida`

From 
  `est_Produtos` pr
   Left Join `est_Grupos`      gr On gr.`Id_Grupo`      = pr.`Id_Grupo`
   Left Join `fis_Tributacoes` tr On tr.`NCM`           = pr.`NCM` And tr.`Faixa` = pr.`Id_Faixa_Tributacao` And tr.`Id_Tipo_Inscricao` = :Id_Tipo_Inscricao
   Left Join `fis_IPI`         ti On ti.`NCM`           = pr.`NCM` And ti.`Faixa` = pr.`Id_Faixa_Tributacao`
   Left Join `fis_PIS`         tp On tp.`NCM`           = pr.`NCM` And tp.`Faixa` = pr.`Id_Faixa_Tributacao`
   Left Join `fis_COFINS`      tc On tc.`NCM`           = pr.`NCM` And tc.`Faixa` = pr.`Id_Faixa_Tributacao`
   Left Join `fis_CST_PIS`     ci On ci.`Id_CST_PIS`    = tp.`CST_Saida`
   Left Join `fis_CST_COFINS`  cc On cc.`Id_CST_COFINS` = tc.`CST_Saida`
   Left Join `sis_Lojas`       lj On lj.`Id_Loja`       = 1
   
Where 
   pr.`Id_Produto` In (&Produtos))SQL";

const char *const Condicao_Pagamento_Quor_Query = R"SQL(Select
   cp.`Id_Condicao_Pagamento`,
   cp.`Aceita_Dinheiro`,
   cp.`Aceita_Cartao_Debito`,
   cp.`Aceita_Cartao_Credito`,
   cp.`Aceita_Financeira`,
   cp.`Baixa_Automatica`,
   cp.`Faturamento`,
   cp.`Qtde_Parcelas`,
   cp.`Entrada`,
   cp.`Estoque`,

   cp.`Percentual_01`,
   cp.`Percentual_02`,
   cp.`Percentual_03`,
   cp.`Percentual_04`,
   cp.`Percentual_05`,
   cp.`Percentual_06`,
   cp.`Percentual_07`,
   cp.`Percentual_08`,
   cp.`Percentual_09`,
   cp.`Percentual_10`,
   cp.`Percentual_11`,
   cp.`Percentual_12`,
   cp.`Percentual_13`,
   cp.`Percentual_14`,
   cp.`Percentual_15`,
   cp.`Percentual_16`,
   cp.`Percentual_17`,
   cp.`Percentual_18`,
   cp.`Percentual_19`,
   cp.`Percentual_20`,
   cp.`Percentual_21`,
   cp.`Percentual_22`,
   cp.`Percentual_23`,
   cp.`Percentual_24`,

   cp.`Parcela_01`,
   cp.`Parcela_02`,
   cp.`Parcela_03`,
   cp.`Parcela_04`,
   cp.`Parcela_05`,
   cp.`Parcela_06`,
   cp.`Parcela_07`,
   cp.`Parcela_08`,
   cp.`Parcela_09`,
   cp.`Parcela_10`,
   cp.`Parcela_11`,
   cp.`Parcela_12`,
   cp.`Parcela_13`,
   cp.`Parcela_14`,
   cp.`Parcela_15`,
   cp.`Parcela_16`,
   cp.`Parcela_17`,
   cp.`Parcela_18`,
   cp.`Parcela_19`,
   cp.`Parcela_20`,
   cp.`Parcela_21`,
   cp.`Parcela_22`,
   cp.`Parcela_23`,
   cp.`Parcela_24`

From
  `emp_Condicoes_Pagamento` cp

Where
  cp.`Id_Condicao_Pagamento` = :Id_Condicao_Pagamento)SQL";

// The sale's invoice found by the import's record of it, or, for a sale stored before the
// record existed, among the import's own invoices (Nota_Importada_Quor_Query's rule). The
// invoice's read locks, as that query's does.
const char *const Venda_Importada_Quor_Query = R"SQL((Select
   i.`Id_Nota`
From
   `QuorPelmora_Importacoes` i
Where
   i.`Tipo` = 'V'
And
   i.`Id_Caixa` = :Id_Caixa
And
   i.`Controle_Serie` = :Serie
And
   i.`Numero` = :Numero
And
   i.`Dia` = :Data)
Union All
(Select
   nf.`Id_Nota`
From
   `fis_Notas_Saidas` nf
Where
   nf.`Numero` = :Numero
And
   nf.`Controle_Serie` <=> :Controle_Serie
And
   nf.`Data_Emissao` >= :Dia
And
   nf.`Data_Emissao` < :Dia_Seguinte
And
   nf.`Tipo` = -7
And
   nf.`Id_Caixa` = :Id_Caixa
Limit 1
For Update)
Limit 1)SQL";

// The duplicate check of a sale: the import's own invoice (type -7) of the register for the
// coupon's number, series control (compared null-safe) and day, read with a lock.
const char *const Nota_Importada_Quor_Query = R"SQL(Select
   nf.*
From
   `fis_Notas_Saidas` nf
Where
   nf.`Numero` = :Numero
And
   nf.`Controle_Serie` <=> :Controle_Serie
And
   nf.`Data_Emissao` >= :Dia
And
   nf.`Data_Emissao` < :Dia_Seguinte
And
   nf.`Tipo` = -7
And
   nf.`Id_Caixa` = :Id_Caixa
Limit 1
For Update)SQL";

const char *const Notas_Quor_Query = R"SQL(Select
   nf.*

From
   `fis_Notas_Saidas` nf

Where
   nf.`Numero` = :Numero
And
   nf.`Controle_Serie` = :Controle_Serie
And
   Date(nf.`Data_Emissao`) = :Data_Emissao

&Limite)SQL";

const char *const Itens_Notas_Quor_Query = R"SQL(Select
   it.*
   
From
   `fis_Itens_Saidas` it

Where
   it.`Id_Nota` = :Id_Nota

&Limite)SQL";

const char *const Movimentacoes_Quor_Query = R"SQL(Select
   mv.*

From
   `est_Movimentacoes` mv

Limit 0)SQL";

// The receivables of a sale.
const char *const Titulos_Quor_Query = R"SQL(Select
   tt.*

From
   `crb_Titulos` tt

Where
   tt.`Id_Nota` = :Id_Nota
And
   tt.`Tipo` = :Tipo)SQL";

const char *const Parcelas_Quor_Query = R"SQL(Select
   pc.*

From
   `crb_Parcelas` pc

Where
   pc.`Id_Titulo` = :Id_Titulo

&Limite)SQL";

const char *const Pagamentos_Quor_Query = R"SQL(Select
  *
From
  `crb_Pagamentos`

Where
   `Id_Parcela` = :Id_Parcela)SQL";

const char *const Cheques_Quor_Query = R"SQL(Select
   *
From
   `crb_Cheques`

Limit 0)SQL";

// The exit row of an invoice item in the stock ledger, and an empty set to append its
// reversal to.
const char *const Movimentacao_Item_Quor_Query = R"SQL(Select
   *
From
   `est_Movimentacoes`
Where
   `Id_Item` = :Id_Item
And
   `Tipo` = -7
And
   `Status` = 0
And
   `Entrada_Saida` = -1
Limit 1)SQL";

const char *const Estorno_Quor_Query = "Select * From `est_Movimentacoes` Limit 0";

// --- SaldosProdutos: the stock balances carried through a cycle.

// The fiscal stock balances of a list of products (bound by BindProdutos).
const char *const Saldos_Quor_Query = R"SQL(Select
   mv.`Id_Produto`                              As `Id_Produto`,
   Sum(mv.`Entrada_Saida` * mv.`Quantidade`)    As `Saldo`
From
   `est_Movimentacoes` mv
Where
   mv.`Id_Produto` In (&Produtos)
And
   mv.`Estoque_F`
Group By
   mv.`Id_Produto`)SQL";

// --- GrupoDeVendas: the group's own writes before its commit (ReducaoZImport records its
// reductions with the same upsert).

// The products of the items an invoice stored (bound by BindProdutos), by their key.
const char *const Produtos_Quor_Query = R"SQL(Update
   `est_Produtos` pr
Set
   pr.`Data_Ultima_Saida` = :Data_Ultima_Saida
Where
   pr.`Id_Produto` In (&Produtos))SQL";

// The sales a group stored, appended and written in one statement with the group.
const char *const Importacoes_Quor_Query = "Select * From `QuorPelmora_Importacoes` Limit 0";

// The batch and the point-of-sale row (in `Id_Nota`) a Z-reduction (register, day) was last
// stored from, by the import's record.
const char *const Importacao_Z_Quor_Query = R"SQL(Select
   `Lote`, `Id_Nota`
From
   `QuorPelmora_Importacoes`
Where
   `Tipo` = 'Z'
And
   `Id_Caixa` = :Id_Caixa
And
   `Controle_Serie` = ''
And
   `Numero` = 0
And
   `Dia` = :Dia)SQL";

// --- LimpezaPdv: a committed group's rows removed from the point of sale.

const char *const Validacao_Pel_Query_Delete = R"SQL(DELETE FROM VALIDACAODTO
WHERE
  VALIDACAODTO_ID = :Old_VALIDACAODTO_ID)SQL";

const char *const Itens_Venda_Pel_Delete = R"SQL(Delete From `ITEMVENDADTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
And
   `NUMCUPOM` In (&Cupons))SQL";

const char *const Pagamentos_Venda_Pel_Delete = R"SQL(Delete From `PAGAMENTODTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
And
   `NUMCUPOM` In (&Cupons))SQL";

// The rows of some sales of one batch (`&Cupons`: their coupon numbers): lines and
// payments by coupon number, cards and cheques by the GUID of their payments.
const char *const Cartoes_Venda_Pel_Delete = R"SQL(Delete From `CARTAODTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
And
   Cast(Convert(`GUID` Using utf8mb4) As Binary) In (
      Select Cast(Convert(p.`GUID` Using utf8mb4) As Binary) From `PAGAMENTODTO` p
      Where p.`ID` = :ID And Cast(Convert(p.`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
      And p.`NUMCUPOM` In (&Cupons)))SQL";

const char *const Cheques_Venda_Pel_Delete = R"SQL(Delete From `CHEQUEDTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
And
   Cast(Convert(`GUID` Using utf8mb4) As Binary) In (
      Select Cast(Convert(p.`GUID` Using utf8mb4) As Binary) From `PAGAMENTODTO` p
      Where p.`ID` = :ID And Cast(Convert(p.`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary)
      And p.`NUMCUPOM` In (&Cupons)))SQL";

// Sales' headers and batches' queue rows by their keys (`&Chaves`), removed once the
// transaction that holds the sales has committed (the datasets have moved on by then).
const char *const Venda_Pel_Delete = R"SQL(Delete From `VENDADTO`
Where
   `VENDADTO_ID` In (&Chaves))SQL";

const char *const Validacao_Pel_Delete = R"SQL(Delete From `VALIDACAODTO`
Where
   `VALIDACAODTO_ID` In (&Chaves))SQL";

// The remaining rows of batches (`&Lotes`: their IDs, `&Exatos`: the same as bytes),
// removed once every sale of them is imported.
const char *const Lote_Pel_Delete[6] = {
    "Delete From `BAIXATITULODTO` Where `ID` In (&Lotes) And Cast(Convert(`ID` Using utf8mb4) As Binary) In (&Exatos)",
    "Delete From `CARTAODTO` Where `ID` In (&Lotes) And Cast(Convert(`ID` Using utf8mb4) As Binary) In (&Exatos)",
    "Delete From `CHEQUEDTO` Where `ID` In (&Lotes) And Cast(Convert(`ID` Using utf8mb4) As Binary) In (&Exatos)",
    "Delete From `ITEMVENDADTO` Where `ID` In (&Lotes) And Cast(Convert(`ID` Using utf8mb4) As Binary) In (&Exatos)",
    "Delete From `PAGAMENTODTO` Where `ID` In (&Lotes) And Cast(Convert(`ID` Using utf8mb4) As Binary) In (&Exatos)",
    "Delete From `TITULODTO` Where `ID` In (&Lotes) And Cast(Convert(`ID` Using utf8mb4) As Binary) In (&Exatos)",
};

// --- TabelasDaImportacao: the import's own tables.

// --- FalhasDaFila: what waits, reported once.

const char *const Pendencias_Quor_Query = R"SQL(Select
   `Tipo`, `Lote`, `Caixa`, `Cupom`, `Motivo`, `Item`, `Texto`, `Desde`, `Relatado_Em`
From
   `QuorPelmora_Pendencias`
Where
   `Fila` = :Fila
Order By
   `Desde`, `Item`)SQL";

// A new report of an item: its row made, or brought up to the new motive (its first
// report's time stays).
const char *const Pendencias_Quor_Upsert = R"SQL(Insert Into `QuorPelmora_Pendencias`
   (`Fila`, `Tipo`, `Lote`, `Caixa`, `Cupom`, `Motivo`, `Item`, `Texto`, `Desde`, `Relatado_Em`)
Values
   (:Fila, :Tipo, :Lote, :Caixa, :Cupom, :Motivo, :Item, :Texto, :Desde, :Relatado_Em)
On Duplicate Key Update
   `Motivo` = Values(`Motivo`), `Item` = Values(`Item`), `Texto` = Values(`Texto`), `Relatado_Em` = Values(`Relatado_Em`))SQL";

const char *const Pendencias_Quor_Delete = R"SQL(Delete From `QuorPelmora_Pendencias`
Where
   `Fila` = :Fila And `Tipo` = :Tipo And `Lote` = :Lote And `Caixa` = :Caixa And `Cupom` = :Cupom)SQL";

const char *const Pendencias_Quor_Lembrete = R"SQL(Update
   `QuorPelmora_Pendencias`
Set
   `Relatado_Em` = :Relatado_Em
Where
   `Fila` = :Fila)SQL";

// --- TravaDaFila: the queue's lease.

// The queue's lease: the row made once, taken when free, expired or already this owner's,
// given back by its owner.
const char *const Fila_Quor_Insert = R"SQL(Insert Ignore Into `QuorPelmora_Filas` (`Fila`, `Dono`, `Expira`)
Values (:Fila, '', '2000-01-01'))SQL";

const char *const Fila_Quor_Toma = R"SQL(Update
   `QuorPelmora_Filas`
Set
   `Dono` = :Dono,
   `Expira` = Now(3) + Interval :Segundos Second
Where
   `Fila` = :Fila
And
   (`Dono` = :Dono Or `Dono` = '' Or `Expira` < Now(3)))SQL";

// A lease whose owner is known to be gone (a process of this machine that no longer runs),
// taken over from that owner only, so that two importers cannot both take it.
const char *const Fila_Quor_Assume = R"SQL(Update
   `QuorPelmora_Filas`
Set
   `Dono` = :Dono,
   `Expira` = Now(3) + Interval :Segundos Second
Where
   `Fila` = :Fila
And
   `Dono` = :Anterior)SQL";

const char *const Fila_Quor_Query = R"SQL(Select
   `Dono`, `Expira`
From
   `QuorPelmora_Filas`
Where
   `Fila` = :Fila)SQL";

const char *const Fila_Quor_Libera = R"SQL(Update
   `QuorPelmora_Filas`
Set
   `Dono` = '',
   `Expira` = Now(3)
Where
   `Fila` = :Fila
And
   `Dono` = :Dono)SQL";

} // namespace qp::import::sql
