// The receivable title of a coupon with its instalments, payments and cheques.
//
// What the customer owes always adds up to what each payment row says: a payment row gives
// instalments worth its own amount (cash net of its change, a card's value over its
// instalments, a cheque payment once with its cheques once), never a multiple of it. A
// payment whose species has no form in the ERP keeps the whole sale out of the ERP until
// it is mended: a title that misses part of the sale is never stored.
#include "import/venda/RegrasTitulo.h"

#include "db/Numbers.h"
#include "import/venda/Valores.h"

#include <algorithm>

namespace qp::import::venda {

namespace {

constexpr int kIntervaloPadrao = 30;

// Tipo_Pagamento of the payment forms.
constexpr qint32 kDinheiro = 1;
constexpr qint32 kCheque = 4;
constexpr qint32 kChequePreDatado = 12;

// The title under way with what its rows read: the form current for the next instalment.
class Titulo {
public:
    Titulo(const EntradaDaVenda &entrada, const BaseDoTitulo &base, QList<LinhaDoLog> &linhas)
        : m_entrada(entrada),
          m_base(base),
          m_linhas(linhas)
    {
        const CabecalhoNota &n = base.cabecalho;
        TituloPlanejado &t = m_titulo;
        t.Id_Loja = n.Id_Loja;
        t.Serie = n.Serie;
        t.Numero_Titulo = n.Numero;
        t.Id_Endereco = n.Id_Endereco;
        t.Id_Vendedor_Comprador = n.Id_Vendedor;
        t.Id_Condicao_Pagamento = n.Id_Condicao_Pagamento;
        t.Id_Centro_Resultado = id32(base.contas.CP__Id_Centro_Custo);
        t.Id_Conta_Padrao = n.Id_Conta_Padrao;
        t.Id_Conta_Debito = n.Id_Conta_Debito;
        t.Id_Conta_Credito = n.Id_Conta_Credito;
        t.Data_Emissao = base.Data_Venda;
        t.Valor_Titulo = n.Valor_Nota;
        // A cancelled coupon's invoice has no title: the header is a sale's.
        if (const auto *venda = std::get_if<ColunasDaVenda>(&n.porTipo)) {
            t.Incluido_Por = venda->Incluido_Por;
        }
        t.Incluido_Em = entrada.Data_Hora_Inclusao;
        m_forma = base.condicao.formaCorrente.value_or(-1);
    }

    std::variant<TituloPlanejado, Recusa> gera()
    {
        const bool aPrazo = m_base.condicao.Venda_A_Prazo;
        if (auto recusa = aPrazo ? Gera_Parcelas_A_Prazo() : Gera_Parcelas_A_Vista()) {
            return *recusa;
        }
        m_titulo.Situacao = m_situacao;
        return m_titulo;
    }

private:
    std::optional<Recusa> Gera_Parcelas_A_Prazo();
    std::optional<Recusa> Gera_Parcelas_A_Vista();
    void Grava_Parcela(qint32 numero, qint32 baixada, double valor, const QDate &vencimentoParcela);
    void Grava_Pagamento_Parcela();
    void Grava_Cheques_Parcela(const PagamentoPdv &pagamento);
    // The settlement rule: the instalment, and its payment when the form settles at once; an
    // open one leaves the title open unless it had a cash entry.
    void parcelaDaForma(qint32 numero, double valor, const QDate &vencimentoParcela);

    Recusa semForma(const char *rotina, const PagamentoPdv &p) const
    {
        return {QStringLiteral("forma"),
                QLatin1String(rotina) + QStringLiteral("(): Erro gerando parcela do cupom: ") + m_entrada.venda.NUMCUPOM.texto +
                    QStringLiteral(" - ") + QStringLiteral("Forma de pagamento: ") + u'"' + codigoDaEspecie(p.CODESPEC) + u'"' +
                    QStringLiteral(" não encontrada."),
                {}};
    }
    const FormaPagamento &forma() const
    {
        static const FormaPagamento nenhuma;
        return m_forma >= 0 ? m_base.formas[m_forma] : nenhuma;
    }
    // The batch's first card (or cheque) of the payment: those whose GUID is exactly its
    // own; a payment without a GUID has none (rows without one belong to no payment).
    template <typename T>
    static qsizetype doPagamento(const QList<T> &doLote, const PagamentoPdv &p)
    {
        if (!p.GUID) {
            return -1;
        }
        for (qsizetype i = 0; i < doLote.size(); ++i) {
            if (doLote[i].GUID == p.GUID) {
                return i;
            }
        }
        return -1;
    }
    QDate diaDaParcela(int i) const { return vencimento(m_base.condicao.condicao, m_base.Data_Venda, i); }
    QDate dataDoCheque(const ChequePdv &c) { return Converte_Data_Pre_Venda(c.DATA_VENC, m_entrada.hoje, m_linhas); }

