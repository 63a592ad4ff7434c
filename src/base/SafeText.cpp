#include "base/SafeText.h"

namespace qp {

namespace {

bool isControl(char16_t c) { return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029; }

} // namespace

bool HasControls(QStringView text)
{
    for (const QChar ch : text) {
        if (isControl(ch.unicode())) {
            return true;
        }
    }
    return false;
}

QString EscapeControls(QStringView text)
{
    if (!HasControls(text)) {
        return text.toString();
    }
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!isControl(c)) {
            out += ch;
            continue;
        }
        switch (c) {
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c < 0x100 ? QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'))
                             : QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
            break;
        }
    }
    return out;
}

} // namespace qp
