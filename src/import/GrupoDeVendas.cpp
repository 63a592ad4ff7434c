/*
 * Gathers several sales in one ERP transaction and settles them together. abre begins it,
 * iniciaVenda starts each sale, vendaFeita or desfazVenda ends it, and confirma writes what was
 * left for the end and commits; exige rejects calls out of this order. Invoices, records, sale
 * dates and log lines collect in members meanwhile, and termina empties them whatever the outcome.
 * When a group is refused, flags make the following groups of the cycle do the refused part sale
 * by sale, so that the refusal meets the sale that caused it.
 */
#include "import/GrupoDeVendas.h"

#include "base/Errors.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/SqlHelpers.h"
#include "db/Transaction.h"
#include "import/EscritaDaNota.h"
#include "import/SaldosProdutos.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <stdexcept>

namespace qp::import {

namespace {

// The products a group's sales sold (their keys bound by BindProdutos), with the date of the
// last standing sale that sold each.
const char *const kProdutos_Quor_Query = R"SQL(Update
   `est_Produtos` pr
Set
   pr.`Data_Ultima_Saida` = :Data_Ultima_Saida
Where
   pr.`Id_Produto` In (&Produtos))SQL";

} // namespace

// The connection, the log, the balances and the tables are held by reference and must outlive the
// group, whose destructor may still roll back and publish lines.
GrupoDeVendas::GrupoDeVendas(db::Connection &erp, log::ActivityLog &log, SaldosProdutos &saldos, TabelasDaImportacao &tabelas)
    : m_erp(erp),
      m_log(log),
      m_saldos(saldos),
      m_tabelas(tabelas),
      Produtos_Quor_Query(erp, QStringLiteral("Produtos_Quor_Query"), QString::fromUtf8(kProdutos_Quor_Query))
{
}

// A group left open, for instance by an exception on its way up, is rolled back and not committed.
GrupoDeVendas::~GrupoDeVendas()
{
    if (aberto()) {
        desfaz();
    }
}

void GrupoDeVendas::exige(bool condicao, const char *transicao) const
{
    if (!condicao) {
        throw std::logic_error(std::string("GrupoDeVendas: ") + transicao + " out of turn");
    }
}

// The three flags are set by a confirma that failed and hold for the rest of the cycle; a new
// cycle tries the faster way again.
void GrupoDeVendas::iniciaCiclo()
{
    exige(m_estado == Estado::Fechado, "iniciaCiclo");
    m_datasPorVenda = false;
    m_notasPorVenda = false;
    m_conferePorVenda = false;
}

void GrupoDeVendas::abre()
{
    exige(m_estado == Estado::Fechado, "abre");
    // The transaction comes before the state: if it cannot be started, the group stays closed and
    // abre can be called again.
    m_transacao = std::make_unique<db::Transaction>(m_erp);
    m_estado = Estado::Aberto;
    m_desde.start();
    m_tentadas = 0;
}

void GrupoDeVendas::iniciaVenda(bool imediata)
{
    exige(m_estado == Estado::Aberto, "iniciaVenda");
    ++m_tentadas;
    // The invoice is kept back only when nothing asks for it to be written now: not the caller,
    // nor an earlier group whose invoices were refused or already stored.
    const bool adia = m_notas && !imediata && !m_notasPorVenda && !m_conferePorVenda;
    if (m_notas) {
        m_notas->setAdiada(adia);
        // How many invoices were waiting before this sale. With 4 waiting, a sale that adds a
        // fifth and is then undone goes back to 4.
        m_marca = m_notas->adiadas();
    }
    // A sale that writes nothing until confirma has nothing to go back from.
    if (!adia || m_datasPorVenda) {
        m_pontoDaVenda = std::make_unique<db::Savepoint>(m_erp, QStringLiteral("venda"));
    }
    // From here the sale's log lines are held until vendaFeita, desfazVenda or termina releases
    // them.
    m_log.hold();
    m_estado = Estado::NaVenda;
}

bool GrupoDeVendas::temNotasAdiadas() const { return m_notas && m_notas->adiadas() > 0; }

