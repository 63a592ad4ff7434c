// The invoice of one coupon: the order of its steps, and its header (Grava_Nota).
#include "import/venda/RegrasNota.h"

#include "db/Numbers.h"
#include "import/DatasPdv.h"
#include "import/venda/RegrasEstoque.h"
#include "import/venda/RegrasPreVenda.h"
#include "import/venda/RegrasTitulo.h"
#include "import/venda/Valores.h"

#include <cmath>

namespace qp::import::venda {

namespace {

const QString kNaoEncontradoCaixa = QStringLiteral(" não encontrado no Quorvane (pdv_Caixas).");

// Both identifications refuse an unknown register through here, and inicio says which of the two
// failed. The message names the pre-sale number and the register's serial, the key that was looked
// up. It carries no log lines.
Recusa recusaDeCaixa(const QString &inicio, const VendaPdv &v)
{
    return {QStringLiteral("caixa"),
            inicio + v.NUMPRE.texto + QStringLiteral(" - ECF Série: ") + v.NUMSERIE + kNaoEncontradoCaixa,
            {}};
}

// A fiscal date is never invented: a sale without one waits until it is mended.
std::optional<Recusa> leDia(const VendaPdv &v, IdentidadeDaVenda &identidade)
{
    const std::optional<QDate> dia = DataPdv(v.DATAMOVI);
    if (!dia) {
        // Unlike the customer and register refusals, this one carries the lines logged so far, so
        // the caller must fill identidade.linhas before calling.
        return Recusa{QStringLiteral("data"),
                      QStringLiteral("Erro Gerando NF do cupom: ") + v.NUMCUPOM.texto + QStringLiteral(" - Data inválida: ") +
                          v.DATAMOVI,
                      identidade.linhas};
    }
    identidade.Data_Venda = *dia;
    // Grava_Nota copies this number to both Numero and Documento, so the coupon number is the
    // invoice number.
    identidade.Numero = id32(v.NUMCUPOM.valor);
    return std::nullopt;
}

// Adds a line under a text that may be empty: "A" and "B" give "A", a CR LF break and "B", while
// an empty text gives just "B", with no blank line in front.
QString acrescenta(const QString &presente, const QString &linha)
{
    return presente.isEmpty() ? linha : presente + QStringLiteral("\r\n") + linha;
}

// The series and number as the log shows them: series "2" and number 123 give "2-123". A header
// without a series gives "-123".
QString nf(const CabecalhoNota &n) { return n.Controle_Serie.value_or(QString()) + u'-' + QString::number(n.Numero); }

} // namespace

// Checks the customer, then the register, then the day, and the first that fails decides the
// refusal. On success cliente is always set, which Gera_NF_Cupom and Grava_Nota rely on when they
// dereference it.
std::variant<IdentidadeDaVenda, Recusa> identificaVenda(const EntradaDaVenda &entrada, const CadastroDoCiclo &cadastro)
{
    const VendaPdv &v = entrada.venda;
    const QString inicio = QStringLiteral("Erro Gerando NF da PréVenda: ");
    IdentidadeDaVenda identidade;
    const auto cliente = cadastro.clientes.constFind(v.CLIENTE.valor);
    if (cliente == cadastro.clientes.cend()) {
        return Recusa{QStringLiteral("cliente"),
                      inicio + v.NUMPRE.texto + QStringLiteral(" - Cliente: ") + v.CLIENTE.texto +
                          QStringLiteral(" não encontrado no Quorvane."),
                      {}};
    }
    identidade.cliente = *cliente;
    const auto caixa = cadastro.caixas.constFind(v.NUMSERIE);
    if (caixa == cadastro.caixas.cend()) {
        return recusaDeCaixa(inicio, v);
    }
    identidade.caixa = *caixa;

    // This choice only picks the log line and refuses nothing: a pre-sale number without an order
    // in the ERP still goes on to be invoiced. Later steps look at entrada.pedido, not at NUMPRE,
    // to know whether there is an order.
    if (v.NUMPRE.valor <= 0) {
        identidade.linhas.append({QStringLiteral("Gerando NF sem Pré_Venda..."), false});
    } else if (entrada.pedido) {
        identidade.linhas.append(
            {QStringLiteral("Gerando NF a partir do Pedido ") + v.NUMPRE.texto + QStringLiteral(" do Quorvane..."), false});
    } else {
        identidade.linhas.append({QStringLiteral("Gerando NF sem Pedido do Quorvane..."), false});
    }
    // The day comes last, so that a refusal for a bad date also carries the line just logged.
    if (auto recusa = leDia(v, identidade)) {
        return *recusa;
    }
    return identidade;
}

// Leaves cliente empty and logs nothing, so its result must not be given to Grava_Nota, which
// dereferences the customer. Gera_NF_Cupom runs identificaVenda itself, for a cancelled coupon
// too.
std::variant<IdentidadeDaVenda, Recusa> identificaCancelamento(const EntradaDaVenda &entrada, const CadastroDoCiclo &cadastro)
{
    const VendaPdv &v = entrada.venda;
    IdentidadeDaVenda identidade;
    const auto caixa = cadastro.caixas.constFind(v.NUMSERIE);
    if (caixa == cadastro.caixas.cend()) {
        return recusaDeCaixa(QStringLiteral("Erro Cancelando Cupom: "), v);
    }
    identidade.caixa = *caixa;
    if (auto recusa = leDia(v, identidade)) {
        return *recusa;
    }
    return identidade;
}

// Names the invoice by the register's series and the coupon's number as text, because no header
// has been built at this point.
QString linhaJaImportada(const VendaPdv &venda, const IdentidadeDaVenda &identidade)
{
    return QStringLiteral("Cupom ") + venda.NUMCUPOM.texto + QStringLiteral(" já importado anteriormente (NF ") +
           identidade.caixa.Controle_Serie.value_or(QString()) + u'-' + venda.NUMCUPOM.texto +
           QStringLiteral("); removendo do Pelmora.");
}

// Fills the header from the customer, the register, the payment condition and the item totals. It
// cannot refuse: identidade must come from identificaVenda, with its customer set, and
// formaCorrente, when present, must be a valid index into cadastro.formas.
CabecalhoNota Grava_Nota(const EntradaDaVenda &entrada, const CadastroDoCiclo &cadastro, const IdentidadeDaVenda &identidade,
                         const CondicaoDaVenda &condicao, const ItensDaVenda &itens)
{
    const VendaPdv &v = entrada.venda;
    const Cliente &cliente = *identidade.cliente;
    const Caixa &caixa = identidade.caixa;
    const QString &modo = caixa.Truncar_Arredondar;
    // A fiscal operation without registered accounts gives a default ContasPadrao here, not a
    // refusal. Gera_NF_Cupom repeats this lookup for the title, so both must use the same key.
    const ContasPadrao contas = cadastro.contasPadrao.value(itens.CFOP);
    const TotaisNota &t = itens.totais;
    CabecalhoNota n;

    if (entrada.pedido) {
        const PedidoPreVenda &p = *entrada.pedido;
        ColunasDoPedido colunas;
        colunas.copiadas = p.colunas;
        // Only an address of type 3 on the order becomes the delivery address; for other types the
        // field keeps its default.
        if (p.Id_Tipo_Endereco == 3) {
            colunas.Id_Endereco_Entrega = id32(p.Id_Endereco);
        }
        colunas.Id_Nota_Origem = id32(p.Id_Nota);
        n.pedido = colunas;
    } else {
        n.Comissao_Comprador = QStringLiteral("N");
    }

    n.Id_Endereco = id32(cliente.Id_Endereco);
    // A blank code is caught before the lookup and becomes 1, since vendedorDaVenda is declared to
    // answer -1 for an empty code.
    n.Id_Vendedor = id32(v.VENDEDOR.trimmed().isEmpty() ? 1 : vendedorDaVenda(v, cadastro));
    n.Id_Caixa = id32(caixa.Id_Caixa);
    n.Id_Condicao_Pagamento = id32(condicao.condicao.Id_Condicao_Pagamento);
    // The current form is a position in cadastro.formas, not an identifier. The title starts from
    // the same position.
    if (condicao.formaCorrente) {
        n.Id_Portador = id32(cadastro.formas[*condicao.formaCorrente].Id_Portador);
    }
    n.Numero = identidade.Numero;
    n.Documento = n.Numero;
    n.Controle_Serie = caixa.Controle_Serie;
    n.Data_Entrada_Saida = identidade.Data_Venda;
    // One day after the sale: a coupon of 31 January is valid until 1 February.
    n.Validade = identidade.Data_Venda.addDays(1);
    n.Data_Emissao = identidade.Data_Venda;
    n.NF_Razao_Social = cliente.Razao;
    n.NF_Logradouro = cliente.Logradouro;
    n.NF_Numero_Endereco = cliente.Numero;
    n.NF_Complemento_Endereco = cliente.Complemento;
    n.NF_Bairro = cliente.Bairro;
    n.NF_Cidade = cliente.Localidade;
    n.NF_UF = cliente.Id_Estado;
    n.NF_CEP = cliente.CEP;
    n.NF_TELEFONE = cliente.Telefone;
    n.NF_TELEFONE_DDD = cliente.Telefone_DDD;
    n.NF_Pais = cliente.Id_Pais;
    n.NF_Cnpj_Cpf = cliente.CNPJ_CPF;
    n.NF_Inscricao_Estadual = cliente.Inscricao_Estadual;
    n.Email_Cliente = cliente.Email;
    n.Id_Conta_Padrao = id32(contas.CP__Id_Conta_Padrao);
    n.Id_Conta_Debito = id32(contas.CP__Id_Conta_Debito);
    n.Id_Conta_Credito = id32(contas.CP__Id_Conta_Credito);
    n.Volumes = valor4(t.Total_Volumes);
    n.Peso_Liq_Volumes = valor4(t.Total_Quantidade_Vendida);
    n.Peso_Bruto_Volumes = valor4(t.Total_Peso_Bruto);
    n.Valor_Entrada = valor4(condicao.Total_Recebido_A_Vista);
    n.Valor_Tabela = valor4(v.TOTVENDA);
    n.Valor_Mercadoria = valor4(v.TOTVENDA);
    // The point of sale's own figures, unrounded: the invoice is worth what the coupon says.
    n.Valor_Nota = valor4(v.TOTVENDA + v.VALACRES - v.VALDESC);
    n.Valor_Desconto_Item = valor4(t.Total_Valor_Desconto_Item);
    // The discount, like the surcharge below, is brought to two decimals in the register's mode,
    // while Valor_Nota used the raw figures. With a total of 100, a surcharge of 2 and a discount
    // of 5, Valor_Nota is 97.
    n.Valor_Desconto_Nota = valor4(Arredonda_Valor(modo, 2, v.VALDESC));
    n.Valor_Acrescimo_Item = valor4(t.Total_Valor_Acrescimo_Item);
    n.Valor_Acrescimo_Nota = valor4(Arredonda_Valor(modo, 2, v.VALACRES));
    // A zero total would be a division by zero; the percentage then keeps its default.
    if (n.Valor_Tabela > 0) {
        n.Perc_Desconto_Nota = valor4(std::abs(n.Valor_Mercadoria / n.Valor_Tabela * 100 - 100));
    }
    n.Valor_Base_IPI = valor4(t.Total_Valor_Base_IPI);
    n.Valor_Isento_IPI = valor4(t.Total_Valor_Isento_IPI);
    n.Valor_Outras_IPI = valor4(t.Total_Valor_Outras_IPI);
    n.Valor_IPI = valor4(t.Total_Valor_IPI);
    n.Valor_Base_PIS = valor4(t.Total_Valor_Base_PIS);
    n.Valor_Isento_PIS = valor4(t.Total_Valor_Isento_PIS);
    n.Valor_Outras_PIS = valor4(t.Total_Valor_Outras_PIS);
    n.Valor_PIS = valor4(t.Total_Valor_PIS);
    n.Valor_Base_COFINS = valor4(t.Total_Valor_Base_COFINS);
    n.Valor_Isento_COFINS = valor4(t.Total_Valor_Isento_COFINS);
    n.Valor_Outras_COFINS = valor4(t.Total_Valor_Outras_COFINS);
    n.Valor_COFINS = valor4(t.Total_Valor_COFINS);
    n.Valor_Base_ICMS = valor4(t.Total_Valor_Base_ICMS);
    n.Valor_Isento_ICMS = valor4(t.Total_Valor_Isento_ICMS);
    n.Valor_Outras_ICMS = valor4(t.Total_Valor_Outras_ICMS);
    n.Valor_ICMS = valor4(t.Total_Valor_ICMS);
    n.Valor_Base_ICMS_Substituto = valor4(t.Total_Valor_Base_ICMS_Substituto);
    n.Valor_ICMS_Substituto = valor4(t.Total_Valor_ICMS_Substituto);
    n.Quorvane_Building = entrada.Quorvane_Building;

    // Every type but "SP" is treated as a sale. The alternative stored in porTipo matters later:
    // the title takes Incluido_Por only from ColunasDaVenda.
    if (entrada.Tipo_Geracao != QLatin1String("SP")) {
        const QString presente = entrada.pedido ? entrada.pedido->Observacao_Fiscal : QString();
        n.porTipo = ColunasDaVenda{acrescenta(presente, QStringLiteral("Requisição No.: ") + v.NUMPRE.texto), v.OPERADOR,
                                   entrada.Data_Hora_Inclusao};
    } else {
        // Used twice below: added under the order's internal remarks, and alone as the last
        // column. A sale adds its line to the fiscal remarks instead.
        const QString cancelado = QStringLiteral("Cupom ") + v.NUMCUPOM.texto + QStringLiteral(" Cancelado.");
        const QString presente = entrada.pedido ? entrada.pedido->Observacoes_Internas : QString();
        n.Situacao = 1;
        n.Situacao_SEFAZ = QStringLiteral("C");
        n.porTipo = ColunasDoCancelado{acrescenta(presente, cancelado),
                                       v.OPERADOR,
                                       entrada.Data_Hora_Inclusao,
                                       v.OPERADOR,
                                       entrada.Data_Hora_Inclusao,
                                       5,
                                       cancelado};
    }
    return n;
}

// Plans the whole invoice and returns it as values. Each step feeds the next: identity, payment
// condition, items, header, stock, then title and order for a sale. The first refusal ends the
// plan, so nothing half made is returned.
std::variant<NotaPlanejada, Recusa> Gera_NF_Cupom(const EntradaDaVenda &entrada, const CadastroDoCiclo &cadastro)
{
    auto identificada = identificaVenda(entrada, cadastro);
    if (auto *recusa = std::get_if<Recusa>(&identificada)) {
        return *recusa;
    }
    const IdentidadeDaVenda &identidade = std::get<IdentidadeDaVenda>(identificada);
    const VendaPdv &v = entrada.venda;
    const bool cancelado = entrada.Tipo_Geracao == QLatin1String("SP");
    // A working copy, as identidade is read-only here and later steps add their own lines.
    QList<LinhaDoLog> linhas = identidade.linhas;
    // Replaces the refusal's lines with those gathered up to that moment. The list is captured by
    // reference, so lines added after this point are included.
    const auto recusada = [&linhas](Recusa r) {
        r.linhas = linhas;
        return r;
    };

    const CondicaoDaVenda condicao = Busca_Condicao_Pagamento(entrada, cadastro, *identidade.cliente, linhas);

    ItensDaVenda itens;
    // A cancelled coupon that does have lines goes through Grava_Itens like a sale and can be
    // refused there.
    if (entrada.itens.isEmpty() && cancelado) {
        itens = Insere_Item_Fantasma();
    } else {
        auto feitos =
            Grava_Itens(entrada, cadastro, *identidade.cliente, identidade.caixa.Truncar_Arredondar, identidade.Data_Venda);
        if (auto *recusa = std::get_if<Recusa>(&feitos)) {
            return recusada(*recusa);
        }
        itens = std::move(std::get<ItensDaVenda>(feitos));
    }
    // Only a sale can come without lines: a cancelled coupon has its placeholder item.
    if (itens.itens.isEmpty()) {
        return recusada({QStringLiteral("itens"),
                         QStringLiteral("Erro Gerando NF do cupom: ") + v.NUMCUPOM.texto +
                             QStringLiteral(" - nenhum item encontrado no Pelmora."),
                         {}});
    }

    NotaPlanejada nota;
    // The header must be complete before the stock and the title, which both read it. The title
    // copies its number, salesperson, accounts and value.
    nota.cabecalho = Grava_Nota(entrada, cadastro, identidade, condicao, itens);
    // Copied and not moved, because itens is still needed for its CFOP when the title is made.
    nota.itens = itens.itens;
    nota.totais = itens.totais;
    EstoqueDaVenda estoque = Atualiza_Estoque_Produtos(nota.cabecalho, nota.itens, *identidade.cliente, entrada.pedido,
                                                       identidade.Data_Venda, cancelado);
    nota.saidas = std::move(estoque.saidas);
    nota.ultimaSaida = std::move(estoque.ultimaSaida);
    nota.itensAtendidos = std::move(estoque.itensAtendidos);
    nota.registro = {QStringLiteral("V"),       identidade.caixa.Id_Caixa, identidade.caixa.Controle_Serie,
                     v.NUMCUPOM.valor,          identidade.Data_Venda,     v.ID,
                     entrada.Data_Hora_Inclusao};

    // A cancelled coupon gets neither a title nor a settled order; only its log line is added.
    if (!cancelado) {
        const ContasPadrao contas = cadastro.contasPadrao.value(itens.CFOP);
        const BaseDoTitulo base{nota.cabecalho,       contas, condicao, cadastro.formas, identidade.caixa.Truncar_Arredondar,
                                identidade.Data_Venda};
        // A payment without a matching form refuses here, and the items, header and stock planned
        // above are dropped with it.
        auto titulo = Gera_Titulo(entrada, base, linhas);
        if (auto *recusa = std::get_if<Recusa>(&titulo)) {
            return recusada(*recusa);
        }
        nota.titulo = std::move(std::get<TituloPlanejado>(titulo));
        nota.atendimento = Atende_Pre_Venda(entrada.pedido, nota.totais, nota.cabecalho);
        linhas.append({QStringLiteral("NF: ") + nf(nota.cabecalho) + u' ' + QStringLiteral("gerada corretamente."), false});
    } else {
        linhas.append({QStringLiteral("NF: ") + nf(nota.cabecalho) + u' ' +
                           QStringLiteral("gerada corretamente para o cupom Cancelado ") + v.NUMCUPOM.texto,
                       false});
    }
    // Set last, so that the plan also carries the lines added by the title and the closing line.
    nota.linhas = linhas;
    return nota;
}

} // namespace qp::import::venda