    const EntradaDaVenda &m_entrada;
    const BaseDoTitulo &m_base;
    QList<LinhaDoLog> &m_linhas;
    TituloPlanejado m_titulo;
    qsizetype m_forma = -1;
    qint32 m_situacao = 1;
};

void Titulo::Grava_Parcela(qint32 numero, qint32 baixada, double valor, const QDate &vencimentoParcela)
{
    const FormaPagamento &f = forma();
    ParcelaPlanejada p;
    p.Id_Forma_Pagamento = id32(f.Id_Forma_Pagamento);
    p.Numero_Parcela = numero;
    p.Id_Portador = id32(f.Id_Portador);
    p.Tipo_Documento = f.Tipo_Pagamento;
    p.Valor_Parcela = valor4(valor);
    p.Data_Vencimento = vencimentoParcela;
    p.Situacao = baixada;
    p.Incluido_Por = m_titulo.Incluido_Por;
    p.Incluido_Em = m_entrada.Data_Hora_Inclusao;
    m_titulo.parcelas.append(p);
}

void Titulo::Grava_Pagamento_Parcela()
{
    const ParcelaPlanejada &parcela = m_titulo.parcelas.last();
    PagamentoPlanejado g;
    g.parcela = m_titulo.parcelas.size() - 1;
    g.Id_Forma_Pagamento = parcela.Id_Forma_Pagamento;
    g.Id_Portador_Pagamento = parcela.Id_Portador;
    g.Numero_Documento_Pagamento = m_base.cabecalho.Numero;
    g.Data_Pagamento = QDateTime(m_base.Data_Venda, QTime(0, 0));
    g.Data_Baixa = QDateTime(m_base.Data_Venda, QTime(0, 0));
    g.Valor_Pago = parcela.Valor_Parcela;
    g.Incluido_Por = m_titulo.Incluido_Por;
    g.Incluido_Em = m_entrada.Data_Hora_Inclusao;
    m_titulo.pagamentos.append(g);
}

// Every cheque of the payment, from its first in the batch on, every one with its GUID (the
// point of sale's sort may put a look-alike GUID's cheques among them), against the
// instalment just made (and its payment when the form settles at once).
void Titulo::Grava_Cheques_Parcela(const PagamentoPdv &pagamento)
{
    const qsizetype f = formaDoCodigo(m_base.formas, pagamento.CODESPEC);
    const QList<ChequePdv> &cheques = m_entrada.chequesDoLote;
    qsizetype c = doPagamento(cheques, pagamento);
    if (f < 0 || c < 0) {
        return;
    }
    m_forma = f;
    const bool baixa = forma().Baixar_Automaticamente;
    const bool preDatado = forma().Tipo_Pagamento == kChequePreDatado;
    const ParcelaPlanejada &parcela = m_titulo.parcelas.last();
    for (; c < cheques.size(); ++c) {
        const ChequePdv &pdv = cheques[c];
        if (pdv.GUID != pagamento.GUID) {
            continue;
        }
        ChequePlanejado ch;
        ch.parcela = m_titulo.parcelas.size() - 1;
        if (baixa) {
            ch.pagamento = m_titulo.pagamentos.size() - 1;
        }
        ch.Id_Portador = parcela.Id_Portador;
        ch.Id_Endereco = m_base.cabecalho.Id_Endereco;
        ch.Numero = pdv.NUMERO;
        ch.Comp = pdv.COMPENSA;
        ch.Banco = pdv.BANCO;
        ch.Agencia = pdv.AGENCIA;
        ch.Conta = pdv.CONTA;
        ch.Data_Emissao = m_base.Data_Venda;
        ch.PreDatado = preDatado;
        if (preDatado) {
            ch.BomPara = dataDoCheque(pdv);
        }
        ch.Incluido_Por = m_titulo.Incluido_Por;
        ch.Incluido_Em = m_entrada.Data_Hora_Inclusao;
        m_titulo.cheques.append(ch);
    }
}

void Titulo::parcelaDaForma(qint32 numero, double valor, const QDate &vencimentoParcela)
{
    const bool baixa = forma().Baixar_Automaticamente;
    Grava_Parcela(numero, baixa ? 1 : 0, valor, vencimentoParcela);
    if (baixa) {
        Grava_Pagamento_Parcela();
    } else if (m_situacao != 2) {
        m_situacao = 0;
    }
}

std::optional<Recusa> Titulo::Gera_Parcelas_A_Prazo()
{
    m_situacao = 1;
    qint32 n = 0;
    const double aVista = m_base.condicao.Total_Recebido_A_Vista;

    // The cash received at the counter is the entry, instalment 0, always settled.
    if (aVista > 0) {
        m_situacao = 2;
        // The first cash form in code order; without one the form stays where it is.
        const auto dinheiro = std::find_if(m_base.formas.cbegin(), m_base.formas.cend(),
                                           [](const FormaPagamento &f) { return f.Tipo_Pagamento == kDinheiro; });
        if (dinheiro != m_base.formas.cend()) {
            m_forma = dinheiro - m_base.formas.cbegin();
        }
        Grava_Parcela(0, 1, Arredonda_Valor(m_base.truncarArredondar, 2, aVista), m_entrada.hoje);
        Grava_Pagamento_Parcela();
    }

    for (const PagamentoPdv &p : m_entrada.pagamentos) {
        const qsizetype f = formaDoCodigo(m_base.formas, p.CODESPEC);
        if (f < 0) {
            return semForma("Gera_Parcelas_A_Prazo", p);
        }
        m_forma = f;
        if (forma().Tipo_Pagamento == kDinheiro) {
            continue; // in the entry
        }
        const double valor = p.VALRECEB;
        if (const qsizetype c = doPagamento(m_entrada.cartoesDoLote, p); c >= 0) {
            // One card per payment row: its instalments share the payment's value. A card
            // without a count of instalments is one instalment of the whole value.
            const int quantidade = std::max(1, m_entrada.cartoesDoLote[c].QTD_PARC);
            const double parcela = Arredonda_Valor(m_base.truncarArredondar, 2, valor / quantidade);
            for (int i = 1; i <= quantidade; ++i) {
                parcelaDaForma(++n, parcela, diaDaParcela(i));
            }
        } else if (const qsizetype ch = doPagamento(m_entrada.chequesDoLote, p); ch >= 0) {
            parcelaDaForma(++n, valor, dataDoCheque(m_entrada.chequesDoLote[ch]));
            Grava_Cheques_Parcela(p);
        } else {
            // A form on credit that the point of sale details no further: the customer owes
            // the payment's value all the same, due at the condition's first day.
            parcelaDaForma(++n, valor, diaDaParcela(1));
        }
    }
    return std::nullopt;
}

std::optional<Recusa> Titulo::Gera_Parcelas_A_Vista()
{
    m_situacao = 1;
    qint32 n = 0;
    for (const PagamentoPdv &p : m_entrada.pagamentos) {
        const qsizetype f = formaDoCodigo(m_base.formas, p.CODESPEC);
        if (f < 0) {
            return semForma("Gera_Parcelas_A_Vista", p);
        }
        m_forma = f;
        // Each payment row is one instalment worth what it brought in.
        const qint32 tipo = forma().Tipo_Pagamento;
        if (tipo == kCheque || tipo == kChequePreDatado) {
            const qsizetype ch = doPagamento(m_entrada.chequesDoLote, p);
            const QDate dia = ch >= 0 ? dataDoCheque(m_entrada.chequesDoLote[ch]) : diaDaParcela(1);
            parcelaDaForma(++n, p.VALRECEB, dia);
            Grava_Cheques_Parcela(p);
        } else {
            const double valor = tipo == kDinheiro ? p.VALRECEB - p.VALTROCO : p.VALRECEB;
            parcelaDaForma(++n, valor, diaDaParcela(1));
        }
    }
    return std::nullopt;
}

} // namespace

QDate vencimento(const CondicaoPagamento &condicao, const QDate &Data_Venda, int parcela)
{
    const auto dias = [&condicao](int i) { return condicao.Parcela[static_cast<size_t>(i - 1)].value_or(0); };
    if (parcela <= kParcelasDaCondicao) {
        return Data_Venda.addDays(dias(std::max(parcela, 1)));
    }
    int ultima = 0;
    int anterior = 0;
    for (int i = 1; i <= kParcelasDaCondicao; ++i) {
        if (condicao.Parcela[static_cast<size_t>(i - 1)]) {
            anterior = ultima;
            ultima = i;
        }
    }
    const int intervalo = anterior > 0 ? dias(ultima) - dias(anterior) : kIntervaloPadrao;
    return vencimento(condicao, Data_Venda, kParcelasDaCondicao)
        .addDays(static_cast<qint64>(intervalo) * (parcela - kParcelasDaCondicao));
}

std::variant<TituloPlanejado, Recusa> Gera_Titulo(const EntradaDaVenda &entrada, const BaseDoTitulo &base,
                                                  QList<LinhaDoLog> &linhas)
{
    return Titulo(entrada, base, linhas).gera();
}

} // namespace qp::import::venda
