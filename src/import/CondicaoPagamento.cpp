// The payment condition of a coupon, from its payments, its pre-sale order, the store's
// coupon conditions and the customer.
#include "import/CupomImport.h"

#include "db/Databases.h"
#include "db/FieldHelpers.h"
#include "db/TextHelpers.h"
#include "import/CamposCupom.h"
#include "log/ActivityLog.h"

namespace qp::import {

using db::GetFieldBool;
using db::GetFieldFloat;
using db::GetFieldInt;
using db::GetFieldInt64;

// Payment forms, the store row and payment conditions change only by an operator's hand:
// they are read once per import cycle, not once per sale.
void CupomImport::abreFormas()
{
    if (!m_formasAbertas || !Formas_Query.isOpen()) {
        Formas_Query.close();
        Formas_Query.open();
        m_formasAbertas = true;
    }
    Formas_Query.first();
}

// Reads the store's two coupon conditions once per cycle; iniciaCiclo clears m_lojaLida so that
// the next cycle reads them again.
void CupomImport::leLoja()
{
    if (m_lojaLida) {
        return;
    }
    db::Query &lojas = m_databases.Lojas_Query;
    lojas.close();
    lojas.open();
    m_condicaoAVista = GetFieldInt64(lojas.field(QStringLiteral("Id_Condicao_Pagamento_Cupom_A_Vista")));
    m_condicaoAPrazo = GetFieldInt64(lojas.field(QStringLiteral("Id_Condicao_Pagamento_Cupom_A_Prazo")));
    lojas.close();
    // Set last, so a read that throws is tried again by the next sale.
    m_lojaLida = true;
}

// Leaves the condition's set open on its first row and reuses it while the id repeats: ids 3, 3, 5
// cost two reads.
void CupomImport::abreCondicao(qint32 idCondicao)
{
    if (m_condicaoValida && Condicao_Pagamento_Quor_Query.isOpen() && m_condicaoAberta == idCondicao) {
        Condicao_Pagamento_Quor_Query.first();
        return;
    }
    // Invalid until the new set is open, so a failure in between cannot pass off the old id as
    // current.
    m_condicaoValida = false;
    Condicao_Pagamento_Quor_Query.close();
    Condicao_Pagamento_Quor_Query.setParam(QStringLiteral("Id_Condicao_Pagamento"), idCondicao);
    Condicao_Pagamento_Quor_Query.open();
    m_condicaoAberta = idCondicao;
    m_condicaoValida = true;
}

// Takes the first nonzero condition in order of precedence and leaves it open in
// Condicao_Pagamento_Quor_Query. The payments, forms, order and customer queries must already be
// open.
void CupomImport::Busca_Condicao_Pagamento()
{
    m_ctx.Venda_A_Prazo = false;
    m_ctx.Total_Recebido_A_Vista = 0;
    qint64 idCondicao = 0;
    const QString prefixo = QStringLiteral("Busca_Condicao_Pagamento(): Erro no cupom: ") + numCupom() + QStringLiteral(" - ");

    db::Query &pagamentos = Pagamentos_Pel_Query;
    for (pagamentos.first(); !pagamentos.eof(); pagamentos.next()) {
        // Padded to match Indice_Cupom: "1" is looked up as "01".
        const QString codigo = db::PadLeft(pagamentos.field(QStringLiteral("CODESPEC")).asString(), 2, u'0');
        if (!Formas_Query.locate(QStringLiteral("Indice_Cupom"), codigo)) {
            // An unknown form is logged and skipped, adding nothing to the flag or the total.
            m_log.Registra_Erro(prefixo + QStringLiteral("Espécie: ") + u'"' + codigo + u'"' + QStringLiteral(" não encontrada."));
            continue;
        }
        // One such payment marks the whole sale.
        if (GetFieldBool(Formas_Query.field(QStringLiteral("Prazo")))) {
            m_ctx.Venda_A_Prazo = true;
        }
        if (GetFieldInt(Formas_Query.field(QStringLiteral("Tipo_Pagamento"))) == 1) {
            // Net of change: 100.00 received with 12.50 returned adds 87.50.
            m_ctx.Total_Recebido_A_Vista += GetFieldFloat(pagamentos.field(QStringLiteral("VALRECEB"))) -
                                            GetFieldFloat(pagamentos.field(QStringLiteral("VALTROCO")));
        }
    }
    pagamentos.first();
    leLoja();

    // An order whose condition is 0 bypasses the store's pair and falls to the customer's.
    if (!Pedido_Quor_Query.isEmpty()) {
        idCondicao = GetFieldInt64(Pedido_Quor_Query.field(QStringLiteral("Id_Condicao_Pagamento")));
    } else if (m_condicaoAVista > 0 && m_condicaoAPrazo > 0) {
        // Used only when both are set; with 5 and 0, neither applies.
        idCondicao = m_ctx.Venda_A_Prazo ? m_condicaoAPrazo : m_condicaoAVista;
    }
    if (idCondicao == 0) {
        idCondicao = GetFieldInt64(Cliente_Query.field(QStringLiteral("Cli_Id_Condicao_Pagamento")));
    }
    if (idCondicao == 0) {
        m_log.Registra_Erro(prefixo + QStringLiteral("Não foi possível determinar a condição de pagamento."));
        idCondicao = 1;
    }
    abreCondicao(static_cast<qint32>(idCondicao));
}

} // namespace qp::import
