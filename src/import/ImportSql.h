#pragma once

// The SQL of the sales import's named queries, grouped by the class that holds each.
namespace qp::import::sql {

// SalesImport
extern const char *const Validacao_Pel_Query;
extern const char *const Lotes_Pel_Count;
extern const char *const Vendas_Sem_Id_Pel_Query;

// CupomImport

// SaldosProdutos
extern const char *const Saldos_Quor_Query;

// GrupoDeVendas
extern const char *const Importacao_Z_Quor_Query;

// LimpezaPdv
extern const char *const Validacao_Pel_Query_Delete;
extern const char *const Itens_Venda_Pel_Delete;
extern const char *const Pagamentos_Venda_Pel_Delete;
extern const char *const Cartoes_Venda_Pel_Delete;
extern const char *const Cheques_Venda_Pel_Delete;
extern const char *const Venda_Pel_Delete;
extern const char *const Validacao_Pel_Delete;
// The size is part of the type, so the definition has to keep six statements in step with it.
extern const char *const Lote_Pel_Delete[6];

// TabelasDaImportacao

// FalhasDaFila
extern const char *const Pendencias_Quor_Query;
extern const char *const Pendencias_Quor_Upsert;
extern const char *const Pendencias_Quor_Delete;
extern const char *const Pendencias_Quor_Lembrete;

// TravaDaFila
extern const char *const Fila_Quor_Insert;
extern const char *const Fila_Quor_Toma;
extern const char *const Fila_Quor_Assume;
extern const char *const Fila_Quor_Query;
extern const char *const Fila_Quor_Libera;

} // namespace qp::import::sql
