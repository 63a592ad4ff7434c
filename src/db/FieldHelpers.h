#pragma once

#include "db/Field.h"

#include <QString>

namespace qp::db {

class Query;

// Readers never raise: NULL or a value that does not convert reads as 0 or false.
qint32 GetFieldInt(const Field &field);
qint64 GetFieldInt64(const Field &field);
double GetFieldFloat(const Field &field);
bool GetFieldBool(const Field &field);

// Column conversion errors of SetFieldInt and SetFieldFloat reach the caller;
// SetFieldBool never raises (a value it cannot store leaves NULL).
void SetFieldInt(Field field, qint32 value);
void SetFieldFloat(Field field, double value);
void SetFieldBool(Field field, bool value);

// The field's value as an SQL literal, by column class.
QString FieldToSqlLiteral(const Field &field);
// Position of the field with that name (case-insensitive), -1 when absent.
int FieldIndexOf(const Query &query, const QString &name);
// Copies same-named fields from the source's current row into the target's current
// row (which must be in insert or edit state); returns how many were copied.
int CopyMatchingFields(Query &source, Query &target);

} // namespace qp::db
