#pragma once

#include "import/venda/Recusa.h"
#include "import/venda/TituloPlanejado.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QTime>
#include <QVariant>
#include <QtGlobal>
#include <optional>
#include <variant>

// The ERP rows one sale's rules decide, before anything is written. Money, quantities and
// rates hold the value their four-decimal column will hold (a later rule reads that value,
// as it read the stored column), identifiers their 32 bits as written, booleans and texts
// their values; std::optional is NULL when empty unless its comment says the column is then
// left to the table's default.
//
// The keys are the writer's: it draws Id_Nota (Gera_Id 2) when it writes the header and
// puts it into the header, every item, every stock exit, the title, the pre-sale order's
// Id_Nota_Destino and the import's record; it draws Id_Titulo (Gera_Id 9) before it writes
// the title's instalments, which carry it, and writes the title after them. It reads back the keys the database assigns
// and hands them on by position: an item's Id_Item to its stock exit (SaidaEstoque::item),
// an instalment's Id_Parcela to its payment and cheques (::parcela), a payment's
// Id_Pagamento to its instalment's cheques (ChequePlanejado::pagamento).
namespace qp::import::venda {

// The invoice's running totals, gathered item by item by Acumula_Totais_Nota.
struct TotaisNota {
    double Total_Quantidade_Vendida = 0;
    double Total_Quantidade_Pedida = 0;
    double Total_Volumes = 0;
    double Total_Peso_Bruto = 0;
    double Total_Valor_Desconto_Item = 0;
    double Total_Valor_Acrescimo_Item = 0;

    double Total_Valor_Base_IPI = 0;
    double Total_Valor_Isento_IPI = 0;
    double Total_Valor_Outras_IPI = 0;
    double Total_Valor_IPI = 0;
    double Total_Valor_Base_PIS = 0;
    double Total_Valor_Isento_PIS = 0;
    double Total_Valor_Outras_PIS = 0;
    double Total_Valor_PIS = 0;
    double Total_Valor_Base_COFINS = 0;
    double Total_Valor_Isento_COFINS = 0;
    double Total_Valor_Outras_COFINS = 0;
    double Total_Valor_COFINS = 0;
    double Total_Valor_Base_ICMS = 0;
    double Total_Valor_Isento_ICMS = 0;
    double Total_Valor_Outras_ICMS = 0;
    double Total_Valor_ICMS = 0;
    double Total_Valor_Base_ICMS_Substituto = 0;
    double Total_Valor_ICMS_Substituto = 0;
};

// fis_Itens_Saidas. Id_Item, Id_Texto_ICMS, Id_Texto_IPI, Id_Ajuste_Apuracao,
// Tipo_Contemplado and Id_Item_Contemplado are written NULL.
struct ItemNota {
    // The placeholder item of a cancelled coupon without lines: it leaves Descricao,
    // Valor_Nota and the PIS, COFINS and ICMS values to the table's defaults.
    bool fantasma = false;

    qint32 Id_Vendedor = 0;
    qint32 Id_Produto = 0;
    QString Descricao;
    QString Id_Unidade;
    qint32 Id_Local_Estoque = 1;
    QString CFOP;
    QString NCM;
    qint32 Id_Tributacao = 0;
    qint32 Sequencia_Item = 0;
    double Aliquota_ICMS = 0;
    double Aliquota_IPI = 0;
    double Aliquota_ISS = 0;
    double Aliquota_PIS = 0;
    double Aliquota_COFINS = 0;
    QString Origem_CST_ICMS;
    std::optional<QString> CST_ICMS;
    std::optional<QString> CST_IPI;
    std::optional<QString> CST_PIS;
    std::optional<QString> CST_COFINS;
    double Perc_Reducao_Base_ICMS = 0;
    double Perc_Reducao_Base_IPI = 0;
    bool Substituicao_Tributaria = false;
    double Perc_Substituicao_Tributaria = 0;
    bool Estornado = false;
    bool Promocao = false;
    bool Atacado = false;
    qint32 Prazo_Entrega = 0;
    double Saldo = 0;
    bool Estoque_R = true;
    bool Estoque_F = true;
    double Quantidade_Atendida = 0;
    double Quantidade_Volumes_Atendida = 0;
    bool Aguardando_Liberacao_Saldo = false;
    bool Aguardando_Liberacao_Desconto = false;
    qint32 Situacao = 0;
    double Valor_Custo_Compra_Venda = 0;
    double Valor_Custo_Reposicao = 0;
    double Valor_Custo_Medio = 0;
    double Quantidade = 0;
    double Quantidade_Volumes = 0;
    double Valor_Tabela = 0;
    double Valor_Unitario = 0;
    double Valor_Mercadoria = 0;
    double Perc_Acrescimo_Item = 0;
    double Valor_Acrescimo_Item = 0;
    double Perc_Acrescimo_Nota = 0;
    double Valor_Acrescimo_Nota = 0;
    double Perc_Desconto_Item = 0;
    double Valor_Desconto_Item = 0;
    double Perc_Desconto_Nota = 0;
    double Valor_Desconto_Nota = 0;

