// A cancelled coupon: its invoice, title, items and stock exits reversed.
#include "import/CancelamentoCupom.h"

#include "base/Errors.h"
#include "db/BatchInsert.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/FieldHelpers.h"
#include "db/SqlHelpers.h"
#include "import/EscritaDaNota.h"
#include "log/ActivityLog.h"

namespace qp::import {

using db::GetFieldBool;
using db::GetFieldFloat;
using db::GetFieldInt64;
using namespace venda;

namespace {

// The invoice's titles of its type (the first one is cancelled).
const char *const kTitulos_Quor_Query = R"SQL(Select
   tt.`Id_Titulo`
From
   `crb_Titulos` tt
Where
   tt.`Id_Nota` = :Id_Nota
And
   tt.`Tipo` = :Tipo)SQL";

// A title's instalments, each with its payments (none: NULL).
const char *const kParcelas_Quor_Query = R"SQL(Select
   pc.`Id_Parcela`,
   pg.`Id_Pagamento`
From
   `crb_Parcelas` pc
   Left Join `crb_Pagamentos` pg On pg.`Id_Parcela` = pc.`Id_Parcela`
Where
   pc.`Id_Titulo` = :Id_Titulo
Order By
   pc.`Id_Parcela`, pg.`Id_Pagamento`)SQL";

// Gives only the keys; cancela() looks up each item's stock exit with a query of its own.
const char *const kItens_Notas_Quor_Query = R"SQL(Select
   it.`Id_Item`
From
   `fis_Itens_Saidas` it
Where
   it.`Id_Nota` = :Id_Nota)SQL";

// The exit row of an invoice item in the stock ledger.
const char *const kMovimentacao_Item_Quor_Query = R"SQL(Select
   *
From
   `est_Movimentacoes`
Where
   `Id_Item` = :Id_Item
And
   `Tipo` = -7
And
   `Status` = 0
And
   `Entrada_Saida` = -1
Limit 1)SQL";

// Situacao = 1 is the value cancela() tests before reading anything, so an invoice this statement
// has marked skips those reads the next time it comes by.
const char *const kNota_Cancela_Quor_Update = R"SQL(Update
   `fis_Notas_Saidas`
Set
   `Situacao` = 1,
   `Situacao_SEFAZ` = 'C',
   `Cancelado_Por` = :Cancelado_Por,
   `Cancelado_Em` = :Cancelado_Em,
   `Motivo_Cancelamento` = 5,
   `Comentario_Cancelamento` = :Comentario_Cancelamento
Where
   `Id_Nota` = :Id_Nota)SQL";

// A cancelled title is Situacao 3, as are its instalments and payments; the invoice and its items
// use 1.
const char *const kTitulo_Cancela_Quor_Update = R"SQL(Update
   `crb_Titulos`
Set
   `Situacao` = 3,
   `Cancelado_Por` = :Cancelado_Por,
   `Cancelado_Em` = :Cancelado_Em,
   `Motivo_Cancelamento` = 5,
   `Comentario_Cancelamento` = :Comentario_Cancelamento
Where
   `Id_Titulo` = :Id_Titulo)SQL";

// The :parameters are set once by grava(), while &Chaves is filled by porChaves() with the keys of
// each slice.
const char *const kParcelas_Cancela_Quor_Update = R"SQL(Update
   `crb_Parcelas`
Set
   `Situacao` = 3,
   `Historico` = :Historico,
   `Alterado_Por` = :Alterado_Por,
   `Alterado_Em` = :Alterado_Em
Where
   `Id_Parcela` In (&Chaves))SQL";

// The text that goes into Historico for an instalment goes into Observacoes for a payment.
const char *const kPagamentos_Cancela_Quor_Update = R"SQL(Update
   `crb_Pagamentos`
Set
   `Situacao` = 3,
   `Observacoes` = :Observacoes,
   `Alterado_Por` = :Alterado_Por,
   `Alterado_Em` = :Alterado_Em
Where
   `Id_Pagamento` In (&Chaves))SQL";

// Takes no parameter besides the keys: an item row gets no user, time or comment here.
const char *const kItens_Cancela_Quor_Update = R"SQL(Update
   `fis_Itens_Saidas`
Set
   `Situacao` = 1
Where
   `Id_Item` In (&Chaves))SQL";

// Status = 1 also takes the row out of reach of kMovimentacao_Item_Quor_Query, which asks for
// Status = 0, so an exit cancelled once is not found and reversed again.
const char *const kSaidas_Cancela_Quor_Update = R"SQL(Update
   `est_Movimentacoes`
