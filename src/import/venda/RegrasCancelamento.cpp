// A cancelled coupon's invoice, title, items and stock exits reversed.
#include "import/venda/RegrasCancelamento.h"

namespace qp::import::venda {

// Builds a plan without writing anything, so the caller applies the result. An invoice with
// Situacao 1 ends in a single ordinary log line before any row is gathered; otherwise one pass
// over the title and one over the items collect the keys to change and the entries to add.
std::variant<CancelamentoPlanejado, LinhaDoLog> Cancela_Cupom(const CancelamentoDaNota &e)
{
    const QString nf = e.nota.Controle_Serie + u'-' + e.nota.Numero;
    if (e.nota.Situacao == 1) {
        return LinhaDoLog{QStringLiteral("Cupom ") + e.NUMCUPOM + QStringLiteral(" já cancelado anteriormente (NF ") + nf +
                              QStringLiteral("); removendo do Pelmora."),
                          false};
    }
    // One stamp, the coupon's day with the running time, serves both the invoice and the new stock
    // entries.
    const QDateTime momento(e.dia, e.hora);
    CancelamentoPlanejado c;
    c.linhas.append({QStringLiteral("Cancelando nota: ") + nf, false});
    c.Id_Nota = e.nota.Id_Nota;
    c.Cancelado_Por = e.OPERADOR;
    c.Cancelado_Em = momento;
    c.Comentario_Cancelamento = QStringLiteral("Cupom ") + e.NUMCUPOM + QStringLiteral(" Cancelado.");
    c.Comentario_Titulo = QStringLiteral("Cupom Cancelado");
    // A sale without a title leaves Id_Titulo unset and both lists empty; its items are still
    // cancelled.
    if (e.titulo) {
        c.Id_Titulo = e.titulo->Id_Titulo;
        for (const ParcelaDaNota &p : e.titulo->parcelas) {
            c.parcelas.append(p.Id_Parcela);
            c.pagamentos.append(p.pagamentos);
        }
    }
    c.Saida_Cancelada_Em = QDateTime(e.dia, QTime(0, 0));
    for (const ItemDaNota &i : e.itens) {
        c.itens.append(i.Id_Item);
        // An item without an exit is cancelled all the same, but nothing left stock for it, so no
        // entry is planned.
        if (!i.saida) {
            continue;
        }
        const SaidaDoItem &s = *i.saida;
        c.saidas.append(s.Id_Movimentacao);
        // The exit's columns, then the entry's own over them; its key is the table's.
        EstornoPlanejado estorno{{}, s.Id_Produto, s.Quantidade, s.Estoque_F};
        const QList<QPair<QString, QVariant>> proprias = {{QStringLiteral("Entrada_Saida"), 1},
                                                          {QStringLiteral("Data_Entrada_Saida"), e.dia},
                                                          {QStringLiteral("Status"), 2},
                                                          {QStringLiteral("Incluido_Por"), e.OPERADOR},
                                                          {QStringLiteral("Incluido_Em"), momento}};
        // Ignores case, so a column read as STATUS is not kept beside the entry's own Status,
        // which would name the same column twice.
        const auto propria = [&proprias](const QString &nome) {
            for (const auto &[coluna, valor] : proprias) {
                if (coluna.compare(nome, Qt::CaseInsensitive) == 0) {
                    return true;
                }
            }
            return false;
        };
        for (const auto &[coluna, valor] : s.colunas) {
            if (coluna.compare(QLatin1String("Id_Movimentacao"), Qt::CaseInsensitive) != 0 && !propria(coluna)) {
                estorno.colunas.append({coluna, valor});
            }
        }
        // Appended after the filtered copy, so each of these five columns appears once, with the
        // entry's value.
        estorno.colunas.append(proprias);
        c.estornos.append(estorno);
    }
    c.linhaFinal = {QStringLiteral("Nota: ") + nf + QStringLiteral(" cancelada corretamente."), false};
    return c;
}

} // namespace qp::import::venda
