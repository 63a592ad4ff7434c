// The receivable title of a coupon with its instalments, payments and cheques.
#include "import/CupomImport.h"

namespace qp::import {

// The title and its instalments come with the receivables; the sale's PAGAMENTODTO and
// CHEQUEDTO rows are removed by the queue after the sale has committed, not here.
void CupomImport::Gera_Titulo() {}

} // namespace qp::import
