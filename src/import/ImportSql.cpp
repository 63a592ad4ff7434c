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
