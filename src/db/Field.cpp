/*
 * Converts values to the type a column's class calls for and gives access to one column of a
 * query's current row. A Field keeps only the query pointer and a column index, so each read or
 * write goes back to the query and sees the row that is current then. Writes pass through
 * ConvertToClass before they reach the query, while reads hand out the stored value or format it
 * as text. The query must outlive the handle.
 */
#include "db/Field.h"

#include "db/DbError.h"
#include "db/Query.h"

#include <cmath>

namespace qp::db {
namespace {

// Marked noreturn because the date and time cases of ConvertToClass end with this call and have no
// break: without the throw, control would run on into the next case.
[[noreturn]] void notConvertible(const QVariant &value, const QString &fieldName, const char *kind)
{
    throw DbError(
        QStringLiteral("'%1' is not a valid %2 value for field '%3'").arg(value.toString(), QLatin1String(kind), fieldName));
}

bool isTextual(const QVariant &v) { return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray; }

} // namespace

// NULL is settled before the class is looked at, so it is accepted for every class and comes out
// as an invalid QVariant.
QVariant ConvertToClass(const QVariant &value, FieldClass cls, const QString &fieldName)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    bool ok = true;
    switch (cls) {
    case FieldClass::Integer: {
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            const double d = value.toDouble();
            // The first test catches NaN, the only value unequal to itself. The bounds lie just
            // inside the 64-bit range (about 9.22e18), since casting a double outside it is
            // undefined.
            if (d != d || d > 9.2e18 || d < -9.2e18) {
                notConvertible(value, fieldName, "integer");
            }
            // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5
            // gives 4.
            return QVariant(static_cast<qlonglong>(std::rint(d)));
        }
        // Text has to be a whole number once trimmed: " 42 " gives 42, but "2.5" raises the error
        // although the double 2.5 is rounded above.
        const qlonglong n = isTextual(value) ? value.toString().trimmed().toLongLong(&ok) : value.toLongLong(&ok);
        if (!ok) {
            notConvertible(value, fieldName, "integer");
        }
        return QVariant(n);
    }
    case FieldClass::Boolean:
        if (isTextual(value)) {
            const QString s = value.toString().trimmed();
            if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                return QVariant(true);
            }
            if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                return QVariant(false);
            }
            // Besides the two words, text counts as a whole number and any nonzero one is true:
            // "2" gives true, "0" false, and "yes" raises the error.
            const qlonglong n = s.toLongLong(&ok);
            if (!ok) {
                notConvertible(value, fieldName, "boolean");
            }
            return QVariant(n != 0);
        }
        return QVariant(value.toBool());
    case FieldClass::Decimal: {
        const double d = isTextual(value) ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
        if (!ok) {
            notConvertible(value, fieldName, "floating point");
        }
        return QVariant(d);
    }
    case FieldClass::Date:
        if (value.typeId() == QMetaType::QDate) {
            return value;
        }
        if (value.typeId() == QMetaType::QDateTime) {
            return QVariant(value.toDateTime().date());
        }
        if (isTextual(value)) {
            // Only the first ten characters are read, so a text with a time after the date still
            // converts: "2024-03-05 10:20:30" gives 5 March 2024.
            const QDate d = QDate::fromString(value.toString().trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
            if (d.isValid()) {
                return QVariant(d);
            }
        }
        notConvertible(value, fieldName, "date");
    case FieldClass::Time:
        if (value.typeId() == QMetaType::QTime) {
            return value;
        }
        if (value.typeId() == QMetaType::QDateTime) {
            return QVariant(value.toDateTime().time());
        }
        if (isTextual(value)) {
            const QTime t = QTime::fromString(value.toString().trimmed(), QStringLiteral("hh:mm:ss"));
            if (t.isValid()) {
                return QVariant(t);
            }
        }
        notConvertible(value, fieldName, "time");
    case FieldClass::DateTime:
        if (value.typeId() == QMetaType::QDateTime) {
            return value;
        }
        if (value.typeId() == QMetaType::QDate) {
            return QVariant(QDateTime(value.toDate(), QTime(0, 0)));
        }
        if (isTextual(value)) {
            // The whole text must match, so a date without a time is refused here, whereas a QDate
            // is taken as midnight of that day.
            const QDateTime dt = QDateTime::fromString(value.toString().trimmed(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            if (dt.isValid()) {
                return QVariant(dt);
            }
        }
        notConvertible(value, fieldName, "date and time");
    case FieldClass::Text:
    case FieldClass::FixedText:
    case FieldClass::Other:
        break;
    }
    // Bytes stay bytes for the text and other classes: decoding them to a string could alter
    // binary content.
    if (value.typeId() == QMetaType::QByteArray) {
        return value;
    }
    if (value.typeId() == QMetaType::Bool) {
        return QVariant(value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
    }
    if (value.typeId() == QMetaType::Double) {
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 becomes "0.3" and not
        // "0.30000000000000004".
        return QVariant(QString::number(value.toDouble(), 'g', 15));
    }
    return QVariant(value.toString());
}

const Column &Field::column() const { return m_query->columns()[m_index]; }
const QString &Field::name() const { return column().name; }
FieldClass Field::fieldClass() const { return column().fieldClass; }

bool Field::isNull() const
{
    const QVariant &v = m_query->valueAt(m_index);
    return !v.isValid() || v.isNull();
}

QVariant Field::value() const { return m_query->valueAt(m_index); }

// Formats booleans and doubles as ConvertToClass does for text columns, so a value copied through
// its text keeps the same form. Bytes are decoded as UTF-8.
QString Field::asString() const
{
    const QVariant &v = m_query->valueAt(m_index);
    if (!v.isValid() || v.isNull()) {
        return {};
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

// The conversion runs first, so a value that does not convert throws before the query's row is
// touched.
void Field::setValue(const QVariant &value) { m_query->setValueAt(m_index, ConvertToClass(value, fieldClass(), name())); }

void Field::setNull() { m_query->setValueAt(m_index, QVariant()); }

} // namespace qp::db
