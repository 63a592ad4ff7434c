#pragma once

#include <optional>

#include <QDate>
#include <QDateTime>
#include <QString>

#include "base/LogSink.h"


namespace qp::db {

// The day-count convention of numeric dates: days since 30 December 1899, the fraction
// being the time of day.
double DateTimeToDayCount(const QDateTime &value);
QDateTime DayCountToDateTime(double days);

// A point-of-sale ddmmyyyy text as a date (its first eight characters); empty when
// they are not the digits of a real day.
std::optional<QDate> DataPdv(const QString &text);

// A point-of-sale ddmmyyyy text as a date; a bad text is logged
// ("Data da Pré-Venda Inválida: " + text) and gives today.
QDate Converte_Data_Pre_Venda(const QString &text, LogSink &log);

} // namespace qp::db
