/*
 * Reads from the ERP the master data that imported sales need and keeps it in m_cadastro for the
 * length of an import cycle. iniciaCiclo empties it; leIdentidade then brings the customer, the
 * till and, with a customer, the payment forms and the store row; leVenda adds products, payment
 * conditions, accounts and salesperson. leVenda relies on the store row, so leIdentidade has to
 * run before it with comCliente set. The readers look in the cycle's data first and query the
 * server for what is not there, so a change in the ERP may not be seen until the next cycle,
 * except for products, which also expire by time.
 */
#include "import/CadastroDaImportacao.h"

#include "db/Databases.h"
#include "db/DateHelpers.h"
#include "db/FieldHelpers.h"
#include "db/SqlHelpers.h"
#include "import/SaldosProdutos.h"
#include "import/venda/Valores.h"

namespace qp::import {

using db::GetFieldBool;
using db::GetFieldFloat;
using db::GetFieldInt;
using db::GetFieldInt64;
using namespace venda;

namespace {

// Finds the customer by its code among addresses flagged as customer and of address type 1. The
// left joins keep the address when its company, locality, country or segment is missing; those
// columns then come back NULL.
const char *const kCliente_Query = R"SQL(Select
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

// Looks a till up by the serial number of its printer, which is what the sale carries in NUMSERIE.
const char *const kCaixas_Query = R"SQL(Select
  *
From
  `pdv_Caixas`
Where
  `Numero_Serie_Impressora` = :Numero_Serie_Impressora)SQL";

// Forms lacking a coupon index or a coupon description are left out. The order by index is also
// the order of m_cadastro.formas, since leFormasELoja appends the rows as they come.
const char *const kFormas_Query = R"SQL(Select
  *
From
  `fat_Formas_Pagamento`
Where
  `Indice_Cupom`    IS NOT NULL 
And
  `Descricao_Cupom` IS NOT NULL
Order By
  `Indice_Cupom`)SQL";

// leCondicao builds the names Parcela_01, Parcela_02 and so on from a counter, so these columns
// must keep their two-digit form and cover as many instalments as kParcelasDaCondicao.
const char *const kCondicao_Pagamento_Quor_Query = R"SQL(Select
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

// Starts from the fiscal operation and joins its standard account, so an operation without an
// account still returns a row, with the CP__ columns NULL. The prefixes keep apart the
// Id_Conta_Padrao of the two tables. The "--" comments are sent to the server and end at the line
// break, so the text must not be folded into one line.
const char *const kContas_Padrao_Quor_Query = R"SQL(SELECT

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
const char *const kTributacoes_Query = R"SQL(Select 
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

// A text column as the invoice copies it: empty when NULL.
std::optional<QString> texto(const db::Field &f) { return f.isNull() ? std::nullopt : std::optional<QString>(f.asString()); }

// A promotion's day as the rule compares it, by its count of days.
std::optional<QDateTime> dia(const db::Field &f)
{
    // The column's type decides the reading: a date-time is taken as it is, a plain date becomes
    // its midnight, and other values are read as a number and converted as a count of days. NULL
    // gives no date at all, which keeps it distinct from day 0.
    const QVariant v = f.value();
    if (f.isNull()) {
        return std::nullopt;
    }
    if (v.typeId() == QMetaType::QDateTime) {
        return v.toDateTime();
    }
    if (v.typeId() == QMetaType::QDate) {
        return QDateTime(v.toDate(), QTime(0, 0));
    }
    return db::DayCountToDateTime(GetFieldFloat(f));
}

// The fiscal operations an invoice can fall under (the last item's, or the placeholder's).
const QString kCfops[] = {QStringLiteral("5.102"), QStringLiteral("5.405")};

} // namespace

