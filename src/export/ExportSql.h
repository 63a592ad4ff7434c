#pragma once

// The SQL of the export's named queries: each step's source as the ERP is read (lines
// joined with CR LF) restricted to one page of keys (`:De` excluded,
// `:Ate` included), the count that sizes the progress bar, and the key that ends a page
// (`&Salto` is the page size less one).
namespace qp::exp::sql {

extern const char *const Grupos_Pagina;
extern const char *const Grupos_Conta;
extern const char *const Grupos_Chaves;

extern const char *const Codigos_Barras_Pagina;
extern const char *const Codigos_Barras_Conta;
extern const char *const Codigos_Barras_Chaves;

extern const char *const Produtos_Pagina;
extern const char *const Produtos_Conta;
extern const char *const Produtos_Chaves;

extern const char *const Clientes_Pagina;
extern const char *const Clientes_Conta;
extern const char *const Vendedores_Pagina;
extern const char *const Vendedores_Conta;
extern const char *const Empresas_Chaves;

// The target's opening: no row, only its columns (`&Tabela` is the table's quoted name).
extern const char *const Abertura_Destino;

} // namespace qp::exp::sql
