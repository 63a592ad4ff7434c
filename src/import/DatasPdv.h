#pragma once

#include <QDate>
#include <QString>
#include <optional>

// Dates as the point of sale writes them: ddmmyyyy text.
namespace qp::import {

// A point-of-sale ddmmyyyy text as a date; empty unless it is exactly eight digits that
// make a real day.
std::optional<QDate> DataPdv(const QString &text);

} // namespace qp::import