Set
   `Status` = 1,
   `Cancelado_Por` = :Cancelado_Por,
   `Cancelado_Em` = :Cancelado_Em
Where
   `Id_Movimentacao` In (&Chaves))SQL";

// The keys of the rows a statement changes, a statement per slice.
void porChaves(db::Query &q, const QList<qint64> &chaves)
{
    // Only the key list changes from one slice to the next. The statement's other parameters must
    // be set before the call and hold for every slice.
    db::ForEachSlice(chaves, [&q](const QList<qint64> &parte) {
        QVariantList valores;
        for (const qint64 c : parte) {
            valores.append(static_cast<qint32>(c));
        }
        db::BindList(q, QStringLiteral("Chaves"), valores);
        q.execute();
    });
}

} // namespace

// Every statement is prepared on the one ERP connection, which the batch insert in grava() uses
// too, so a coupon's reads and writes share whatever transaction is open on it. The query objects
// are kept from coupon to coupon.
CancelamentoCupom::CancelamentoCupom(db::Connection &erp, log::ActivityLog &log)
    : m_erp(erp),
      m_log(log),
      Titulos_Quor_Query(erp, QStringLiteral("Titulos_Quor_Query"), QString::fromUtf8(kTitulos_Quor_Query)),
      Parcelas_Quor_Query(erp, QStringLiteral("Parcelas_Quor_Query"), QString::fromUtf8(kParcelas_Quor_Query)),
      Itens_Notas_Quor_Query(erp, QStringLiteral("Itens_Notas_Quor_Query"), QString::fromUtf8(kItens_Notas_Quor_Query)),
      Movimentacao_Item_Quor_Query(erp, QStringLiteral("Movimentacao_Item_Quor_Query"),
                                   QString::fromUtf8(kMovimentacao_Item_Quor_Query)),
      Nota_Cancela_Quor_Update(erp, QStringLiteral("Nota_Cancela_Quor_Update"), QString::fromUtf8(kNota_Cancela_Quor_Update)),
      Titulo_Cancela_Quor_Update(erp, QStringLiteral("Titulo_Cancela_Quor_Update"),
                                 QString::fromUtf8(kTitulo_Cancela_Quor_Update)),
      Parcelas_Cancela_Quor_Update(erp, QStringLiteral("Parcelas_Cancela_Quor_Update"),
                                   QString::fromUtf8(kParcelas_Cancela_Quor_Update)),
      Pagamentos_Cancela_Quor_Update(erp, QStringLiteral("Pagamentos_Cancela_Quor_Update"),
                                     QString::fromUtf8(kPagamentos_Cancela_Quor_Update)),
      Itens_Cancela_Quor_Update(erp, QStringLiteral("Itens_Cancela_Quor_Update"), QString::fromUtf8(kItens_Cancela_Quor_Update)),
      Saidas_Cancela_Quor_Update(erp, QStringLiteral("Saidas_Cancela_Quor_Update"),
                                 QString::fromUtf8(kSaidas_Cancela_Quor_Update))
{
}

