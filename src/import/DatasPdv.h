#pragma once

#include "base/LogSink.h"

#include <QDate>
#include <QString>
#include <optional>

// Dates as the point of sale writes them: ddmmyyyy text.
namespace qp::import {

// A point-of-sale ddmmyyyy text as a date; empty unless it is exactly eight digits that
// make a real day.
std::optional<QDate> DataPdv(const QString &text);

// A point-of-sale ddmmyyyy text as a date; a bad text is logged
// ("Data da Pré-Venda Inválida: " + text) and gives today.
QDate Converte_Data_Pre_Venda(const QString &text, LogSink &log);

} // namespace qp::import