// Binds the statements to the ERP connection; the reading is left to the methods below. The
// queries work on databases.Db_Quor, so databases has to outlive this object.
CadastroDaImportacao::CadastroDaImportacao(db::Databases &databases)
    : m_databases(databases),
      Cliente_Query(databases.Db_Quor, QStringLiteral("Cliente_Query"), QString::fromUtf8(kCliente_Query)),
      Caixas_Query(databases.Db_Quor, QStringLiteral("Caixas_Query"), QString::fromUtf8(kCaixas_Query)),
      Formas_Query(databases.Db_Quor, QStringLiteral("Formas_Query"), QString::fromUtf8(kFormas_Query)),
      Condicao_Pagamento_Quor_Query(databases.Db_Quor, QStringLiteral("Condicao_Pagamento_Quor_Query"),
                                    QString::fromUtf8(kCondicao_Pagamento_Quor_Query)),
      Contas_Padrao_Quor_Query(databases.Db_Quor, QStringLiteral("Contas_Padrao_Quor_Query"),
                               QString::fromUtf8(kContas_Padrao_Quor_Query)),
      Tributacoes_Query(databases.Db_Quor, QStringLiteral("Tributacoes_Query"), QString::fromUtf8(kTributacoes_Query))
{
}

// The data and the marks of what was read have to be cleared together: with m_formasLidas left
// true, leFormasELoja would return at once and the forms and store row would stay empty for the
// whole cycle. The queue's product list is emptied as well, so it has to be filled after this
// call. Clearing the timers makes the next leProdutos read afresh.
void CadastroDaImportacao::iniciaCiclo()
{
    m_cadastro = CadastroDoCiclo{};
    m_formasLidas = false;
    m_condicoesLidas.clear();
    m_contasLidas.clear();
    m_produtosDaFila.clear();
    m_produtosLidosEm.clear();
}

// Customers are kept by their code and tills by the printer's serial number, so repeated values
// cost one query in a cycle. Without comCliente the till alone is read. A code or serial number
// the ERP does not know gets no entry, and that absence is what a later lookup finds.
void CadastroDaImportacao::leIdentidade(const VendaPdv &venda, bool comCliente)
{
    if (comCliente && !m_cadastro.clientes.contains(venda.CLIENTE.valor)) {
        db::Query &q = Cliente_Query;
        // A read that ended in an exception leaves its query open, so the readers close theirs
        // before binding new values as well as after use.
        q.close();
        q.setParam(QStringLiteral("Cli_Codigo"), venda.CLIENTE.valor);
        q.open();
        // An unknown customer is not remembered as such: the next sale with the same code asks
        // again, so a customer registered in the meantime is found within the cycle.
        if (!q.isEmpty()) {
            const auto f = [&q](const char *coluna) { return q.field(QLatin1String(coluna)); };
            Cliente c;
            c.Id_Endereco = GetFieldInt64(f("Id_Endereco"));
            c.Id_Empresa = GetFieldInt64(f("Id_Empresa"));
            c.Id_Tipo_Inscricao = GetFieldInt64(f("Id_Tipo_Inscricao"));
            c.Cli_Id_Condicao_Pagamento = GetFieldInt64(f("Cli_Id_Condicao_Pagamento"));
            // The text columns go through texto, which keeps NULL apart from an empty string.
            c.Razao = texto(f("Razao"));
            c.Logradouro = texto(f("Logradouro"));
            c.Numero = texto(f("Numero"));
            c.Complemento = texto(f("Complemento"));
            c.Bairro = texto(f("Bairro"));
            c.Localidade = texto(f("Localidade"));
            c.Id_Estado = texto(f("Id_Estado"));
            c.CEP = texto(f("CEP"));
            c.Telefone = texto(f("Telefone"));
            c.Telefone_DDD = texto(f("Telefone_DDD"));
            c.Id_Pais = texto(f("Id_Pais"));
            c.CNPJ_CPF = texto(f("CNPJ_CPF"));
            c.Inscricao_Estadual = texto(f("Inscricao_Estadual"));
            c.Email = texto(f("Email"));
            // Stored once the record is complete; an exception while reading a column leaves no
            // half-filled customer behind.
            m_cadastro.clientes.insert(venda.CLIENTE.valor, c);
        }
        q.close();
    }
    if (!m_cadastro.caixas.contains(venda.NUMSERIE)) {
        db::Query &q = Caixas_Query;
        q.close();
        q.setParam(QStringLiteral("Numero_Serie_Impressora"), venda.NUMSERIE);
        q.open();
        if (!q.isEmpty()) {
            // The braces fill the record by position, so these values must stay in the order in
            // which the record declares them.
            m_cadastro.caixas.insert(venda.NUMSERIE, {GetFieldInt64(q.field(QStringLiteral("Id_Caixa"))),
                                                      texto(q.field(QStringLiteral("Controle_Serie"))),
                                                      q.field(QStringLiteral("Truncar_Arredondar")).asString()});
        }
        q.close();
    }
    // Forms and store row are needed to work out the sale's payment, which leVenda prepares with
    // the customer at hand; a call without the customer skips them.
    if (comCliente) {
        leFormasELoja();
    }
}

