#include "db/DateHelpers.h"

#include <cmath>

namespace qp::db {

namespace {

constexpr double kMsecsPerDay = 86400000.0;

QDate dayZero() { return QDate(1899, 12, 30); }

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

} // namespace qp::db
