// The path of one coupon: read, decide, write.
#include "import/ImportacaoDoCupom.h"

#include "db/Databases.h"
#include "db/FieldHelpers.h"
#include "import/LotesPdv.h"
#include "import/SaldosProdutos.h"
#include "import/TabelasDaImportacao.h"
#include "import/venda/RegrasNota.h"
#include "log/ActivityLog.h"

namespace qp::import {

using db::GetFieldFloat;
using db::GetFieldInt;
using db::GetFieldInt64;
using namespace venda;

namespace {

const char *const kPedido_Quor_Query = R"SQL(Select
   nf.*,
   ed.`Id_Tipo_Endereco` As `Id_Tipo_Endereco`

From
   `est_Saidas` nf
   Left Join `emp_Enderecos` ed On ed.`Id_Endereco` = nf.`Id_Endereco`

Where
   nf.`Numero` = :Numero
And
   nf.`Tipo` = -2
And
   nf.`Situacao` = 0)SQL";

const char *const kItens_Pedido_Quor_Query = R"SQL(Select
   it.*

From
   `est_Itens_Saidas` it

Where
   it.`Id_Nota` = :Id_Nota
And
   it.`Situacao` = 0

Order By
   it.`Sequencia_Item`)SQL";

// The sale's invoice found by the import's record of it, or, for a sale stored before the
// record existed, among the import's own invoices (Nota_Importada_Quor_Query's rule). The
// invoice's read locks, as that query's does.
const char *const kVenda_Importada_Quor_Query = R"SQL((Select
   i.`Id_Nota`
From
   `QuorPelmora_Importacoes` i
Where
   i.`Tipo` = 'V'
And
   i.`Id_Caixa` = :Id_Caixa
And
   i.`Controle_Serie` = :Serie
And
   i.`Numero` = :Numero
And
   i.`Dia` = :Data)
Union All
(Select
   nf.`Id_Nota`
From
   `fis_Notas_Saidas` nf
Where
   nf.`Numero` = :Numero
And
   nf.`Controle_Serie` <=> :Controle_Serie
And
   nf.`Data_Emissao` >= :Dia
And
   nf.`Data_Emissao` < :Dia_Seguinte
And
   nf.`Tipo` = -7
And
   nf.`Id_Caixa` = :Id_Caixa
Limit 1
For Update)
Limit 1)SQL";

// The duplicate check of a sale: the import's own invoice (type -7) of the register for the
// coupon's number, series control (compared null-safe) and day, read with a lock.
const char *const kNota_Importada_Quor_Query = R"SQL(Select
   nf.*
From
   `fis_Notas_Saidas` nf
Where
   nf.`Numero` = :Numero
And
   nf.`Controle_Serie` <=> :Controle_Serie
And
   nf.`Data_Emissao` >= :Dia
And
   nf.`Data_Emissao` < :Dia_Seguinte
And
   nf.`Tipo` = -7
And
   nf.`Id_Caixa` = :Id_Caixa
Limit 1
For Update)SQL";

QVariant ou(const std::optional<QString> &texto) { return texto ? QVariant(*texto) : QVariant(); }

void parametrosDoCupom(db::Query &q, const VendaPdv &venda, const Caixa &caixa, const QDate &dia)
{
    q.setParam(QStringLiteral("Numero"), static_cast<qint32>(venda.NUMCUPOM.valor));
    q.setParam(QStringLiteral("Controle_Serie"), ou(caixa.Controle_Serie));
    q.setParam(QStringLiteral("Dia"), QDateTime(dia, QTime(0, 0)));
    q.setParam(QStringLiteral("Dia_Seguinte"), QDateTime(dia.addDays(1), QTime(0, 0)));
    q.setParam(QStringLiteral("Id_Caixa"), static_cast<qint32>(caixa.Id_Caixa));
}

} // namespace

