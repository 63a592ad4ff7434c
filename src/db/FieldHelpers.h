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

} // namespace qp::db