// Payment forms, the store row and payment conditions change only by an operator's hand:
// they are read once per import cycle, not once per sale.
void CadastroDaImportacao::leFormasELoja()
{
    if (m_formasLidas) {
        return;
    }
    db::Query &q = Formas_Query;
    q.close();
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        // Also filled by position: a column added or moved here needs the same change in the
        // record's declaration.
        m_cadastro.formas.append({q.field(QStringLiteral("Indice_Cupom")).asString(),
                                  GetFieldBool(q.field(QStringLiteral("Prazo"))),
                                  GetFieldInt(q.field(QStringLiteral("Tipo_Pagamento"))),
                                  GetFieldBool(q.field(QStringLiteral("Baixar_Automaticamente"))),
                                  GetFieldInt64(q.field(QStringLiteral("Id_Forma_Pagamento"))),
                                  GetFieldInt64(q.field(QStringLiteral("Id_Portador")))});
    }
    q.close();
    // This query belongs to Databases and is shared, unlike the ones built in the constructor. It
    // is closed before use to get a fresh row, and after use so that it is not left open for
    // others.
    db::Query &lojas = m_databases.Lojas_Query;
    lojas.close();
    lojas.open();
    // First the condition for cash, then the one for terms; leVenda adds both to the conditions it
    // loads.
    m_cadastro.loja = {GetFieldInt64(lojas.field(QStringLiteral("Id_Condicao_Pagamento_Cupom_A_Vista"))),
                       GetFieldInt64(lojas.field(QStringLiteral("Id_Condicao_Pagamento_Cupom_A_Prazo")))};
    lojas.close();
    m_formasLidas = true;
}

// Loads what the sale may refer to without choosing among it. The customer matters twice: its kind
// of inscription selects the products' tax rows, and its own payment condition is one of the
// candidates.
void CadastroDaImportacao::leVenda(const EntradaDaVenda &entrada, const Cliente &cliente)
{
    QList<qint64> produtos;
    for (const ItemVendaPdv &l : entrada.itens) {
        // A product sold on several lines is asked for once; the list keeps the order of first
        // appearance.
        if (!produtos.contains(l.PRODUTO.valor)) {
            produtos.append(l.PRODUTO.valor);
        }
    }
    if (!produtos.isEmpty()) {
        leProdutos(cliente.Id_Tipo_Inscricao, produtos);
    }
    // Every condition the sale may fall on: its order's, the store's for cash and for terms,
    // the customer's, the fallback.
    const CondicoesDaLoja &loja = m_cadastro.loja;
    QList<qint64> condicoes{loja.Id_Condicao_Pagamento_Cupom_A_Vista, loja.Id_Condicao_Pagamento_Cupom_A_Prazo,
                            cliente.Cli_Id_Condicao_Pagamento, 1};
    // The order is optional. Its place at the front decides only which condition is read first, as
    // the results are stored by id.
    if (entrada.pedido) {
        condicoes.prepend(entrada.pedido->Id_Condicao_Pagamento);
    }
    for (const qint64 id : std::as_const(condicoes)) {
        // An id of 0 stands for no condition. With order 7, store 5 and 7 and customer 0 the list
        // is 7, 5, 7, 0, 1: the zero is passed over, the second 7 is already marked as read, and
        // three queries remain, for 7, 5 and 1.
        if (id != 0) {
            leCondicao(id32(id));
        }
    }
    // Both operations are loaded whatever the sale holds; leContas remembers them, so later sales
    // of the cycle cost no query here.
    for (const QString &cfop : kCfops) {
        leContas(cfop);
    }
    const QString &codigo = entrada.venda.VENDEDOR;
    // A sale without a salesperson code is left without an entry. Otherwise the result of the
    // search, the Id_Endereco found by Ven_Codigo, is kept as it comes, so the same code is not
    // searched again in this cycle.
    if (!codigo.isEmpty() && !m_cadastro.vendedores.contains(codigo)) {
        m_cadastro.vendedores.insert(codigo, db::Busca_Campo(m_databases.Db_Quor, codigo, QStringLiteral("Ven_Codigo"),
                                                             QStringLiteral("Id_Endereco"), QStringLiteral("emp_Enderecos")));
    }
}

