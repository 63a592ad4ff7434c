// The pre-sale order that a coupon settles.
#include "import/CupomImport.h"

namespace qp::import {

// Marks the order in Pedido_Quor_Query (when open) as attended by the stored invoice.
void CupomImport::Atende_Pre_Venda() {}

} // namespace qp::import
