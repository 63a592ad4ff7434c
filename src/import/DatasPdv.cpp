#include "import/DatasPdv.h"

namespace qp::import {

namespace {

// A whole number from exactly these ASCII digits; -1 otherwise.
int digitsValue(QStringView digits)
{
    int value = 0;
    for (const QChar ch : digits) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return -1;
        value = value * 10 + (ch.unicode() - u'0');
    }
    return value;
}

} // namespace

std::optional<QDate> DataPdv(const QString &text)
{
    // Exactly eight digits: a longer text is no date, not one read by its first eight.
    const QStringView view(text);
    if (text.size() == 8) {
        const int day = digitsValue(view.mid(0, 2));
        const int month = digitsValue(view.mid(2, 2));
        const int year = digitsValue(view.mid(4, 4));
        const QDate date(year, month, day);
        if (day >= 0 && month >= 0 && year >= 0 && date.isValid())
            return date;
    }
    return std::nullopt;
}

} // namespace qp::import