ImportacaoDoCupom::ImportacaoDoCupom(db::Databases &databases, log::ActivityLog &log, int buildNumber, SaldosProdutos &saldos,
                                     LotesPdv &lotes, const TabelasDaImportacao &tabelas)
    : m_databases(databases),
      m_log(log),
      m_buildNumber(buildNumber),
      m_saldos(saldos),
      m_tabelas(tabelas),
      m_leitura(databases.Db_Pel_Exporta, lotes),
      m_cadastro(databases),
      m_escrita(databases),
      m_cancelamento(databases.Db_Quor, log),
      Pedido_Quor_Query(databases.Db_Quor, QStringLiteral("Pedido_Quor_Query"), QString::fromUtf8(kPedido_Quor_Query)),
      Itens_Pedido_Quor_Query(databases.Db_Quor, QStringLiteral("Itens_Pedido_Quor_Query"),
                              QString::fromUtf8(kItens_Pedido_Quor_Query)),
      Venda_Importada_Quor_Query(databases.Db_Quor, QStringLiteral("Venda_Importada_Quor_Query"),
                                 QString::fromUtf8(kVenda_Importada_Quor_Query)),
      Nota_Importada_Quor_Query(databases.Db_Quor, QStringLiteral("Nota_Importada_Quor_Query"),
                                QString::fromUtf8(kNota_Importada_Quor_Query))
{
}

void ImportacaoDoCupom::iniciaCiclo()
{
    m_escrita.iniciaCiclo();
    m_leitura.iniciaCiclo();
    m_saldos.esquece();
    m_cadastro.iniciaCiclo();
}

// The balances of every product waiting in the queue, in one read: the queue's batches are
// complete before their queue rows exist, so every sale of this cycle is covered. A product
// that appears later is read with its sale.
void ImportacaoDoCupom::preparaSaldos()
{
    if (m_saldos.envelhecido()) {
        m_saldos.recarrega();
        return;
    }
    if (!m_saldos.vazio()) {
        return;
    }
    const QList<qint64> produtos = m_leitura.produtosDaFila();
    m_saldos.carrega(produtos);
    m_cadastro.setProdutosDaFila(produtos);
}

void ImportacaoDoCupom::registra(const QList<LinhaDoLog> &linhas)
{
    for (const LinhaDoLog &l : linhas) {
        if (l.erro) {
            m_log.Registra_Erro(l.texto);
        } else {
            m_log.Registra_Log(l.texto);
        }
    }
}

FimDoCupom ImportacaoDoCupom::recusada(Recusa recusa)
{
    registra(recusa.linhas);
    FimDoCupom fim;
    fim.como = FimDoCupom::Como::Recusado;
    fim.recusa = std::move(recusa);
    return fim;
}

bool ImportacaoDoCupom::escritaImediata(db::Query &vendas)
{
    return vendas.field(QStringLiteral("CANCELADA")).asString() == QLatin1String("S") ||
           GetFieldInt64(vendas.field(QStringLiteral("NUMPRE"))) > 0;
}

FimDoCupom ImportacaoDoCupom::importa(db::Query &vendas)
{
    if (vendas.field(QStringLiteral("CANCELADA")).asString() != QLatin1String("S")) {
        return Gera_NF_Cupom(vendas, QStringLiteral("CP"));
    }
    // A cancelled coupon: its invoice is found by the key the import stores invoices under,
    // or, when there is none, made already cancelled.
    if (auto recusa = LeituraDaVenda::confereCabecalho(vendas, true)) {
        return recusada(*recusa);
    }
    EntradaDaVenda entrada;
    entrada.venda = LeituraDaVenda::cabecalho(vendas);
    m_cadastro.leIdentidade(entrada.venda, false);
    auto identificada = identificaCancelamento(entrada, m_cadastro.cadastro());
    if (auto *recusa = std::get_if<Recusa>(&identificada)) {
        return recusada(*recusa);
    }
    const IdentidadeDaVenda &identidade = std::get<IdentidadeDaVenda>(identificada);
    if (!localizaNota(entrada.venda, identidade.caixa, identidade.Data_Venda)) {
        return Gera_NF_Cupom(vendas, QStringLiteral("SP"));
    }
    db::Query &nota = Nota_Importada_Quor_Query;
    CancelamentoDaNota cancelamento;
    cancelamento.nota = {GetFieldInt64(nota.field(QStringLiteral("Id_Nota"))),
                         static_cast<qint32>(GetFieldInt64(nota.field(QStringLiteral("Tipo")))),
                         nota.field(QStringLiteral("Controle_Serie")).asString(), nota.field(QStringLiteral("Numero")).asString(),
                         GetFieldInt(nota.field(QStringLiteral("Situacao")))};
    nota.close();
    cancelamento.NUMCUPOM = entrada.venda.NUMCUPOM.texto;
    cancelamento.OPERADOR = entrada.venda.OPERADOR;
    cancelamento.dia = identidade.Data_Venda;
    cancelamento.hora = QTime::currentTime();
    auto feito = m_cancelamento.cancela(cancelamento);
    if (auto *recusa = std::get_if<Recusa>(&feito)) {
        return recusada(*recusa);
    }
    CancelamentoCupom::Feito &f = std::get<CancelamentoCupom::Feito>(feito);
    FimDoCupom fim;
    fim.como = f.cancelada ? FimDoCupom::Como::Importado : FimDoCupom::Como::JaImportado;
    fim.efeitos = std::move(f.efeitos);
    if (f.cancelada && m_tabelas.disponiveis()) {
        fim.efeitos.registro = Importacao{QStringLiteral("C"),
                                          identidade.caixa.Id_Caixa,
                                          ou(identidade.caixa.Controle_Serie),
                                          entrada.venda.NUMCUPOM.valor,
                                          identidade.Data_Venda,
                                          cancelamento.nota.Id_Nota,
                                          entrada.venda.ID,
                                          m_databases.Data_Hora_Servidor()};
    }
    return fim;
}