    // Calcula_Impostos_Item's. The ICMS values only when its situation code is one the rule
    // knows (comIcms); otherwise they are left to the table.
    bool comIcms = false;
    double Valor_Nota = 0;
    double Valor_Base_PIS = 0;
    double Valor_PIS = 0;
    double Valor_Isento_PIS = 0;
    double Valor_Outras_PIS = 0;
    double Valor_Base_COFINS = 0;
    double Valor_COFINS = 0;
    double Valor_Isento_COFINS = 0;
    double Valor_Outras_COFINS = 0;
    double Valor_Base_ICMS = 0;
    double Valor_ICMS = 0;
    double Valor_Isento_ICMS = 0;
    double Valor_Outras_ICMS = 0;
    // Never set by the import; Acumula_Totais_Nota adds them as the item holds them (0).
    double Valor_Base_IPI = 0;
    double Valor_Isento_IPI = 0;
    double Valor_Outras_IPI = 0;
    double Valor_IPI = 0;
    double Valor_Base_ICMS_Substituto = 0;
    double Valor_ICMS_Substituto = 0;
};

// What the header takes from the sale's pre-sale order.
struct ColunasDoPedido {
    // Written first: every column of the order that the header also has, as it was read;
    // the header's own columns below then overwrite those they share.
    QList<QPair<QString, QVariant>> copiadas;
    std::optional<qint32> Id_Endereco_Entrega; // the order's address when it is a delivery address
    qint32 Id_Nota_Origem = 0;
};

// The header of a sale ("CP"); Alterado_Por and Alterado_Em are written NULL.
struct ColunasDaVenda {
    QString Observacao_Fiscal;
    QString Incluido_Por;
    QDateTime Incluido_Em;
};

// The header of a cancelled coupon's invoice ("SP"); Incluido_Por and Incluido_Em are left
// to the table (or the order).
struct ColunasDoCancelado {
    QString Observacoes_Internas;
    QString Alterado_Por;
    QDateTime Alterado_Em;
    QString Cancelado_Por;
    QDateTime Cancelado_Em;
    qint32 Motivo_Cancelamento = 5;
    QString Comentario_Cancelamento;
};

// fis_Notas_Saidas.
struct CabecalhoNota {
    std::optional<ColunasDoPedido> pedido;
    std::optional<QString> Comissao_Comprador; // "N" without an order; with one, left to what it copied

    qint32 Id_Loja = 1;
    qint32 Id_Endereco = 0;
    qint32 Id_Vendedor = 0;
    qint32 Id_Caixa = 0;
    qint32 Id_Condicao_Pagamento = 0;
    qint32 Id_Portador = 0;
    qint32 Entrada_Saida = -1;
    qint32 Numero = 0;
    qint32 Documento = 0;
    std::optional<QString> Controle_Serie;
    QString Serie = QStringLiteral("CF");
    QString Modelo = QStringLiteral("2D");
    QString Especie = QStringLiteral("CF");
    qint32 Tipo = -7;
    qint32 Tipo_Interno = -7;
    QString Tipo_Emissor = QStringLiteral("P");
    QDate Data_Entrada_Saida;
    QDate Validade;
    QDate Data_Emissao;
    QTime Hora_Emissao{0, 0};
    QString Atendida = QStringLiteral("N");
    bool Expedida = false;
    qint32 Situacao = 0;
    QString Situacao_SEFAZ = QStringLiteral("N");
    bool NFe_Transmitida = false;
    QString Cod_Sit_EFD = QStringLiteral("0");
    QString Forma_Emissao_SEFAZ = QStringLiteral("N");
    bool EMail_Transmitido = false;
    bool Danfe_Impresso = false;
    QString Cli_For = QStringLiteral("C");
    std::optional<QString> NF_Razao_Social;
    std::optional<QString> NF_Logradouro;
    std::optional<QString> NF_Numero_Endereco;
    std::optional<QString> NF_Complemento_Endereco;
    std::optional<QString> NF_Bairro;
    std::optional<QString> NF_Cidade;
    std::optional<QString> NF_UF;
    std::optional<QString> NF_CEP;
    std::optional<QString> NF_TELEFONE;
    std::optional<QString> NF_TELEFONE_DDD;
    std::optional<QString> NF_Pais;
    std::optional<QString> NF_Cnpj_Cpf;
    std::optional<QString> NF_Inscricao_Estadual;
    std::optional<QString> Email_Cliente;
    qint32 Id_Conta_Padrao = 0;
    qint32 Id_Conta_Debito = 0;
    qint32 Id_Conta_Credito = 0;
    double Volumes = 0;
    double Peso_Liq_Volumes = 0;
    double Peso_Bruto_Volumes = 0;
    double Valor_Entrada = 0;
    double Valor_Tabela = 0;
    double Valor_Mercadoria = 0;
    double Valor_Nota = 0;
    double Valor_Desconto_Item = 0;
    double Valor_Desconto_Nota = 0;
    double Valor_Acrescimo_Item = 0;
    double Valor_Acrescimo_Nota = 0;
    std::optional<double> Perc_Desconto_Nota; // only when Valor_Tabela is greater than 0; else left alone
    double Valor_Base_IPI = 0;
    double Valor_Isento_IPI = 0;
    double Valor_Outras_IPI = 0;
    double Valor_IPI = 0;
    double Valor_Base_PIS = 0;
    double Valor_Isento_PIS = 0;
    double Valor_Outras_PIS = 0;
    double Valor_PIS = 0;
    double Valor_Base_COFINS = 0;
    double Valor_Isento_COFINS = 0;
    double Valor_Outras_COFINS = 0;
    double Valor_COFINS = 0;
    double Valor_Base_ICMS = 0;
    double Valor_Isento_ICMS = 0;
    double Valor_Outras_ICMS = 0;
    double Valor_ICMS = 0;
    double Valor_Base_ICMS_Substituto = 0;
    double Valor_ICMS_Substituto = 0;
    bool Aguardando_Liberacao_Limite = false;
    bool Aguardando_Liberacao_Bloqueio = false;
    bool Aguardando_Liberacao_Desconto = false;
    bool Aguardando_Liberacao_Saldo_Produto = false;
    qint32 Quorvane_Building = 0;
    bool Bloqueado = false;

