#pragma once

#include "db/Connection.h"

#include <QVector>
#include <memory>

namespace qp::db {

// One row of a query, with what writing it back needs: the values it was read with (to find
// it again) and which columns the program assigned (the only ones a statement writes).
struct QueryRow {
    Row values;
    Row original;
    QVector<bool> assigned;

    void markWritten()
    {
        original = values;
        assigned.fill(false);
    }

    // Whether the server's auto-increment key is to be read back into the row: the program
    // left the column alone or set it to nothing.
    bool waitsForKey(int autoIncrement) const
    {
        const QVariant &current = values[autoIncrement];
        return !assigned[autoIncrement] || !current.isValid() || current.isNull() || current.toLongLong() == 0;
    }
};

using QueryRowPtr = std::shared_ptr<QueryRow>;

} // namespace qp::db