FimDoCupom ImportacaoDoCupom::Gera_NF_Cupom(db::Query &vendas, const QString &tipoGeracao)
{
    if (auto recusa = LeituraDaVenda::confereCabecalho(vendas, false)) {
        return recusada(*recusa);
    }
    EntradaDaVenda entrada;
    entrada.Tipo_Geracao = tipoGeracao;
    entrada.venda = LeituraDaVenda::cabecalho(vendas);
    m_cadastro.leIdentidade(entrada.venda, true);
    if (entrada.venda.NUMPRE.valor > 0) {
        lePedido(entrada);
    }
    auto identificada = identificaVenda(entrada, m_cadastro.cadastro());
    if (auto *recusa = std::get_if<Recusa>(&identificada)) {
        return recusada(*recusa);
    }
    const IdentidadeDaVenda &identidade = std::get<IdentidadeDaVenda>(identificada);
    entrada.Data_Hora_Inclusao = m_databases.Data_Hora_Servidor();
    if (jaImportada(entrada.venda, identidade.caixa, identidade.Data_Venda)) {
        registra(identidade.linhas);
        m_log.Registra_Log(linhaJaImportada(entrada.venda, identidade));
        FimDoCupom fim;
        fim.como = FimDoCupom::Como::JaImportado;
        return fim;
    }
    if (auto recusa = m_leitura.leLinhas(entrada)) {
        recusa->linhas = identidade.linhas;
        return recusada(*recusa);
    }
    m_cadastro.leVenda(entrada, *identidade.cliente);
    QList<qint64> produtos;
    for (const ItemVendaPdv &l : std::as_const(entrada.itens)) {
        produtos.append(l.PRODUTO.valor);
    }
    m_saldos.completa(produtos);
    for (const qint64 p : std::as_const(produtos)) {
        entrada.saldos.insert(p, m_saldos.saldo(p).value_or(0));
    }
    entrada.hoje = QDate::currentDate();
    entrada.Quorvane_Building = m_buildNumber;

    auto planejada = venda::Gera_NF_Cupom(entrada, m_cadastro.cadastro());
    if (auto *recusa = std::get_if<Recusa>(&planejada)) {
        return recusada(*recusa);
    }
    NotaPlanejada &nota = std::get<NotaPlanejada>(planejada);
    // The last line says the invoice was made: said only once the sale stands.
    const LinhaDoLog feita = nota.linhas.takeLast();
    registra(nota.linhas);
    auto gravada = m_escrita.grava(nota, entrada.venda.NUMCUPOM.texto);
    if (auto *recusa = std::get_if<Recusa>(&gravada)) {
        return recusada(*recusa);
    }
    FimDoCupom fim;
    fim.como = FimDoCupom::Como::Importado;
    EfeitosDaVenda &efeitos = fim.efeitos;
    for (const SaidaEstoque &s : std::as_const(nota.saidas)) {
        efeitos.movimentos.push_back({s.Id_Produto, -1, s.Quantidade});
    }
    if (nota.ultimaSaida) {
        efeitos.produtosVendidos = nota.ultimaSaida->produtos;
        efeitos.dataDaSaida = nota.ultimaSaida->data;
    }
    if (m_tabelas.disponiveis()) {
        const RegistroDaVenda &r = nota.registro;
        // A sale kept back has its Id_Nota when its group writes it (GrupoDeVendas::confirma).
        const qint64 idNota = std::get<qint64>(gravada);
        efeitos.registro =
            Importacao{r.tipo, r.caixa, ou(r.serie), r.numero, r.dia, idNota ? QVariant(idNota) : QVariant(), r.lote, r.em};
    }
    efeitos.linhasDaConfirmacao.append({feita.texto, feita.erro});
    return fim;
}

