// A cancelled coupon: its invoice cancelled, or created already cancelled.
#include "import/CupomImport.h"

namespace qp::import {

// Cancels the invoice of the coupon current in Vendas_Pel_Query, or runs Gera_NF_Cupom("SP").
void CupomImport::Cancela_Cupom() {}

// The one pending placeholder item of a cancelled coupon that has no lines.
void CupomImport::Insere_Item_Fantasma() {}

} // namespace qp::import
