#pragma once

// The SQL of the export's named queries: each step's source as the ERP is read (lines
// joined with CR LF), with no sort or grouping, so that the server sends its first row at
// once and streams the rest in whatever order its plan reads them (nothing that reads the
// rows depends on it); and the count that sizes the progress bar, cheaper than the source
// (no subquery, no sort, no grouping; the products' from two indexes). The customers' and
// salespersons' sources give every address that qualifies; the step keeps the first of
// each company.
namespace qp::exp::sql {

extern const char *const Grupos_Fonte;
extern const char *const Grupos_Conta;

extern const char *const Codigos_Barras_Fonte;
extern const char *const Codigos_Barras_Conta;

extern const char *const Produtos_Fonte;
extern const char *const Produtos_Conta;

extern const char *const Clientes_Fonte;
extern const char *const Clientes_Conta;
extern const char *const Vendedores_Fonte;
extern const char *const Vendedores_Conta;

// The target's opening: no row, only its columns (`&Tabela` is the table's quoted name).
extern const char *const Abertura_Destino;

} // namespace qp::exp::sql
