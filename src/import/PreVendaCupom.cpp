// The pre-sale order that a coupon settles.
#include "import/CupomImport.h"

#include "db/FieldHelpers.h"
#include "db/Numbers.h"
#include "import/CamposCupom.h"

namespace qp::import {

// Marks the order in Pedido_Quor_Query (when open) as attended by the stored invoice:
// partly when less was sold than ordered, else totally.
void CupomImport::Atende_Pre_Venda()
{
    db::Query &pedido = Pedido_Quor_Query;
    if (!pedido.isOpen() || pedido.isEmpty()) {
        return;
    }
    const auto nota = [this](const char *column) { return Notas_Quor_Query.field(QLatin1String(column)); };
    pedido.edit();
    const double pedida = db::RoundDecimals(2, m_ctx.totais.Total_Quantidade_Pedida);
    const double vendida = db::RoundDecimals(2, m_ctx.totais.Total_Quantidade_Vendida);
    SetTexto(pedido.field(QStringLiteral("Atendida")), pedida > vendida ? QStringLiteral("P") : QStringLiteral("T"));
    SetId(pedido.field(QStringLiteral("Id_Nota_Destino")), db::GetFieldInt64(nota("Id_Nota")));
    SetTexto(pedido.field(QStringLiteral("Tipo_Nota_Destino")), nota("Tipo").asString());
    SetTexto(pedido.field(QStringLiteral("Observacoes")), pedido.field(QStringLiteral("Observacoes")).asString() +
                                                              QStringLiteral("Nota Contemplada: ") + nota("Controle_Serie").asString() +
                                                              u'-' + nota("Numero").asString());
    pedido.post();
}

} // namespace qp::import