// Works in three steps: completes `entrada` (taken by value, so the caller's copy is untouched)
// with the title, items and exits, lets Cancela_Cupom() decide on those values alone, and has
// grava() write the plan. A refused row comes back as a Recusa; a failed read, or a failure that
// says nothing about the row, leaves as an exception.
std::variant<CancelamentoCupom::Feito, Recusa> CancelamentoCupom::cancela(CancelamentoDaNota entrada)
{
    // An invoice already at 1 needs none of these reads, but still goes to Cancela_Cupom() below,
    // which settles what is answered for it.
    if (entrada.nota.Situacao != 1) {
        db::Query &titulos = Titulos_Quor_Query;
        // The query still holds the last coupon's state, so it is closed before it gets new
        // parameters.
        titulos.close();
        titulos.setParam(QStringLiteral("Id_Nota"), static_cast<qint32>(entrada.nota.Id_Nota));
        titulos.setParam(QStringLiteral("Tipo"), entrada.nota.Tipo);
        titulos.open();
        // Without a title, entrada.titulo stays as it was passed in and the items are read all the
        // same.
        if (!titulos.isEmpty()) {
            TituloDaNota t{GetFieldInt64(titulos.field(0)), {}};
            db::Query &parcelas = Parcelas_Quor_Query;
            parcelas.close();
            parcelas.setParam(QStringLiteral("Id_Titulo"), static_cast<qint32>(t.Id_Titulo));
            parcelas.open();
            for (parcelas.first(); !parcelas.eof(); parcelas.next()) {
                const qint64 id = GetFieldInt64(parcelas.field(0));
                // The join repeats an instalment for each of its payments, and the query's order
                // keeps those rows together, so comparing with the last one is enough. Rows (10,
                // 1), (10, 2), (11, NULL) give instalment 10 with payments 1 and 2, and instalment
                // 11 with none. Without that order an instalment could be listed twice.
                if (t.parcelas.isEmpty() || t.parcelas.last().Id_Parcela != id) {
                    t.parcelas.append(ParcelaDaNota{id, {}});
                }
                if (!parcelas.field(1).isNull()) {
                    t.parcelas.last().pagamentos.append(GetFieldInt64(parcelas.field(1)));
                }
            }
            parcelas.close();
            entrada.titulo = t;
        }
        titulos.close();
        db::Query &itens = Itens_Notas_Quor_Query;
        itens.close();
        itens.setParam(QStringLiteral("Id_Nota"), static_cast<qint32>(entrada.nota.Id_Nota));
        itens.open();
        db::Query &saida = Movimentacao_Item_Quor_Query;
        for (itens.first(); !itens.eof(); itens.next()) {
            // An item with no matching exit keeps nullopt and is still appended, so the decision
            // sees every item of the invoice.
            ItemDaNota item{GetFieldInt64(itens.field(0)), std::nullopt};
            saida.close();
            saida.setParam(QStringLiteral("Id_Item"), static_cast<qint32>(item.Id_Item));
            saida.open();
            if (!saida.isEmpty()) {
                SaidaDoItem s;
                s.Id_Movimentacao = GetFieldInt64(saida.field(QStringLiteral("Id_Movimentacao")));
                // The whole row is kept as name and value pairs, whatever columns the table has.
                // Planned reversals carry their columns in the same form, and grava() inserts them
                // from it.
                for (int c = 0; c < saida.fieldCount(); ++c) {
                    s.colunas.append({saida.columns()[c].name, saida.field(c).value()});
                }
                s.Id_Produto = GetFieldInt64(saida.field(QStringLiteral("Id_Produto")));
                s.Quantidade = GetFieldFloat(saida.field(QStringLiteral("Quantidade")));
                s.Estoque_F = GetFieldBool(saida.field(QStringLiteral("Estoque_F")));
                item.saida = s;
            }
            saida.close();
            entrada.itens.append(item);
        }
        itens.close();
    }

    auto decidido = Cancela_Cupom(entrada);
    // A lone log line means there is nothing to write: it is recorded and a default Feito
    // returned, without effects.
    if (const auto *linha = std::get_if<LinhaDoLog>(&decidido)) {
        m_log.Registra_Log(linha->texto);
        return Feito{};
    }
    const CancelamentoPlanejado &c = std::get<CancelamentoPlanejado>(decidido);
    // Recorded before the write, so these lines are in the log even when grava() refuses. The
    // plan's final line is not among them: it is handed back with the effects.
    for (const LinhaDoLog &l : c.linhas) {
        m_log.Registra_Log(l.texto);
    }
    if (auto recusa = grava(c, entrada.NUMCUPOM)) {
        return *recusa;
    }
    Feito feito{true, {}};
    // Reached only once everything is written. Reversals without Estoque_F yield no movement; for
    // the others the 1 is the opposite of the exit's Entrada_Saida of -1, so a reversal of 3 units
    // gives {product, 1, 3}.
    for (const EstornoPlanejado &e : c.estornos) {
        if (e.Estoque_F) {
            feito.efeitos.movimentos.push_back({e.Id_Produto, 1, e.Quantidade});
        }
    }
    feito.efeitos.linhasDaConfirmacao.append({c.linhaFinal.texto, false});
    return feito;
}

