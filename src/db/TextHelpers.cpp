#include "db/TextHelpers.h"

namespace qp::db {

namespace {

QString without(const QString &text, QStringView characters)
{
    QString result;
    result.reserve(text.size());
    for (const QChar ch : text) {
        if (!characters.contains(ch))
            result.append(ch);
    }
    return result;
}

} // namespace

QString PadLeft(const QString &text, int width, QChar ch)
{
    if (width <= 0)
        return {};
    // With width 3 and '0', "7" becomes "007" and "12345" becomes "123".
    if (text.size() < width)
        return QString(width - text.size(), ch) + text;
    return text.left(width);
}

QString StripDocPunctuation(const QString &text) { return without(text, u".;-/,"); }

QString StripNumberPunctuation(const QString &text) { return without(text, u".;/,"); }

qint32 DigitsToInt(const QString &text)
{
    bool ok = false;
    // The minus sign survives the stripping, so "-1.234" gives -1234, while "12-3" fails and gives
    // 0.
    const int value = StripNumberPunctuation(text).toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace qp::db
