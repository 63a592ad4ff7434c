#pragma once

#include <QString>

namespace qp::db {

// Text of exactly `width` characters: padded on the left with `ch`, or cut at its right end.
QString PadLeft(const QString &text, int width, QChar ch);
// Removes ".", ";", "-", "/" and "," (tax numbers, postal codes, telephones).
QString StripDocPunctuation(const QString &text);
// Removes ".", ";", "/" and "," but keeps "-".
QString StripNumberPunctuation(const QString &text);
// StripNumberPunctuation, then a 32-bit decimal integer; 0 on any failure.
qint32 DigitsToInt(const QString &text);

} // namespace qp::db