// Returns nothing when the sale joins the group. A returned message means the server refused its
// sale date: the sale is still under way with its savepoint, and the caller has to undo it.
std::optional<QString> GrupoDeVendas::vendaFeita(VendaDoGrupo venda, EfeitosDaVenda efeitos)
{
    exige(m_estado == Estado::NaVenda, "vendaFeita");
    if (!efeitos.produtosVendidos.isEmpty()) {
        // The date is written before anything of the sale is added to the group, so after a
        // refusal no record, balance or line has to be taken back.
        if (m_datasPorVenda) {
            QHash<qint64, QDate> daVenda;
            for (qint64 produto : std::as_const(efeitos.produtosVendidos)) {
                daVenda.insert(produto, efeitos.dataDaSaida);
            }
            try {
                gravaDatas(daVenda);
            } catch (const db::DbError &e) {
                // Only a refusal is the sale's own affair; a lost connection or a deadlock
                // concerns the whole group and goes up.
                if (db::ClassifyFailure(e) != db::DbFailure::Refused) {
                    throw;
                }
                return e.message();
            }
        } else {
            for (qint64 produto : std::as_const(efeitos.produtosVendidos)) {
                // A later sale replaces the date: a product sold on the 3rd and then in a sale of
                // the 4th is written once, with the 4th. An undone sale never gets here.
                m_datas.insert(produto, efeitos.dataDaSaida);
            }
        }
    }
    if (efeitos.registro) {
        m_importacoes.push_back(std::move(*efeitos.registro));
    }
    // Later sales of the group count on these movements before they are committed, which is why
    // termina forgets the balances on a rollback.
    m_saldos.aplica(efeitos.movimentos);
    QList<log::ActivityLog::HeldLine> linhas = m_log.release() + efeitos.linhasDaConfirmacao;
    // These lines travel with the sale and come back to the caller in Fim::vendas; the others wait
    // in m_linhas and are published only if the group commits.
    if (venda.soComARemocao) {
        venda.linhasDaRemocao = std::move(linhas);
    } else {
        for (const log::ActivityLog::HeldLine &linha : std::as_const(linhas)) {
            m_linhas.append({linha, false});
        }
    }
    m_vendas.push_back(std::move(venda));
    if (m_pontoDaVenda) {
        // Ends the savepoint but keeps its writes, which from now on stand or fall with the
        // transaction.
        m_pontoDaVenda->keep();
        m_pontoDaVenda.reset();
    }
    m_estado = Estado::Aberto;
    return std::nullopt;
}

// Hands the sale's log lines to the caller, who decides what becomes of them. Dates, records and
// movements need no undoing, as only vendaFeita adds them.
QList<log::ActivityLog::HeldLine> GrupoDeVendas::desfazVenda()
{
    exige(m_estado == Estado::NaVenda, "desfazVenda");
    QList<log::ActivityLog::HeldLine> linhas = m_log.release();
    if (m_notas) {
        m_notas->voltaA(m_marca);
    }
    const std::unique_ptr<db::Savepoint> ponto = std::move(m_pontoDaVenda);
    // Set before the rollback: if that throws, the group stays in this state, and neither another
    // sale nor confirma is accepted on a transaction whose contents are uncertain.
    m_estado = Estado::EmDuvida;
    if (ponto) {
        ponto->rollback();
    }
    m_estado = Estado::Aberto;
    return linhas;
}

// The order matters: the duplicate check precedes the writing of the invoices, the records need
// the Id_Nota those draw, and the commit is last. A failure at any step rolls the whole group back
// and is returned in Fim; recusaDoGrupo tells of a refusal or a sale already stored, as opposed to
// a failure of the connection or the like.
GrupoDeVendas::Fim GrupoDeVendas::confirma()
{
    exige(m_estado == Estado::Aberto, "confirma");
    const auto falhou = [this](const std::exception &e, bool recusaDasDatas) {
        // Must run inside a catch block, where current_exception is the failure being handled.
        // termina makes a new Fim, so the details are filled in after it.
        Fim fim = termina(false, std::current_exception());
        fim.falha = db::ClassifyFailure(e);
        fim.mensagem = MessageOf(e);
        fim.recusaDoGrupo = fim.falha == db::DbFailure::Refused;
        if (fim.recusaDoGrupo && recusaDasDatas) {
            m_datasPorVenda = true;
        }
        return fim;
    };
    // Copied before gravaAdiadas, which forgets the invoices; registraNotas then pairs these keys
    // with the returned Id_Nota by position.
    const std::vector<venda::RegistroDaVenda> chaves = m_notas ? m_notas->chavesAdiadas() : std::vector<venda::RegistroDaVenda>{};
    try {
        if (!chaves.empty() && algumaJaGravada(chaves)) {
            // No exception is involved here: one sale of the group is already stored, without
            // saying which, so the next groups write each sale's invoice as it comes.
            Fim fim = termina(false, nullptr);
            fim.recusaDoGrupo = true;
            fim.jaGravada = true;
            m_conferePorVenda = true;
            // Only after termina has rolled back may the drawn keys be given out again; before
            // that, rows using them could still stand.
            m_notas->devolveChaves();
            return fim;
        }
    } catch (const std::exception &e) {
        return falhou(e, false);
    }
    try {
        if (m_notas) {
            registraNotas(chaves, m_notas->gravaAdiadas());
        }
    } catch (const std::exception &e) {
        Fim fim = falhou(e, false);
        fim.nasNotas = true;
        // A failure that says nothing about a row does not switch to writing sale by sale, since
        // that would single out no sale.
        if (!LinhaRecusada(e)) {
            return fim;
        }
        // A value the program could not bind counts as the ERP's refusal: walked again sale
        // by sale, the sale concerned is refused, as it always was. Rolled back, the keys
        // the invoices drew are nobody's: the sales walked again draw them again.
        fim.recusaDoGrupo = true;
        m_notasPorVenda = true;
        m_notas->devolveChaves();
        return fim;
    }
    try {
        gravaImportacoes();
    } catch (const std::exception &e) {
        return falhou(e, false);
    }
    try {
        // The dates are taken out of m_datas before writing; a refusal here makes later groups
        // write the dates inside each sale.
        gravaDatas(std::exchange(m_datas, {}));
    } catch (const std::exception &e) {
        return falhou(e, true);
    }
    try {
        m_transacao->commit();
    } catch (const std::exception &e) {
        Fim fim = falhou(e, false);
        // A failure of the commit belongs to no single sale, so it is never given as a refusal of
        // the group, whatever its class.
        fim.recusaDoGrupo = false;
        return fim;
    }
    return termina(true, nullptr);
}

