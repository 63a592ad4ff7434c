/*
 * Reads and writes fields as plain numbers and flags, renders a field as an SQL literal, and
 * copies same-named columns between two queries. The readers fetch the field's value once and turn
 * NULL or an unusable value into 0 or false. The writers hand their value to Field::setValue,
 * which converts it to the column's class. CopyMatchingFields pairs columns through FieldIndexOf
 * and reports a failed copy in the shared LastHelperError text instead of raising it.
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
        // Infinite, NaN and out-of-range values are turned away before the cast, which is
        // undefined for them.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) {
            return false;
        }
        out = static_cast<qint64>(std::nearbyint(d));
        return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = v.toString();
        // Tried as an integer first, because a double holds whole numbers exactly only up to 2^53:
        // "9007199254740993" would come back ending in 2.
        out = s.toLongLong(&ok);
        if (ok) {
            return true;
        }
        const double d = s.toDouble(&ok);
        if (!ok || !std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) {
            return false;
        }
        // "12.5" gives 12 and "13.5" gives 14.
        out = static_cast<qint64>(std::nearbyint(d));
        return true;
    }
    default:
        return false;
    }
}

QString quoted(const QString &text) { return u'\'' + text + u'\''; }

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

// A number outside 32 bits reads as 0 and is not cut to its low bits: 3000000000 gives 0, not
// -1294967296.
qint32 GetFieldInt(const Field &field)
{
    const QVariant v = field.value();
    qint64 n = 0;
    if (isNullValue(v) || !toInteger(v, n) || n > std::numeric_limits<qint32>::max() ||
        n < std::numeric_limits<qint32>::min()) {
        return 0;
    }
    return static_cast<qint32>(n);
}

// Dates come back as day counts and times as the fraction of a day: 1 January 1900 at 12:00 gives
// 2.5, and a time of 18:00 gives 0.75.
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
        return DateTimeToDayCount(QDateTime(v.toDate(), QTime(0, 0)));
    case QMetaType::QDateTime:
        return DateTimeToDayCount(v.toDateTime());
    case QMetaType::QTime:
        return v.toTime().msecsSinceStartOfDay() / 86400000.0;
    default: {
        const double d = v.toString().toDouble(&ok);
        return ok && std::isfinite(d) ? d : 0;
    }
    }
}

// What counts as true depends on the column class. A Text column needs exactly "1", so "1.0" is
// false there, while FixedText falls to the default branch and compares as a number, where "1.0"
// is true. Integer and Decimal columns are true for 1 alone: 2 reads as false.
bool GetFieldBool(const Field &field)
{
    const QVariant v = field.value();
    if (isNullValue(v)) {
        return false;
    }
    switch (field.fieldClass()) {
    case FieldClass::Text:
        return v.toString() == QLatin1String("1");
    case FieldClass::Boolean:
        return v.toBool();
    default: {
        if (v.typeId() == QMetaType::LongLong) {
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
        // The number is a day count here, and Field::setValue keeps the part the column holds:
        // 1.25 stands for 31/12/1899 06:00, so a Date column gets the date and a Time column
        // 06:00.
        field.setValue(QVariant(DayCountToDateTime(value)));
        return;
    default:
        field.setValue(QVariant(value));
    }
}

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

namespace {

// NULL does not come out alike for the classes: text and date classes give Null, but Integer gives
// 0, Boolean False and Decimal 0.00.
QString literalOf(const Field &field)
{
    const QVariant v = field.value();
    const bool null = isNullValue(v);
    switch (field.fieldClass()) {
    case FieldClass::Text:
    case FieldClass::FixedText: {
        if (null) {
            return QStringLiteral("Null");
        }
        QString text = field.asString();
        // Backslashes are escapes in the server's string literals: doubled like quotes,
        // so that no value can end the literal early.
        text.replace(u'\\', QStringLiteral("\\\\"));
        text.replace(u'\'', QStringLiteral("''"));
        return quoted(text);
    }
    case FieldClass::Integer: {
        qint64 n = 0;
        return null || !toInteger(v, n) ? QStringLiteral("0") : QString::number(n);
    }
    case FieldClass::Boolean:
        return !null && v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldClass::Decimal:
        // GetFieldFloat turns a value that is not finite into 0 before it is formatted.
        return null ? QStringLiteral("0.00") : FormatDecimal2(GetFieldFloat(field));
    case FieldClass::Date:
        // A value of another type gives Null, so no other date format gets into the statement.
        return null || v.typeId() != QMetaType::QDate ? QStringLiteral("Null")
                                                      : quoted(v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
    case FieldClass::Time:
        return null || v.typeId() != QMetaType::QTime ? QStringLiteral("Null")
                                                      : quoted(v.toTime().toString(QStringLiteral("hh:mm:ss")));
    case FieldClass::DateTime:
        return null || v.typeId() != QMetaType::QDateTime
                   ? QStringLiteral("Null")
                   : quoted(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    case FieldClass::Other:
        break;
    }
    return QStringLiteral("Null");
}

} // namespace

QString FieldToSqlLiteral(const Field &field)
{
    try {
        return literalOf(field);
    } catch (const Error &) {
        // Any error gives what the column's class gives for NULL.
        switch (field.fieldClass()) {
        case FieldClass::Integer:
            return QStringLiteral("0");
        case FieldClass::Boolean:
            return QStringLiteral("False");
        case FieldClass::Decimal:
            return QStringLiteral("0.00");
        default:
            return QStringLiteral("Null");
        }
    }
}

// Searches from the left, so among duplicate names the lowest position wins.
int FieldIndexOf(const Query &query, const QString &name)
{
    const QString wanted = name.toLower();
    const QVector<Column> &columns = query.columns();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].name.toLower() == wanted) {
            return i;
        }
    }
    return -1;
}

// A column whose value does not convert keeps what it had and is not counted, and the loop goes on
// with the next one. LastHelperError is cleared on entry and holds only the last failure, so read
// it before calling again.
int CopyMatchingFields(Query &source, Query &target)
{
    LastHelperError().clear();
    if (source.isEmpty()) {
        LastHelperError() = QStringLiteral("Tabela origem está vazia.");
        return 0;
    }
    int copied = 0;
    for (int i = 0; i < target.fieldCount(); ++i) {
        const int from = FieldIndexOf(source, target.columns()[i].name);
        if (from < 0) {
            continue;
        }
        try {
            target.field(i).setValue(source.field(from).value());
            ++copied;
        } catch (const Error &e) {
            LastHelperError() = e.message();
        }
    }
    return copied;
}

} // namespace qp::db
