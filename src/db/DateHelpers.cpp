#include "db/DateHelpers.h"


#include <cmath>

namespace qp::db {

namespace {

constexpr double kMsecsPerDay = 86400000.0;

QDate dayZero()
{
    return QDate(1899, 12, 30);
}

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

double DateTimeToDayCount(const QDateTime &value)
{
    if (!value.isValid())
        return 0;
    const auto days = static_cast<double>(dayZero().daysTo(value.date()));
    const double time = value.time().msecsSinceStartOfDay() / kMsecsPerDay;
    // Before day zero the whole part still counts the day and the fraction the time of
    // that day, so the fraction moves away from zero: 29/12/1899 06:00 is -1.25.
    return days < 0 ? days - time : days + time;
}

QDateTime DayCountToDateTime(double days)
{
    if (!std::isfinite(days))
        return {};
    double whole = std::trunc(days);
    auto msecs = std::llround(std::fabs(days - whole) * kMsecsPerDay);
    if (msecs >= static_cast<long long>(kMsecsPerDay)) {
        // Rounded up to midnight: the next day, whichever side of day zero it lies on.
        whole += 1;
        msecs = 0;
    }
    const QDate date = dayZero().addDays(static_cast<qint64>(whole));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

std::optional<QDate> DataPdv(const QString &text)
{
    const QStringView view(text);
    if (text.size() >= 8) {
        const int day = digitsValue(view.mid(0, 2));
        const int month = digitsValue(view.mid(2, 2));
        const int year = digitsValue(view.mid(4, 4));
        const QDate date(year, month, day);
        if (day >= 0 && month >= 0 && year >= 0 && date.isValid())
            return date;
    }
    return std::nullopt;
}

QDate Converte_Data_Pre_Venda(const QString &text, LogSink &log)
{
    if (const auto date = DataPdv(text))
        return *date;
    log.Registra_Log(QStringLiteral("Data da Pré-Venda Inválida: ") + text);
    return QDate::currentDate();
}

} // namespace qp::db