GrupoDeVendas::Fim GrupoDeVendas::desfaz()
{
    exige(aberto(), "desfaz");
    return termina(false, nullptr);
}

// The one way out of an open group, committed or not. The caller gets the sales back in both
// cases, to finish them or to walk them again.
GrupoDeVendas::Fim GrupoDeVendas::termina(bool confirmado, std::exception_ptr erro)
{
    Fim fim;
    fim.confirmado = confirmado;
    fim.erro = std::move(erro);
    // A sale cut off in the middle: its lines are still held by the log and go to the caller apart
    // from the group's.
    if (m_estado == Estado::NaVenda) {
        fim.linhasDaVenda = m_log.release();
    }
    if (m_pontoDaVenda) {
        m_pontoDaVenda->keep(); // the transaction's rollback undoes it with the rest
        m_pontoDaVenda.reset();
    }
    m_importacoes.clear();
    if (m_notas) {
        m_notas->esqueceAdiadas(); // written by now, or undone with the rest
    }
    const std::unique_ptr<db::Transaction> transacao = std::move(m_transacao);
    if (!confirmado) {
        transacao->rollback();
        // The balances carried forward held the undone sales' movements.
        m_saldos.esquece();
    }
    m_estado = Estado::Fechado;
    m_datas.clear();
    fim.vendas = std::exchange(m_vendas, {});
    QList<log::ActivityLog::HeldLine> publicar;
    // If a group with two lines from sales and one from relata is rolled back, only the relata
    // line is published; if committed, all three are, in the order they were added.
    for (const Linha &l : std::exchange(m_linhas, {})) {
        if (confirmado || l.sempre) {
            publicar.append(l.linha);
        }
    }
    m_log.publish(publicar);
    return fim;
}

// For lines that hold true whatever becomes of the group. While it is open they wait in their
// place among the sales' lines, so the log keeps the order of events.
void GrupoDeVendas::relata(const QList<log::ActivityLog::HeldLine> &linhas)
{
    if (!aberto()) {
        m_log.publish(linhas);
        return;
    }
    for (const log::ActivityLog::HeldLine &linha : linhas) {
        m_linhas.append({linha, true});
    }
}

bool GrupoDeVendas::cheio(int vendasPorGrupo, qint64 tempoMs) const
{
    // Counts the sales started, undone ones included: with a limit of 50, 48 kept and 2 undone
    // fill the group. The time runs from abre, so a slow group closes early and does not hold its
    // locks for long.
    return aberto() && (m_tentadas >= vendasPorGrupo || m_desde.hasExpired(tempoMs));
}

