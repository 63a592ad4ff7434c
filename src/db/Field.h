#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace qp::db {

class Query;

// The column classes that the field helpers' rules depend on.
enum class FieldClass {
    Text,      // VARCHAR (variable-length string)
    FixedText, // CHAR, ENUM, SET (fixed-length string)
    Integer,   // TINYINT(n>1), SMALLINT, MEDIUMINT, INT, BIGINT, YEAR
    Boolean,   // TINYINT(1), BIT(1)
    Decimal,   // DECIMAL, FLOAT, DOUBLE
    Date,
    Time,
    DateTime, // DATETIME, TIMESTAMP
    Other,    // TEXT and BLOB columns, binary strings, wider BIT, ...
};

// One column of a query's result, as the server describes it.
struct Column {
    QString name;     // as selected (alias)
    QString orgName;  // the table's own column name
    QString orgTable; // the table's own name, empty for expressions
    QString database;
    FieldClass fieldClass = FieldClass::Other;
    bool binary = false;
    bool autoIncrement = false;
    bool primaryKey = false;
};

// One column of the current row of a query. A light handle: it reads and writes the
// query's current row (or the row being appended or edited).
class Field {
public:
    Field(Query *query, int index) : m_query(query), m_index(index) {}

    const QString &name() const;
    FieldClass fieldClass() const;
    const Column &column() const;
    int index() const { return m_index; }

    bool isNull() const;
    // The value in the class's own type: QString, qlonglong, bool, double, QDate, QTime,
    // QDateTime, QByteArray; an invalid QVariant for NULL.
    QVariant value() const;
    // The value as text: "" for NULL, digits for integers, "1"/"0" for booleans,
    // up to 15 significant digits for decimals, ISO forms for dates and times.
    QString asString() const;

    // Stores a value converted to the column's class; a value that does not convert
    // raises a DbError. An invalid or null QVariant stores NULL.
    void setValue(const QVariant &value);
    void setNull();

private:
    Query *m_query;
    int m_index;
};

// Conversion of a value to a column class; throws DbError when it does not convert.
QVariant ConvertToClass(const QVariant &value, FieldClass cls, const QString &fieldName);

} // namespace qp::db
