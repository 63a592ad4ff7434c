#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace qp::db {

// The day-count convention of numeric dates: days since 30 December 1899, the fraction
// being the time of day.
double DateTimeToDayCount(const QDateTime &value);
QDateTime DayCountToDateTime(double days);

} // namespace qp::db