// The open pre-sale order the coupon names, with its open items; none when the ERP has no
// such order open.
void ImportacaoDoCupom::lePedido(EntradaDaVenda &entrada)
{
    db::Query &q = Pedido_Quor_Query;
    q.close();
    q.setParam(QStringLiteral("Numero"), entrada.venda.NUMPRE.valor);
    q.open();
    if (q.isEmpty()) {
        q.close();
        return;
    }
    PedidoPreVenda p;
    p.Id_Nota = GetFieldInt64(q.field(QStringLiteral("Id_Nota")));
    p.Id_Endereco = GetFieldInt64(q.field(QStringLiteral("Id_Endereco")));
    p.Id_Tipo_Endereco = GetFieldInt(q.field(QStringLiteral("Id_Tipo_Endereco")));
    p.Id_Condicao_Pagamento = GetFieldInt64(q.field(QStringLiteral("Id_Condicao_Pagamento")));
    p.Observacao_Fiscal = q.field(QStringLiteral("Observacao_Fiscal")).asString();
    p.Observacoes_Internas = q.field(QStringLiteral("Observacoes_Internas")).asString();
    p.Observacoes = q.field(QStringLiteral("Observacoes")).asString();
    for (int c = 0; c < q.fieldCount(); ++c) {
        p.colunas.append({q.columns()[c].name, q.field(c).value()});
    }
    q.close();
    db::Query &itens = Itens_Pedido_Quor_Query;
    itens.close();
    itens.setParam(QStringLiteral("Id_Nota"), p.Id_Nota);
    itens.open();
    for (itens.first(); !itens.eof(); itens.next()) {
        p.itens.append({GetFieldInt64(itens.field(QStringLiteral("Id_Item"))),
                        GetFieldInt64(itens.field(QStringLiteral("Id_Produto"))),
                        GetFieldFloat(itens.field(QStringLiteral("Quantidade")))});
    }
    itens.close();
    entrada.pedido = std::move(p);
}

// The coupon's invoice, looked up by the key the cancellation finds it by (number, series
// control, day of issue) among the import's own invoices of the sale's register. The read
// locks what it finds (and, with the table's index, the place where the invoice would go),
// so that a second importer cannot slip the same invoice in beside this one. Left open on
// the invoice when found.
bool ImportacaoDoCupom::localizaNota(const VendaPdv &venda, const Caixa &caixa, const QDate &dia)
{
    db::Query &q = Nota_Importada_Quor_Query;
    q.close();
    parametrosDoCupom(q, venda, caixa, dia);
    q.open();
    if (q.isEmpty()) {
        q.close();
        return false;
    }
    return true;
}

// A sale whose invoice already exists was committed by an earlier run whose clean-up of the
// point-of-sale rows did not happen: nothing new is created, and the caller removes the rows.
// The import's record of the sale is read first, where the ERP has it: it holds on every
// node of a cluster and whatever became of the invoice since; then the invoices, for the
// sales stored before the record existed.
bool ImportacaoDoCupom::jaImportada(const VendaPdv &venda, const Caixa &caixa, const QDate &dia)
{
    // A sale of the open group whose invoice waits for the group's commit.
    if (m_escrita.adiadaComChave(caixa.Id_Caixa, caixa.Controle_Serie, venda.NUMCUPOM.valor, dia)) {
        return true;
    }
    // Kept back, the sale is checked with the group's others when the group commits.
    if (m_escrita.adiada()) {
        return false;
    }
    if (!m_tabelas.disponiveis()) {
        const bool existe = localizaNota(venda, caixa, dia);
        Nota_Importada_Quor_Query.close();
        return existe;
    }
    db::Query &q = Venda_Importada_Quor_Query;
    q.close();
    parametrosDoCupom(q, venda, caixa, dia);
    q.setParam(QStringLiteral("Serie"), caixa.Controle_Serie.value_or(QString()));
    q.setParam(QStringLiteral("Data"), dia);
    q.open();
    const bool existe = !q.isEmpty();
    q.close();
    return existe;
}

} // namespace qp::import