// m_condicoesLidas notes the ids asked for and m_cadastro.condicoes the rows found. Keeping them
// apart means that a condition missing in the ERP is asked for once per cycle and then simply has
// no entry.
void CadastroDaImportacao::leCondicao(qint64 id)
{
    if (m_condicoesLidas.contains(id)) {
        return;
    }
    db::Query &q = Condicao_Pagamento_Quor_Query;
    q.close();
    // Bound as 32 bits but stored under the id passed in, so the id has to fit 32 bits for the key
    // and the row to agree.
    q.setParam(QStringLiteral("Id_Condicao_Pagamento"), static_cast<qint32>(id));
    q.open();
    if (!q.isEmpty()) {
        CondicaoPagamento c;
        c.Id_Condicao_Pagamento = GetFieldInt64(q.field(QStringLiteral("Id_Condicao_Pagamento")));
        for (int i = 1; i <= kParcelasDaCondicao; ++i) {
            // The number is padded to two digits: 3 gives Parcela_03 and 12 gives Parcela_12. The
            // array counts from 0, so Parcela_01 lands at index 0; a NULL instalment leaves its
            // element at the initial value.
            const db::Field f = q.field(QStringLiteral("Parcela_%1").arg(i, 2, 10, QLatin1Char('0')));
            if (!f.isNull()) {
                c.Parcela[static_cast<size_t>(i - 1)] = GetFieldInt(f);
            }
        }
        m_cadastro.condicoes.insert(id, c);
    }
    q.close();
    // Marked after the read has succeeded, so a query that threw is tried again by the next sale.
    m_condicoesLidas.insert(id);
}

// Works like leCondicao, by the operation's code: a code is asked for once per cycle, found or
// not. The code is compared as text, dot included, so it must be written as fis_CFOP stores it,
// for example 5.102.
void CadastroDaImportacao::leContas(const QString &cfop)
{
    if (m_contasLidas.contains(cfop)) {
        return;
    }
    db::Query &q = Contas_Padrao_Quor_Query;
    q.close();
    q.setParam(QStringLiteral("CFOP"), cfop);
    q.open();
    if (!q.isEmpty()) {
        // The values come from the joined account, not from the operation itself, so an operation
        // known to the ERP gets an entry even when it has no standard account.
        m_cadastro.contasPadrao.insert(cfop, {GetFieldInt64(q.field(QStringLiteral("CP__Id_Conta_Padrao"))),
                                              GetFieldInt64(q.field(QStringLiteral("CP__Id_Centro_Custo"))),
                                              GetFieldInt64(q.field(QStringLiteral("CP__Id_Conta_Debito"))),
                                              GetFieldInt64(q.field(QStringLiteral("CP__Id_Conta_Credito")))});
    }
    q.close();
    m_contasLidas.insert(cfop);
}

