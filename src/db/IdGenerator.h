#pragma once

#include "db/Connection.h"

#include <QHash>
#include <deque>
#include <vector>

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

    // With a limit above 1, a draw that finds nothing set aside raises the counter by
    // several at once and sets aside the values it did not hand out: 1, then 2, 4, ...
    // up to the limit, so that a busy run draws once per many identifiers and a quiet one
    // sets aside no more than it has used. What is set aside belongs to this generator
    // alone (the counter is already past it); what is never handed out is a gap.
    void setReserveLimit(int limit);
    // Drops what is set aside (and given back) and starts again from single draws.
    void forgetReserved();
    // Identifiers of the kind this generator handed out whose rows were all rolled back
    // before they were committed: nobody else has them, so they are handed out again before
    // any other, lowest first, instead of leaving gaps.
    void giveBack(int kind, const std::vector<qint64> &values);

private:
    struct Reserved {
        qint64 next = 0;  // the next value to hand out
        qint64 last = -1; // the last value set aside
        int block = 1;    // values the next raise takes
    };
    Connection &m_erp;
    int m_reserveLimit = 1;
    QHash<QString, Reserved> m_reserved;            // by counter column
    QHash<QString, std::deque<qint64>> m_givenBack; // by counter column, lowest first
};

} // namespace qp::db
