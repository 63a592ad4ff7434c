#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <array>
#include <map>
#include <optional>
#include <utility>

// The ERP's master data that the rules of a sale read, as values: read by the import once
// per cycle (forms, conditions, the store row, accounts) or when a sale first names them
// (registers, customers, products, salespersons), and kept for the cycle. Nullable texts
// are std::optional (empty: NULL), because the invoice copies them as they are.
namespace qp::import::venda {

// pdv_Caixas: the register of a fiscal printer.
struct Caixa {
    qint64 Id_Caixa = 0;
    std::optional<QString> Controle_Serie;
    QString Truncar_Arredondar; // "T" truncates the sale's two-decimal shares, anything else rounds
};

// The customer's main address (emp_Enderecos of type 1 flagged as a customer's) with its company.
struct Cliente {
    qint64 Id_Endereco = 0;
    qint64 Id_Empresa = 0;
    qint64 Id_Tipo_Inscricao = 0;
    qint64 Cli_Id_Condicao_Pagamento = 0;
    std::optional<QString> Razao;
    std::optional<QString> Logradouro;
    std::optional<QString> Numero;
    std::optional<QString> Complemento;
    std::optional<QString> Bairro;
    std::optional<QString> Localidade;
    std::optional<QString> Id_Estado;
    std::optional<QString> CEP;
    std::optional<QString> Telefone;
    std::optional<QString> Telefone_DDD;
    std::optional<QString> Id_Pais; // the country's name
    std::optional<QString> CNPJ_CPF;
    std::optional<QString> Inscricao_Estadual;
    std::optional<QString> Email;
};

// A product with its tax rows for one kind of customer inscription (Tributacoes_Query's
// row). A product without a tax row has the tax columns empty or 0.
struct ProdutoTributado {
    qint64 Id_Produto = 0;
    QString Descricao_Produto;
    double Preco_Promocao = 0;
    double Preco_Loja = 0;
    double Preco_Unitario_Reposicao = 0;
    double Preco_Medio_Compra = 0;
    double Custo_Medio = 0;
    bool Promocao = false;
    bool Atacado = false;
    std::optional<QDateTime> Data_Prom_Inicio;
    std::optional<QDateTime> Data_Prom_Fim;
    QString Origem_CST_ICMS;
    qint64 Id_Tributacao = 0;
    double Aliquota_IPI_Saida = 0;
    double Aliquota_PIS = 0;
    double Aliquota_COFINS = 0;
    QString NCM;
    QString CST_ICMS_Saida; // the column of the store's fiscal regime
    QString CST_IPI_Saida;
    QString CST_PIS_Saida;
    QString CST_COFINS_Saida;
    bool Pedir_Aliquota_PIS = false;
    bool Pedir_Aliquota_COFINS = false;
    QString Tipo_Incidencia_Comissao; // "T": the item is credited to the sale's salesperson
    qint64 Id_Vendedor_Grupo = 0;
};

// fat_Formas_Pagamento with a coupon index.
struct FormaPagamento {
    QString Indice_Cupom; // matched against CODESPEC padded to two characters
    bool Prazo = false;
    qint32 Tipo_Pagamento = 0; // 1 cash, 4 cheque, 12 post-dated cheque
    bool Baixar_Automaticamente = false;
    qint64 Id_Forma_Pagamento = 0;
    qint64 Id_Portador = 0;
};

constexpr int kParcelasDaCondicao = 24;

// emp_Condicoes_Pagamento: the days after the sale at which instalment 1 to 24 falls due.
struct CondicaoPagamento {
    qint64 Id_Condicao_Pagamento = 0;
    std::array<std::optional<qint32>, kParcelasDaCondicao> Parcela{}; // Parcela[0] is Parcela_01
};

// sis_Lojas: the store's conditions for coupons paid in cash and on terms.
struct CondicoesDaLoja {
    qint64 Id_Condicao_Pagamento_Cupom_A_Vista = 0;
    qint64 Id_Condicao_Pagamento_Cupom_A_Prazo = 0;
};

// ctb_Contas_Padrao of a fiscal operation code (fis_CFOP).
struct ContasPadrao {
    qint64 CP__Id_Conta_Padrao = 0;
    qint64 CP__Id_Centro_Custo = 0;
    qint64 CP__Id_Conta_Debito = 0;
    qint64 CP__Id_Conta_Credito = 0;
};

// What the cycle knows. A key that is missing is a row the ERP does not have: the reader
// enters every register, customer, product and salesperson code a sale names before the
// rules run, under the text or number the sale carries, so that the server's comparison
// (its collation) decided the match.
struct CadastroDoCiclo {
    QHash<QString, Caixa> caixas;    // by NUMSERIE
    QHash<qint64, Cliente> clientes; // by Cli_Codigo (CLIENTE)
    QList<FormaPagamento> formas;    // in Indice_Cupom order
    CondicoesDaLoja loja;
    QHash<qint64, CondicaoPagamento> condicoes;
    QHash<QString, ContasPadrao> contasPadrao;                      // by CFOP
    std::map<std::pair<qint64, qint64>, ProdutoTributado> produtos; // by Id_Tipo_Inscricao, Id_Produto
    QHash<QString, qint64> vendedores;                              // Id_Endereco by VENDEDOR code
};

} // namespace qp::import::venda