// The queue's products for the kind of inscription when first asked for (and once old), and
// the sale's products that are not among them.
void CadastroDaImportacao::leProdutos(qint64 idTipoInscricao, const QList<qint64> &produtos)
{
    // Entries are kept by inscription kind and product together, because the join on
    // fis_Tributacoes depends on the kind: the same product can carry other tax data for another
    // customer.
    auto &doCiclo = m_cadastro.produtos;
    // The first access for a kind creates a timer that has not been started; isValid is then
    // false, and the block further down takes this as never read.
    QElapsedTimer &lidos = m_produtosLidosEm[idTipoInscricao];
    // Reads the products listed and adds them to the cycle's data. It serves both the queue's
    // whole list and the few products a sale still lacks, so the two fill a record in the same
    // way.
    const auto le = [&](const QList<qint64> &quais) {
        db::Query &q = Tributacoes_Query;
        q.close();
        BindProdutos(q, quais);
        q.setParam(QStringLiteral("Id_Tipo_Inscricao"), idTipoInscricao);
        q.open();
        const auto f = [&q](const char *coluna) { return q.field(QLatin1String(coluna)); };
        for (q.first(); !q.eof(); q.next()) {
            ProdutoTributado p;
            p.Id_Produto = GetFieldInt64(f("Id_Produto"));
            // The joins by NCM and band can return several rows for one product. The first is kept
            // and the others are passed over before a record is built from them.
            if (doCiclo.count({idTipoInscricao, p.Id_Produto}) > 0) {
                continue; // the first row of a product
            }
            p.Descricao_Produto = f("Descricao_Produto").asString();
            p.Preco_Promocao = GetFieldFloat(f("Preco_Promocao"));
            p.Preco_Loja = GetFieldFloat(f("Preco_Loja"));
            p.Preco_Unitario_Reposicao = GetFieldFloat(f("Preco_Unitario_Reposicao"));
            p.Preco_Medio_Compra = GetFieldFloat(f("Preco_Medio_Compra"));
            p.Custo_Medio = GetFieldFloat(f("Custo_Medio"));
            p.Promocao = GetFieldBool(f("Promocao"));
            p.Atacado = GetFieldBool(f("Atacado"));
            // A missing promotion date stays without a value instead of turning into some day.
            p.Data_Prom_Inicio = dia(f("Data_Prom_Inicio"));
            p.Data_Prom_Fim = dia(f("Data_Prom_Fim"));
            p.Origem_CST_ICMS = f("Origem_CST_ICMS").asString();
            p.Id_Tributacao = GetFieldInt64(f("Id_Tributacao"));
            p.Aliquota_IPI_Saida = GetFieldFloat(f("Aliquota_IPI_Saida"));
            p.Aliquota_PIS = GetFieldFloat(f("Aliquota_PIS"));
            p.Aliquota_COFINS = GetFieldFloat(f("Aliquota_COFINS"));
            p.NCM = f("NCM").asString();
            // The query picks this code by the tax regime of store 1: regime 1 takes
            // CST_ICMS_Saida, 2 CST_ICMS_Atacado_Saida and 3 CST_ICMS_Micro_Saida. Another regime
            // matches no branch of the case and gives NULL.
            p.CST_ICMS_Saida = f("CST_ICMS_Saida").asString();
            p.CST_IPI_Saida = f("CST_IPI_Saida").asString();
            p.CST_PIS_Saida = f("CST_PIS_Saida").asString();
            p.CST_COFINS_Saida = f("CST_COFINS_Saida").asString();
            p.Pedir_Aliquota_PIS = GetFieldBool(f("Pedir_Aliquota_PIS"));
            p.Pedir_Aliquota_COFINS = GetFieldBool(f("Pedir_Aliquota_COFINS"));
            p.Tipo_Incidencia_Comissao = f("Tipo_Incidencia_Comissao").asString();
            p.Id_Vendedor_Grupo = GetFieldInt64(f("Id_Vendedor_Grupo"));
            // The key pair is built before emplace moves from p, so p.Id_Produto is still intact
            // when it is read for the key.
            doCiclo.emplace(std::pair{idTipoInscricao, p.Id_Produto}, std::move(p));
        }
        q.close();
    };
    // Holds on the first request for this kind in the cycle and again once its data is too old.
    // Just this kind's entries are erased, since each kind has its own timer. Pointers or
    // references to those entries do not survive the call.
    if (!lidos.isValid() || lidos.hasExpired(kProdutosValidosMs)) {
        // Product and tax data changed in the ERP reach the import within this time.
        std::erase_if(doCiclo, [idTipoInscricao](const auto &p) { return p.first.first == idTipoInscricao; });
        // Started before the query, so the age includes the time the read takes. If the read
        // throws, the timer is already running, and the following calls fetch the products their
        // own sale lacks until the time is up.
        lidos.start();
        // A queue above the limit is not read in advance, which keeps the In list bounded; its
        // products then come in sale by sale through the list below.
        if (!m_produtosDaFila.isEmpty() && m_produtosDaFila.size() <= kProdutosDoCicloMax) {
            le(m_produtosDaFila);
        }
    }
    // What the sale needs and the cycle does not have yet: products outside the queue's list, or
    // the sale's whole list when nothing was read in advance. With products 10, 11 and 12 on the
    // sale and 10 and 12 present, the query asks for 11 alone.
    QList<qint64> faltam;
    for (const qint64 p : produtos) {
        if (doCiclo.count({idTipoInscricao, p}) == 0) {
            faltam.append(p);
        }
    }
    // With nothing missing the sale costs no product query. A product the ERP does not return gets
    // no entry, so it is asked for again by the next sale that has it.
    if (!faltam.isEmpty()) {
        le(faltam);
    }
}

} // namespace qp::import
