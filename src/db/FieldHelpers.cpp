/*
 * Reads and writes fields as plain numbers and booleans, on top of Field's own conversion. The
 * getters take the field's value once and turn NULL, or content that does not fit the wanted type,
 * into 0 or false, so a caller cannot tell these from a real zero. The setters choose a value
 * suited to the column's class and leave the final conversion to Field::setValue. SetFieldBool
 * drops its errors, while the integer and float setters let them reach the caller.
 */
#include "db/FieldHelpers.h"

#include "db/DateHelpers.h"
#include "db/DbError.h"
#include "db/Numbers.h"
#include "db/Query.h"

#include <cmath>
#include <limits>

namespace qp::db {
namespace {

bool isNullValue(const QVariant &v) { return !v.isValid() || v.isNull(); }

// A value as a whole number: texts that hold a number convert, decimals round to the
// nearest integer with halves to even.
bool toInteger(const QVariant &v, qint64 &out)
{
    bool ok = false;
    switch (v.typeId()) {
    case QMetaType::Bool:
        out = v.toBool() ? 1 : 0;
        return true;
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        out = v.toLongLong(&ok);
        return ok;
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) {
            return false;
        }
        out = static_cast<qint64>(std::rint(d));
        return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = v.toString();
        // The exact integer reading comes first because a double holds only 53 bits:
        // "9007199254740993" would end in 2 if read as a double. Texts such as "2.5" fail here and
        // are rounded below, to 2.
        out = s.toLongLong(&ok);
        if (ok) {
            return true;
        }
        const double d = s.toDouble(&ok);
        if (!ok || !std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) {
            return false;
        }
        out = static_cast<qint64>(std::rint(d));
        return true;
    }
    // Dates and times have no whole-number reading here, so the integer getters return 0 for them,
    // although GetFieldFloat gives a day count.
    default:
        return false;
    }
}

} // namespace

qint64 GetFieldInt64(const Field &field)
{
    const QVariant v = field.value();
    qint64 n = 0;
    if (isNullValue(v) || !toInteger(v, n)) {
        return 0;
    }
    return n;
}

qint32 GetFieldInt(const Field &field)
{
    const QVariant v = field.value();
    qint64 n = 0;
    // A number beyond 32 bits gives 0 instead of being cut to its low bits: 3000000000 reads as 0.
    if (isNullValue(v) || !toInteger(v, n) || n > std::numeric_limits<qint32>::max() || n < std::numeric_limits<qint32>::min()) {
        return 0;
    }
    return static_cast<qint32>(n);
}

double GetFieldFloat(const Field &field)
{
    const QVariant v = field.value();
    if (isNullValue(v)) {
        return 0;
    }
    bool ok = false;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double: {
        // What the text of the value would read back as: the value itself.
        const double d = v.toDouble();
        return std::isfinite(d) ? d : 0;
    }
    case QMetaType::QDate:
        // A date counts as its midnight, so the result is a whole number of days: 1 January 1900
        // gives 2.
        return DateTimeToDayCount(QDateTime(v.toDate(), QTime(0, 0)));
    case QMetaType::QDateTime:
        return DateTimeToDayCount(v.toDateTime());
    case QMetaType::QTime:
        // A time alone is the fraction of a day: 18:00 gives 0.75.
        return v.toTime().msecsSinceStartOfDay() / 86400000.0;
    // Integers and texts both go through their text form; text that is not a finite number gives
    // 0.
    default: {
        const double d = v.toString().toDouble(&ok);
        return ok && std::isfinite(d) ? d : 0;
    }
    }
}

bool GetFieldBool(const Field &field)
{
    const QVariant v = field.value();
    if (isNullValue(v)) {
        return false;
    }
    switch (field.fieldClass()) {
    case FieldClass::Text:
        // The comparison is exact for variable-length text: "1.0" or " 1" is false here, while a
        // fixed-length column takes the numeric test below, where "1.0" is true.
        return v.toString() == QLatin1String("1");
    case FieldClass::Boolean:
        return v.toBool();
    default: {
        if (v.typeId() == QMetaType::LongLong) {
            // Only 1 is true in a numeric column; 2 or -1 reads as false.
            return v.toLongLong() == 1;
        }
        if (v.typeId() == QMetaType::Double) {
            return v.toDouble() == 1.0;
        }
        if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
            bool ok = false;
            const double d = v.toString().toDouble(&ok);
            return ok && d == 1.0;
        }
        return false;
    }
    }
}

void SetFieldInt(Field field, qint32 value) { field.setValue(QVariant(static_cast<qlonglong>(value))); }

void SetFieldFloat(Field field, double value)
{
    switch (field.fieldClass()) {
    case FieldClass::Date:
    case FieldClass::DateTime:
    case FieldClass::Time:
        // setValue then keeps the part the column holds: 2.25 is 1 January 1900 06:00, stored as
        // that day in a date column and as 06:00 in a time column.
        field.setValue(QVariant(DayCountToDateTime(value)));
        return;
    default:
        // An integer column rounds the value on the way in, so 2.5 is stored as 2.
        field.setValue(QVariant(value));
    }
}

// Does not report a failed write: a column that cannot take the value is set to NULL instead. A
// date column, for instance, refuses the integer 1 and ends up NULL.
void SetFieldBool(Field field, bool value)
{
    try {
        switch (field.fieldClass()) {
        case FieldClass::Text:
        case FieldClass::FixedText:
            field.setValue(QVariant(value ? QStringLiteral("1") : QStringLiteral("0")));
            break;
        case FieldClass::Boolean:
            field.setValue(QVariant(value));
            break;
        default:
            field.setValue(QVariant(static_cast<qlonglong>(value ? 1 : 0)));
        }
    } catch (const Error &) {
        try {
            field.setNull();
        } catch (const Error &) {
            // Not in insert or edit state: there is nothing to store into.
        }
    }
}

} // namespace qp::db