// Runs the plan's statements in a fixed order: invoice, title, instalments, payments, exits,
// reversals, items. The first failure ends it, and what was already executed is not undone here:
// after a Recusa or an exception the caller has to roll back. Returns nullopt when every row was
// stored.
std::optional<Recusa> CancelamentoCupom::grava(const CancelamentoPlanejado &c, const QString &cupom)
{
    try {
        db::Query &nota = Nota_Cancela_Quor_Update;
        nota.setParam(QStringLiteral("Cancelado_Por"), c.Cancelado_Por);
        nota.setParam(QStringLiteral("Cancelado_Em"), c.Cancelado_Em);
        nota.setParam(QStringLiteral("Comentario_Cancelamento"), c.Comentario_Cancelamento);
        nota.setParam(QStringLiteral("Id_Nota"), static_cast<qint32>(c.Id_Nota));
        nota.execute();
    } catch (const std::exception &e) {
        // A lost connection, deadlock or lock wait is passed on, so that the coupon is tried again
        // rather than reported as refused.
        if (!LinhaRecusada(e)) {
            throw;
        }
        return Recusa{QStringLiteral("cancelamento"),
                      QStringLiteral("Cancela_Cupom(): Erro cancelando nota do cupom: ") + cupom + QStringLiteral(" - ") +
                          MessageOf(e),
                      {}};
    }
    try {
        // The title is optional in the plan. Its comment is Comentario_Titulo, shared with the
        // instalments and payments, and not the invoice's own.
        if (c.Id_Titulo) {
            db::Query &titulo = Titulo_Cancela_Quor_Update;
            titulo.setParam(QStringLiteral("Cancelado_Por"), c.Cancelado_Por);
            titulo.setParam(QStringLiteral("Cancelado_Em"), c.Cancelado_Em);
            titulo.setParam(QStringLiteral("Comentario_Cancelamento"), c.Comentario_Titulo);
            titulo.setParam(QStringLiteral("Id_Titulo"), static_cast<qint32>(*c.Id_Titulo));
            titulo.execute();
        }
        Parcelas_Cancela_Quor_Update.setParam(QStringLiteral("Historico"), c.Comentario_Titulo);
        Parcelas_Cancela_Quor_Update.setParam(QStringLiteral("Alterado_Por"), c.Cancelado_Por);
        Parcelas_Cancela_Quor_Update.setParam(QStringLiteral("Alterado_Em"), c.Cancelado_Em);
        porChaves(Parcelas_Cancela_Quor_Update, c.parcelas);
        Pagamentos_Cancela_Quor_Update.setParam(QStringLiteral("Observacoes"), c.Comentario_Titulo);
        Pagamentos_Cancela_Quor_Update.setParam(QStringLiteral("Alterado_Por"), c.Cancelado_Por);
        Pagamentos_Cancela_Quor_Update.setParam(QStringLiteral("Alterado_Em"), c.Cancelado_Em);
        porChaves(Pagamentos_Cancela_Quor_Update, c.pagamentos);
        Saidas_Cancela_Quor_Update.setParam(QStringLiteral("Cancelado_Por"), c.Cancelado_Por);
        // Exits carry a cancellation time of their own, apart from the Cancelado_Em of the invoice
        // and title.
        Saidas_Cancela_Quor_Update.setParam(QStringLiteral("Cancelado_Em"), c.Saida_Cancelada_Em);
        porChaves(Saidas_Cancela_Quor_Update, c.saidas);
        if (!c.estornos.isEmpty()) {
            QStringList colunas;
            // The first reversal names the columns for the whole batch and the values below are
            // added by position, so every reversal must have the same columns in the same order.
            for (const auto &[coluna, valor] : c.estornos.front().colunas) {
                colunas << coluna;
            }
            db::BatchInsert estornos(m_erp, QStringLiteral("est_Movimentacoes"), colunas);
            std::optional<db::DbError> recusa;
            // The batch reports a refused row through this callback. Only the first is kept, as
            // one is enough to refuse the coupon.
            estornos.setOnRefused([&recusa](const QString &, const db::DbError &e) {
                if (!recusa) {
                    recusa = e;
                }
            });
            for (const EstornoPlanejado &e : c.estornos) {
                db::Row valores;
                for (const auto &[coluna, valor] : e.colunas) {
                    valores << valor;
                }
                estornos.add(valores);
            }
            estornos.flush();
            // Looked at after the flush, when no row is left waiting. Throwing it sends it through
            // the catch below, like a refusal of any other statement.
            if (recusa) {
                throw *recusa;
            }
        }
        porChaves(Itens_Cancela_Quor_Update, c.itens);
    } catch (const db::DbError &e) {
        // Only a failure classed as Refused becomes a Recusa; every other one goes up to the
        // caller. The motive is "recusa" here, against "cancelamento" for the invoice's own
        // update.
        if (db::ClassifyFailure(e) != db::DbFailure::Refused) {
            throw;
        }
        return Recusa{QStringLiteral("recusa"),
                      QStringLiteral("Erro Gerando NF do cupom: ") + cupom + QStringLiteral(" - ") + e.message(),
                      {}};
    }
    return std::nullopt;
}

} // namespace qp::import