// The duplicate check of the sales whose invoices wait, all at once: the import's records of
// them, or (for sales stored before the record existed) the import's own invoices of the
// register for the coupon's number, series control and day, read with a lock, so that a
// second importer cannot slip one in beside this group's.
bool GrupoDeVendas::algumaJaGravada(const std::vector<venda::RegistroDaVenda> &chaves)
{
    // Limits the size of a statement: 250 sales are checked in three reads of 100, 100 and 50,
    // stopping at the first that finds something.
    constexpr size_t kPorLeitura = 100;
    for (size_t inicio = 0; inicio < chaves.size(); inicio += kPorLeitura) {
        const size_t fim = std::min(chaves.size(), inicio + kPorLeitura);
        QStringList registros, notas;
        // Bound by position: all the values for the records come first, then those for the
        // invoices, matching the order of the two halves of the union below.
        QVector<QVariant> valores;
        if (m_tabelas.disponiveis()) {
            for (size_t k = inicio; k < fim; ++k) {
                const venda::RegistroDaVenda &c = chaves[k];
                registros << QStringLiteral("(i.`Id_Caixa` = ? And i.`Controle_Serie` = ? And i.`Numero` = ? And i.`Dia` = ?)");
                valores << QVariant(static_cast<qint32>(c.caixa)) << QVariant(c.serie.value_or(QString()))
                        << QVariant(static_cast<qint32>(c.numero)) << QVariant(c.dia);
            }
        }
        for (size_t k = inicio; k < fim; ++k) {
            const venda::RegistroDaVenda &c = chaves[k];
            // The null-safe <=> lets a sale without a series match an invoice whose series is
            // null, which a plain = never would.
            notas << QStringLiteral("(nf.`Numero` = ? And nf.`Controle_Serie` <=> ? And nf.`Data_Emissao` >= ? And "
                                    "nf.`Data_Emissao` < ? And nf.`Id_Caixa` = ?)");
            // The day is a range that includes its midnight and excludes the next, so an invoice
            // issued at any hour of it matches.
            valores << QVariant(static_cast<qint32>(c.numero)) << (c.serie ? QVariant(*c.serie) : QVariant())
                    << QVariant(QDateTime(c.dia, QTime(0, 0))) << QVariant(QDateTime(c.dia.addDays(1), QTime(0, 0)))
                    << QVariant(static_cast<qint32>(c.caixa));
        }
        QString sql = QStringLiteral("(Select nf.`Id_Nota` From `fis_Notas_Saidas` nf Where nf.`Tipo` = -7 And (") +
                      notas.join(QStringLiteral(" Or ")) + QStringLiteral(") Limit 1 For Update)");
        if (!registros.isEmpty()) {
            sql = QStringLiteral("(Select i.`Id_Nota` From `QuorPelmora_Importacoes` i Where i.`Tipo` = 'V' And (") +
                  registros.join(QStringLiteral(" Or ")) + QStringLiteral(") For Update) Union All ") + sql;
        }
        if (!m_erp.executePositional(sql, valores).rows.empty()) {
            return true;
        }
    }
    return false;
}

// The import's records of the sales kept back take the Id_Nota their invoices drew.
void GrupoDeVendas::registraNotas(const std::vector<venda::RegistroDaVenda> &chaves, const std::vector<qint64> &idNotas)
{
    for (Importacao &r : m_importacoes) {
        // A record that already has its Id_Nota, as when the invoice was written within the sale,
        // is left alone.
        if (r.idNota.isValid()) {
            continue;
        }
        for (size_t k = 0; k < chaves.size() && k < idNotas.size(); ++k) {
            const venda::RegistroDaVenda &c = chaves[k];
            // A missing series matches only a missing one; otherwise two sales differing just in
            // that could take each other's Id_Nota.
            const bool mesmaSerie = r.serie.isNull() ? !c.serie : (c.serie && r.serie.toString() == *c.serie);
            if (r.tipo == c.tipo && r.caixa == c.caixa && r.numero == c.numero && r.dia == c.dia && mesmaSerie) {
                r.idNota = idNotas[k];
                break;
            }
        }
    }
}

// The list is emptied as it is handed over, so no record is left for a later group even if the
// writing fails.
void GrupoDeVendas::gravaImportacoes() { m_tabelas.registra(std::exchange(m_importacoes, {})); }

// A statement per date, with the products that date is the last of.
void GrupoDeVendas::gravaDatas(const QHash<qint64, QDate> &datas)
{
    // Products 3 and 8 last sold on one day and 5 on another give two statements instead of three;
    // a long list of products is cut into further slices.
    QHash<QDate, QList<qint64>> porData;
    for (auto it = datas.cbegin(); it != datas.cend(); ++it) {
        porData[it.value()].append(it.key());
    }
    for (auto it = porData.cbegin(); it != porData.cend(); ++it) {
        db::ForEachSlice(it.value(), [&](const QList<qint64> &parte) {
            // An invalid date is bound as null, not as a date the server would have to interpret.
            Produtos_Quor_Query.setParam(QStringLiteral("Data_Ultima_Saida"),
                                         it.key().isValid() ? QVariant(it.key()) : QVariant());
            BindProdutos(Produtos_Quor_Query, parte);
            Produtos_Quor_Query.execute();
        });
    }
}

} // namespace qp::import