    std::variant<ColunasDaVenda, ColunasDoCancelado> porTipo;
};

// est_Movimentacoes: one stock exit per item of a sale. Tipo_Contemplado,
// Id_Item_Contemplado, Id_Complemento_Produto, Historico, Estornado_Por and Estornado_Em are
// written NULL; Id_Movimentacao is the database's.
struct SaidaEstoque {
    qsizetype item = 0; // the item whose Id_Item it carries
    qint32 Id_Loja = 1;
    qint32 Id_Endereco = 0;
    qint32 Id_Empresa = 0;
    qint32 Id_Vendedor = 0;
    qint32 Id_Local_Estoque = 1;
    qint32 Id_Condicao_Pagamento = 0;
    qint32 Entrada_Saida = -1;
    QString CFOP;
    qint32 Tipo = -7;
    QDate Data_Movimentacao;
    QDate Data_Emissao;
    QDate Data_Entrada_Saida;
    std::optional<QString> Controle_Serie;
    qint32 Numero = 0;
    qint32 Id_Produto = 0;
    QString Id_Unidade;
    double Quantidade = 0; // positive: the direction is Entrada_Saida
    double Quantidade_Volumes = 0;
    bool Estoque_R = true;
    bool Estoque_F = true;
    double Valor_Unitario = 0;
    double Valor_Venda = 0;
    double Valor_Tabela = 0;
    double Valor_Custo = 0;
    double Valor_Custo_Medio = 0;
    bool Promocao = false;
    bool Saldo_Inicial_Flag = false;
    QString Incluido_Por;
    QDateTime Incluido_Em;
    qint32 Status = 0;
    bool For_Flag = false;
    bool Cli_Flag = true;
};

// est_Produtos.Data_Ultima_Saida of the products the sale sold.
struct DatasUltimaSaida {
    QList<qint64> produtos; // once each, in the order of the items
    QDate data;
};

// est_Itens_Saidas: the quantities an item of the pre-sale order was served.
struct ItemPedidoAtendido {
    qint64 Id_Item = 0;
    double Quantidade_Volumes_Atendida = 0;
    double Quantidade_Atendida = 0;
};

// est_Saidas: the pre-sale order marked as attended by the invoice (Id_Nota_Destino).
struct AtendimentoPedido {
    qint64 Id_Nota = 0; // the order's
    QString Atendida;   // "T" totally, "P" partly
    QString Tipo_Nota_Destino;
    QString Observacoes;
};

// The import's record of the stored sale (QuorPelmora_Importacoes), with the invoice's key.
struct RegistroDaVenda {
    QString tipo = QStringLiteral("V");
    qint64 caixa = 0;
    std::optional<QString> serie;
    qint64 numero = 0;
    QDate dia;
    QString lote;
    QDateTime em;
};

// One sale's invoice with everything that goes with it, in the order it is written.
struct NotaPlanejada {
    CabecalhoNota cabecalho;
    QList<ItemNota> itens;
    QList<SaidaEstoque> saidas; // a sale ("CP") only
    std::optional<DatasUltimaSaida> ultimaSaida;
    QList<ItemPedidoAtendido> itensAtendidos;
    std::optional<TituloPlanejado> titulo; // a sale ("CP") only
    std::optional<AtendimentoPedido> atendimento;
    RegistroDaVenda registro;
    TotaisNota totais;
    // What the sale logs, in order; the last line says the invoice was made, and is shown
    // only once the sale's transaction has committed.
    QList<LinhaDoLog> linhas;
};

} // namespace qp::import::venda
