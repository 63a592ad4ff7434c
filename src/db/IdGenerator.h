#pragma once

#include "db/Connection.h"

namespace qp::db {

// The ERP's identifier counters (`sis_IDs`, one row per store): every new invoice,
// title, company or address takes the next value of its kind's counter, shared with
// every other program that works on the ERP.
class IdGenerator {
public:
    explicit IdGenerator(Connection &erp);

    // The counter column of a kind (1..11), empty for any other kind.
    static QString counterColumn(int kind);

    // The new identifier: the value this call's own raise produced, even while other
    // clients raise the same counter. 0 when store 1 has no counter row. A kind outside
    // 1..11 shows the error box and ends the operation with a silent abort.
    qint64 Gera_Id(int kind);

private:
    Connection &m_erp;
};

} // namespace qp::db
