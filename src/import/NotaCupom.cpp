// The invoice of one coupon: the order of its steps, and its header (Grava_Nota).
#include "import/CupomImport.h"
#include "import/LotesPdv.h"

#include "db/Databases.h"
#include "db/FieldHelpers.h"
#include "db/Numbers.h"
#include "import/DatasPdv.h"
#include "import/CamposCupom.h"
#include "import/LotesPdv.h"
#include "import/ValoresPdv.h"
#include "import/VendaRecusada.h"
#include "log/ActivityLog.h"

#include <cmath>

namespace qp::import {

using db::GetFieldFloat;
using db::GetFieldInt;
using db::GetFieldInt64;
using db::SetFieldBool;

// Does not return: the exception ends the import of this sale. The column becomes part of the
// refusal's code, so a bad TOTVENDA is refused as valor/TOTVENDA, with the coupon's number in the
// message.
void CupomImport::recusaValor(const QString &coluna, const QString &texto)
{
    throw VendaRecusada(QStringLiteral("valor/") + coluna,
                        QStringLiteral("Erro Gerando NF do cupom: ") + numCupom() + QStringLiteral(" - ") + texto);
}

// Walks the rules in the order RegrasVenda gives them and throws at the first one broken, so a
// sale with two bad columns is refused for the earlier rule only. With soIdentidade the rules of
// kind Regra::Valor are passed over and a bad amount does not stop the sale.
void CupomImport::confereCabecalho(bool soIdentidade)
{
    for (const RegraColuna &regra : RegrasVenda()) {
        if (soIdentidade && regra.regra == Regra::Valor) {
            continue;
        }
        if (const auto recusa = ConfereValor(regra, Vendas_Pel_Query.field(QLatin1String(regra.coluna)).value())) {
            recusaValor(recusa->coluna, recusa->texto);
        }
    }
}

namespace {

// The row's value of a column the point of sale's table may lack (read as missing).
QVariant ValorDaColuna(db::Query &q, const char *coluna)
{
    // A negative index means that the table has no such column; the rule then gets an invalid
    // QVariant instead of a field that does not exist.
    const int i = q.fieldIndex(QLatin1String(coluna));
    return i < 0 ? QVariant() : q.field(i).value();
}

} // namespace

// Needs the sale's lines and payments already open, and moves the cursor of both. It either throws
// at the first bad value or leaves every row as it was, so geraNota can call it before anything is
// computed from these rows.
void CupomImport::confereLinhasDaVenda()
{
    const auto confere = [this](db::Query &q, const std::vector<RegraColuna> &regras, const QString &onde) {
        // ConfereLinha asks for the columns by name and the lambda answers from the query's
        // current row, so one check serves lines, payments, cards and cheques alike.
        const auto recusa = ConfereLinha(regras, [&q](const char *coluna) { return ValorDaColuna(q, coluna); });
        if (recusa) {
            recusaValor(recusa->coluna, recusa->texto + onde);
        }
    };
    db::Query &linhas = Itens_Vendas_Pel_Query;
    for (linhas.first(); !linhas.eof(); linhas.next()) {
        // The position is shown counting from one: a recNo() of 0 reads as linha 1 in the message.
        confere(linhas, RegrasItem(), QStringLiteral(" (linha %1 do cupom)").arg(linhas.recNo() + 1));
    }
    db::Query &pagamentos = Pagamentos_Pel_Query;
    QList<QVariant> guids;
    for (pagamentos.first(); !pagamentos.eof(); pagamentos.next()) {
        confere(pagamentos, RegrasPagamento(), QStringLiteral(" (pagamento %1 do cupom)").arg(pagamentos.recNo() + 1));
        const QVariant guid = pagamentos.field(QStringLiteral("GUID")).value();
        // A payment without a GUID has no card or cheque to look for. Were its null kept in the
        // list, a card row with a null GUID would match it below.
        if (!guid.isNull() && guid.isValid()) {
            guids.append(guid);
        }
    }
    // The loop above ran to the end; this puts the payments back on their first row for the steps
    // that follow.
    pagamentos.first();
    // The cards and cheques of the sale's payments, by their GUID.
    if (!guids.isEmpty()) {
        // The pairs hold the addresses of the rule lists, so RegrasCartao and RegrasCheque must go
        // on returning references to lists that outlive the loop.
        for (auto [q, regras] : {std::pair{&Cartoes_Pel_Query, &RegrasCartao()}, std::pair{&Cheques_Pel_Query, &RegrasCheque()}}) {
            db::Query &detalhes = doLote(*q);
            for (detalhes.first(); !detalhes.eof(); detalhes.next()) {
                // The rows are chosen by the GUIDs of this sale's payments: a bad card of another
                // sale in the same batch must not refuse this one.
                if (guids.contains(detalhes.field(QStringLiteral("GUID")).value())) {
                    confere(detalhes, *regras, QString());
                }
            }
        }
    }
}

// Takes the current row of Vendas_Pel_Query through to a saved invoice. Anything that prevents it
// is thrown as VendaRecusada; a plain return without an invoice happens in two cases, a sale
// already imported (m_jaImportada is set) and a sale other than CP that ends with no items. The
// order matters: each step reads queries and m_ctx values left by those before it.
void CupomImport::geraNota()
{
    confereCabecalho(false);
    const QString numPre = venda("NUMPRE");

    abreCliente(GetFieldInt64(Vendas_Pel_Query.field(QStringLiteral("CLIENTE"))));
    if (Cliente_Query.isEmpty()) {
        throw VendaRecusada(QStringLiteral("cliente"), QStringLiteral("Erro Gerando NF da PréVenda: ") + numPre +
                                                           QStringLiteral(" - Cliente: ") + venda("CLIENTE") +
                                                           QStringLiteral(" não encontrado no Quorvane."));
    }

    const QString numSerie = venda("NUMSERIE");
    // The register is opened ahead of the search for an earlier import because parametrosDoCupom
    // takes the series control and Id_Caixa from it.
    abreCaixa(numSerie);
    if (Caixas_Query.isEmpty()) {
        throw VendaRecusada(QStringLiteral("caixa"), QStringLiteral("Erro Gerando NF da PréVenda: ") + numPre +
                                                         QStringLiteral(" - ECF Série: ") + numSerie +
                                                         QStringLiteral(" não encontrado no Quorvane (pdv_Caixas)."));
    }

    // Kept in the context because Grava_Nota passes it to Arredonda_Valor for the invoice's
    // discount and surcharge.
    m_ctx.Truncar_Arredondar = Caixas_Query.field(QStringLiteral("Truncar_Arredondar")).asString();
    abreFormas();

    // A sale without an order of its own must never see the previous sale's order items.
    Pedido_Quor_Query.close();
    Itens_Pedido_Quor_Query.close();
    // A NUMPRE of zero or less means no order: the query stays closed, and Grava_Nota then builds
    // the invoice from the sale alone.
    if (GetFieldInt64(Vendas_Pel_Query.field(QStringLiteral("NUMPRE"))) > 0) {
        Pedido_Quor_Query.setParam(QStringLiteral("Numero"), GetFieldInt64(Vendas_Pel_Query.field(QStringLiteral("NUMPRE"))));
        Pedido_Quor_Query.open();
        if (!Pedido_Quor_Query.isEmpty()) {
            m_log.Registra_Log(QStringLiteral("Gerando NF a partir do Pedido ") + numPre + QStringLiteral(" do Quorvane..."));
        } else {
            m_log.Registra_Log(QStringLiteral("Gerando NF sem Pedido do Quorvane..."));
            // An order that is not found does not refuse the sale; from here on it is treated like
            // a sale without a NUMPRE.
            Pedido_Quor_Query.close();
        }
    } else {
        m_log.Registra_Log(QStringLiteral("Gerando NF sem Pré_Venda..."));
    }

    // A fiscal date is never invented: a sale without one waits until it is mended.
    const QString dataMovi = venda("DATAMOVI");
    const std::optional<QDate> dataVenda = DataPdv(dataMovi);
    if (!dataVenda) {
        throw VendaRecusada(QStringLiteral("data"), QStringLiteral("Erro Gerando NF do cupom: ") + numCupom() +
                                                        QStringLiteral(" - Data inválida: ") + dataMovi);
    }
    // Set before notaJaImportada, since the day is part of the key it searches by.
    m_ctx.Data_Venda = *dataVenda;
    // One reading of the server's clock serves all the inclusion, change and cancellation times of
    // the invoice, so they agree with each other.
    m_ctx.Data_Hora_Inclusao = m_databases.Data_Hora_Servidor();

    // Asked before the lines are read: a sale already imported needs no second check of its lines
    // and payments, and a bad value among them cannot keep it from being finished.
    if (notaJaImportada()) {
        m_jaImportada = true;
        return;
    }

    const QString id = venda("ID");
    const qint64 cupom = GetFieldInt64(Vendas_Pel_Query.field(QStringLiteral("NUMCUPOM")));
    for (auto [q, tabela] : {std::pair{&Itens_Vendas_Pel_Query, LotesPdv::Itens}, std::pair{&Pagamentos_Pel_Query, LotesPdv::Pagamentos}}) {
        q->close();
        // True means that the rows came from the batches read ahead, already matched to the exact
        // coupon number, so the filter below is not needed for them. Without m_lotes, or for a
        // batch it does not hold, the server is asked by batch and coupon.
        if (m_lotes && m_lotes->abre(tabela, *q, id, cupom)) {
            continue;
        }
        q->setParam(QStringLiteral("ID"), id);
        q->setParam(QStringLiteral("NUMCUPOM"), cupom);
        q->open();
        // The server compares a text column's '7003x' to 7003 as a number: a row is the
        // coupon's only when its number is exactly the coupon's, as LotesPdv has it.
        q->keepRows(q->fieldIndex(QStringLiteral("NUMCUPOM")), [cupom](const QVariant &v) { return InteiroPdv(v) == cupom; });
    }
    // Placed after both queries are open and before the payment condition and the items, so that
    // no amount is worked on before its rule has been checked.
    confereLinhasDaVenda();

    Busca_Condicao_Pagamento();

    if (Itens_Vendas_Pel_Query.isEmpty() && m_ctx.Tipo_Geracao == QLatin1String("SP")) {
        Insere_Item_Fantasma();
    } else {
        Grava_Itens();
    }
    if (m_ctx.Qtde_Itens <= 0) {
        if (m_ctx.Tipo_Geracao == QLatin1String("CP")) {
            throw VendaRecusada(QStringLiteral("itens"), QStringLiteral("Erro Gerando NF do cupom: ") + numCupom() +
                                                             QStringLiteral(" - nenhum item encontrado no Pelmora."));
        }
        return;
    }

    // The header is written after the items because it stores the totals gathered in m_ctx.totais;
    // called earlier it would store them incomplete.
    Grava_Nota();
    Atualiza_Estoque_Produtos();
    // Reads the header row when called, not when defined, so it is good only after Grava_Nota has
    // filled it. A series control of A and number 7003 give A-7003.
    const auto nf = [this] {
        return Notas_Quor_Query.field(QStringLiteral("Controle_Serie")).asString() + u'-' +
               Notas_Quor_Query.field(QStringLiteral("Numero")).asString();
    };
    // Has to follow Grava_Nota, which gives the row its Id_Nota.
    registraImportacao(QStringLiteral("V"), Notas_Quor_Query.field(QStringLiteral("Id_Nota")).value());
    // Gera_Titulo and Atende_Pre_Venda run for a CP sale only; a cancelled coupon leaves its
    // invoice and a line of confirmation.
    if (m_ctx.Tipo_Geracao == QLatin1String("CP")) {
        Gera_Titulo();
        Atende_Pre_Venda();
        m_efeitos.linhasDaConfirmacao.append({QStringLiteral("NF: ") + nf() + u' ' + QStringLiteral("gerada corretamente."), false});
    } else {
        m_efeitos.linhasDaConfirmacao.append(
            {QStringLiteral("NF: ") + nf() + u' ' + QStringLiteral("gerada corretamente para o cupom Cancelado ") + numCupom(), false});
    }
}

// The coupon's invoice is looked up by the key the cancellation finds it by (number,
// series control, day of issue), among the import's own invoices of the sale's register.
// The read locks what it finds (and, with the table's index, the place where the invoice
// would go), so that a second importer cannot slip the same invoice in beside this one. A
// sale whose invoice already exists was committed by an earlier run whose clean-up of the
// point-of-sale rows did not happen: nothing new is created, and the caller removes the rows.
bool CupomImport::localizaNotaDoCupom()
{
    // The query is left open on what it found; closing it is up to the caller, as notaJaImportada
    // does.
    db::Query &q = Nota_Importada_Quor_Query;
    q.close();
    parametrosDoCupom(q);
    q.open();
    return !q.isEmpty();
}

// The coupon's key, shared by both searches for an earlier import so that they cannot drift apart.
// Needs the sale's row, an open Caixas_Query and m_ctx.Data_Venda already set.
void CupomImport::parametrosDoCupom(db::Query &q)
{
    q.setParam(QStringLiteral("Numero"), static_cast<qint32>(GetFieldInt64(Vendas_Pel_Query.field(QStringLiteral("NUMCUPOM")))));
    q.setParam(QStringLiteral("Controle_Serie"), Caixas_Query.field(QStringLiteral("Controle_Serie")).value());
    // The day is given as two midnights, its own and the next day's: a sale of 31 January gives 31
    // January 0:00 and 1 February 0:00.
    q.setParam(QStringLiteral("Dia"), QDateTime(m_ctx.Data_Venda, QTime(0, 0)));
    q.setParam(QStringLiteral("Dia_Seguinte"), QDateTime(m_ctx.Data_Venda.addDays(1), QTime(0, 0)));
    q.setParam(QStringLiteral("Id_Caixa"), static_cast<qint32>(GetFieldInt64(Caixas_Query.field(QStringLiteral("Id_Caixa")))));
}

// The import's record of the sale first, where the ERP has it: it holds on every node of
// a cluster and whatever became of the invoice since; then the invoices, for the sales
// stored before the record existed.
bool CupomImport::notaJaImportada()
{
    bool existe = false;
    // Only one of the two queries runs. With the tables available, Venda_Importada_Quor_Query gets
    // the coupon's key plus the series as text and the plain date; otherwise localizaNotaDoCupom
    // decides alone.
    if (m_tabelas && m_tabelas->disponiveis()) {
        db::Query &q = Venda_Importada_Quor_Query;
        q.close();
        parametrosDoCupom(q);
        q.setParam(QStringLiteral("Serie"), Caixas_Query.field(QStringLiteral("Controle_Serie")).asString());
        q.setParam(QStringLiteral("Data"), m_ctx.Data_Venda);
        q.open();
        existe = !q.isEmpty();
        q.close();
    } else {
        existe = localizaNotaDoCupom();
        Nota_Importada_Quor_Query.close();
    }
    if (existe) {
        // The coupon's number can stand for the invoice's here because Grava_Nota stores NUMCUPOM
        // as Numero.
        m_log.Registra_Log(QStringLiteral("Cupom ") + numCupom() + QStringLiteral(" já importado anteriormente (NF ") +
                           Caixas_Query.field(QStringLiteral("Controle_Serie")).asString() + u'-' + numCupom() +
                           QStringLiteral("); removendo do Pelmora."));
    }
    return existe;
}

// Writes nothing to the database itself: the record is left in m_efeitos.registro, and a second
// call would replace the first. Without the import's tables no record is made, and notaJaImportada
// relies on the invoices instead.
void CupomImport::registraImportacao(const QString &tipo, const QVariant &idNota)
{
    if (!m_tabelas || !m_tabelas->disponiveis()) {
        return;
    }
    // Register, series control, coupon number and day are taken from the same fields as in
    // parametrosDoCupom; a change to one side must be made to the other, or a repeated sale would
    // not be recognised.
    m_efeitos.registro = Importacao{tipo, GetFieldInt64(Caixas_Query.field(QStringLiteral("Id_Caixa"))),
                       Caixas_Query.field(QStringLiteral("Controle_Serie")).value(), GetFieldInt64(Vendas_Pel_Query.field(QStringLiteral("NUMCUPOM"))),
                       m_ctx.Data_Venda, idNota, venda("ID"), m_databases.Data_Hora_Servidor()};
}

// Fills one new row in layers: the order's fields if there is an order, then the sale, register,
// client and totals over them, then what depends on Tipo_Geracao. Later layers overwrite earlier
// ones, so moving an assignment above the copy can lose it.
void CupomImport::Grava_Nota()
{
    abreContasPadrao(m_ctx.CFOP);
    // A sale with a blank VENDEDOR is credited to seller 1.
    const qint64 idVendedor = venda("VENDEDOR").trimmed().isEmpty() ? 1 : vendedorDaVenda();

    db::Query &nota = Notas_Quor_Query;
    // Reopened unless it is already open and empty, so the previous sale's invoice does not stay
    // in the dataset. Limit 0 brings the columns without any row, which is all that append needs.
    if (!nota.isOpen() || !nota.isEmpty()) {
        nota.close();
        nota.setMacro(QStringLiteral("Limite"), QStringLiteral("Limit 0"));
        nota.open();
    }
    nota.append();
    const auto n = [&nota](const char *column) { return nota.field(QLatin1String(column)); };
    const auto cliente = [this](const char *column) { return Cliente_Query.field(QLatin1String(column)); };
    const auto totvenda = GetFieldFloat(Vendas_Pel_Query.field(QStringLiteral("TOTVENDA")));
    const auto valacres = GetFieldFloat(Vendas_Pel_Query.field(QStringLiteral("VALACRES")));
    const auto valdesc = GetFieldFloat(Vendas_Pel_Query.field(QStringLiteral("VALDESC")));
    const TotaisNota &t = m_ctx.totais;

    if (!Pedido_Quor_Query.isEmpty()) {
        // Copies whatever columns the two have in common, the order's own identity and notes
        // included; this is why the fields below are set even where a new row would have them
        // empty.
        db::CopyMatchingFields(Pedido_Quor_Query, nota);
        // The order's address becomes the delivery address only for type 3. In the other case the
        // field is cleared, since the copy may have brought a value.
        if (GetFieldInt(Pedido_Quor_Query.field(QStringLiteral("Id_Tipo_Endereco"))) == 3) {
            SetId(n("Id_Endereco_Entrega"), GetFieldInt64(Pedido_Quor_Query.field(QStringLiteral("Id_Endereco"))));
        } else {
            n("Id_Endereco_Entrega").setNull();
        }
        // Links the invoice to its order, read from the order itself because the row's own Id_Nota
        // is replaced just below.
        SetId(n("Id_Nota_Origem"), GetFieldInt64(Pedido_Quor_Query.field(QStringLiteral("Id_Nota"))));
    } else {
        SetTexto(n("Comissao_Comprador"), QStringLiteral("N"));
    }

    SetId(n("Id_Nota"), m_ids.Gera_Id(2));
    SetId(n("Id_Loja"), 1);
    SetId(n("Id_Endereco"), GetFieldInt64(cliente("Id_Endereco")));
    SetId(n("Id_Vendedor"), idVendedor);
    SetId(n("Id_Caixa"), GetFieldInt64(Caixas_Query.field(QStringLiteral("Id_Caixa"))));
    SetId(n("Id_Condicao_Pagamento"),
          GetFieldInt64(Condicao_Pagamento_Quor_Query.field(QStringLiteral("Id_Condicao_Pagamento"))));
    SetId(n("Id_Portador"), GetFieldInt64(Formas_Query.field(QStringLiteral("Id_Portador"))));
    SetId(n("Entrada_Saida"), -1);
    // Numero, Controle_Serie, Id_Caixa and the day of issue are what parametrosDoCupom searches
    // by. Storing any of them differently would let the same coupon be imported twice.
    SetId(n("Numero"), GetFieldInt64(Vendas_Pel_Query.field(QStringLiteral("NUMCUPOM"))));
    // Reads back the Numero just set, so it must stay after it.
    n("Documento").setValue(n("Numero").value());
    n("Controle_Serie").setValue(Caixas_Query.field(QStringLiteral("Controle_Serie")).value());
    SetTexto(n("Serie"), QStringLiteral("CF"));
    SetTexto(n("Modelo"), QStringLiteral("2D"));
    SetTexto(n("Especie"), QStringLiteral("CF"));
    SetId(n("Tipo"), -7);
    SetId(n("Tipo_Interno"), -7);
    SetTexto(n("Tipo_Emissor"), QStringLiteral("P"));
    n("Data_Entrada_Saida").setValue(m_ctx.Data_Venda);
    n("Validade").setValue(m_ctx.Data_Venda.addDays(1));
    n("Data_Emissao").setValue(m_ctx.Data_Venda);
    n("Hora_Emissao").setValue(QTime(0, 0));
    SetTexto(n("Atendida"), QStringLiteral("N"));
    SetFieldBool(n("Expedida"), false);
    // Starting state of a valid invoice; the branch for SP further down replaces this and
    // Situacao_SEFAZ, and so has to come later.
    SetId(n("Situacao"), 0);
    SetTexto(n("Situacao_SEFAZ"), QStringLiteral("N"));
    SetFieldBool(n("NFe_Transmitida"), false);
    SetTexto(n("Cod_Sit_EFD"), QStringLiteral("0"));
    SetTexto(n("Forma_Emissao_SEFAZ"), QStringLiteral("N"));
    SetFieldBool(n("EMail_Transmitido"), false);
    SetFieldBool(n("Danfe_Impresso"), false);
    SetTexto(n("Cli_For"), QStringLiteral("C"));
    // The client's name and address are stored in the invoice itself, over those copied from the
    // order, so a later change to the client's record does not alter it.
    n("NF_Razao_Social").setValue(cliente("Razao").value());
    n("NF_Logradouro").setValue(cliente("Logradouro").value());
    n("NF_Numero_Endereco").setValue(cliente("Numero").value());
    n("NF_Complemento_Endereco").setValue(cliente("Complemento").value());
    n("NF_Bairro").setValue(cliente("Bairro").value());
    n("NF_Cidade").setValue(cliente("Localidade").value());
    n("NF_UF").setValue(cliente("Id_Estado").value());
    n("NF_CEP").setValue(cliente("CEP").value());
    n("NF_TELEFONE").setValue(cliente("Telefone").value());
    n("NF_TELEFONE_DDD").setValue(cliente("Telefone_DDD").value());
    n("NF_Pais").setValue(cliente("Id_Pais").value());
    n("NF_Cnpj_Cpf").setValue(cliente("CNPJ_CPF").value());
    n("NF_Inscricao_Estadual").setValue(cliente("Inscricao_Estadual").value());
    n("Email_Cliente").setValue(cliente("Email").value());
    SetId(n("Id_Conta_Padrao"), GetFieldInt64(Contas_Padrao_Quor_Query.field(QStringLiteral("CP__Id_Conta_Padrao"))));
    SetId(n("Id_Conta_Debito"), GetFieldInt64(Contas_Padrao_Quor_Query.field(QStringLiteral("CP__Id_Conta_Debito"))));
    SetId(n("Id_Conta_Credito"), GetFieldInt64(Contas_Padrao_Quor_Query.field(QStringLiteral("CP__Id_Conta_Credito"))));
    SetValor(n("Volumes"), t.Total_Volumes);
    SetValor(n("Peso_Liq_Volumes"), t.Total_Quantidade_Vendida);
    SetValor(n("Peso_Bruto_Volumes"), t.Total_Peso_Bruto);
    SetValor(n("Valor_Entrada"), m_ctx.Total_Recebido_A_Vista);
    SetValor(n("Valor_Tabela"), totvenda);
    SetValor(n("Valor_Mercadoria"), totvenda);
    // TOTVENDA is the amount before the sale's surcharge and discount: 100.00 with 5.00 of
    // surcharge and 10.00 of discount gives an invoice of 95.00.
    SetValor(n("Valor_Nota"), totvenda + valacres - valdesc);
    SetValor(n("Valor_Desconto_Item"), t.Total_Valor_Desconto_Item);
    SetValor(n("Valor_Desconto_Nota"), db::Arredonda_Valor(m_ctx.Truncar_Arredondar, 2, valdesc));
    SetValor(n("Valor_Acrescimo_Item"), t.Total_Valor_Acrescimo_Item);
    SetValor(n("Valor_Acrescimo_Nota"), db::Arredonda_Valor(m_ctx.Truncar_Arredondar, 2, valacres));
    const double valorTabela = GetFieldFloat(n("Valor_Tabela"));
    // Guards the division: with a table value of zero the percentage is left as the row already
    // has it.
    if (valorTabela > 0) {
        SetValor(n("Perc_Desconto_Nota"), std::abs(GetFieldFloat(n("Valor_Mercadoria")) / valorTabela * 100 - 100));
    }
    SetValor(n("Valor_Base_IPI"), t.Total_Valor_Base_IPI);
    SetValor(n("Valor_Isento_IPI"), t.Total_Valor_Isento_IPI);
    SetValor(n("Valor_Outras_IPI"), t.Total_Valor_Outras_IPI);
    SetValor(n("Valor_IPI"), t.Total_Valor_IPI);
    SetValor(n("Valor_Base_PIS"), t.Total_Valor_Base_PIS);
    SetValor(n("Valor_Isento_PIS"), t.Total_Valor_Isento_PIS);
    SetValor(n("Valor_Outras_PIS"), t.Total_Valor_Outras_PIS);
    SetValor(n("Valor_PIS"), t.Total_Valor_PIS);
    SetValor(n("Valor_Base_COFINS"), t.Total_Valor_Base_COFINS);
    SetValor(n("Valor_Isento_COFINS"), t.Total_Valor_Isento_COFINS);
    SetValor(n("Valor_Outras_COFINS"), t.Total_Valor_Outras_COFINS);
    SetValor(n("Valor_COFINS"), t.Total_Valor_COFINS);
    SetValor(n("Valor_Base_ICMS"), t.Total_Valor_Base_ICMS);
    SetValor(n("Valor_Isento_ICMS"), t.Total_Valor_Isento_ICMS);
    SetValor(n("Valor_Outras_ICMS"), t.Total_Valor_Outras_ICMS);
    SetValor(n("Valor_ICMS"), t.Total_Valor_ICMS);
    SetValor(n("Valor_Base_ICMS_Substituto"), t.Total_Valor_Base_ICMS_Substituto);
    SetValor(n("Valor_ICMS_Substituto"), t.Total_Valor_ICMS_Substituto);
    SetFieldBool(n("Aguardando_Liberacao_Limite"), false);
    SetFieldBool(n("Aguardando_Liberacao_Bloqueio"), false);
    SetFieldBool(n("Aguardando_Liberacao_Desconto"), false);
    SetFieldBool(n("Aguardando_Liberacao_Saldo_Produto"), false);
    SetId(n("Quorvane_Building"), m_buildNumber);
    SetFieldBool(n("Bloqueado"), false);

    const QString operador = venda("OPERADOR");
    // Adds a line without losing the notes copied from the order: a note X becomes X, a line break
    // and the new line, while an empty one becomes the new line alone.
    const auto acrescenta = [](const QString &present, const QString &line) {
        return present.isEmpty() ? line : present + QStringLiteral("\r\n") + line;
    };
    if (m_ctx.Tipo_Geracao != QLatin1String("SP")) {
        SetTexto(n("Observacao_Fiscal"), acrescenta(n("Observacao_Fiscal").asString(), QStringLiteral("Requisição No.: ") + venda("NUMPRE")));
        // The order's marks of its last change came with the copy and do not belong to the new
        // invoice.
        n("Alterado_Por").setNull();
        n("Alterado_Em").setNull();
        SetTexto(n("Incluido_Por"), operador);
        n("Incluido_Em").setValue(m_ctx.Data_Hora_Inclusao);
    } else {
        // One text for both the internal notes and the cancellation comment, so the two agree.
        const QString cancelado = QStringLiteral("Cupom ") + numCupom() + QStringLiteral(" Cancelado.");
        SetTexto(n("Observacoes_Internas"), acrescenta(n("Observacoes_Internas").asString(), cancelado));
        SetId(n("Situacao"), 1);
        SetTexto(n("Situacao_SEFAZ"), QStringLiteral("C"));
        SetTexto(n("Alterado_Por"), operador);
        n("Alterado_Em").setValue(m_ctx.Data_Hora_Inclusao);
        SetTexto(n("Cancelado_Por"), operador);
        n("Cancelado_Em").setValue(m_ctx.Data_Hora_Inclusao);
        SetId(n("Motivo_Cancelamento"), 5);
        SetTexto(n("Comentario_Cancelamento"), cancelado);
    }

    // The dataset stays on this row afterwards: geraNota reads Id_Nota, the series control and the
    // number from it.
    GravaOuRecusa(nota, QStringLiteral("nota"),
                  QStringLiteral("Grava_Nota(): Erro gravando nota do cupom: ") + numCupom() + QStringLiteral(" - "));
}

} // namespace qp::import
