/*
 * Rewrites SQL text in one pass from left to right. The scanner copies quoted strings, quoted
 * names and comments to the output by itself and hands the index of any other character to a
 * callback, which returns the index to go on from. Macro expansion and parameter conversion build
 * their output this way, while splitting uses only the indexes and cuts its pieces from the source
 * text.
 */
#include "db/SqlText.h"

namespace qp::db::sqltext {
namespace {

bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Walks the text and reports, for every character outside quotes and comments, whether
// it may start a token; inside quotes and comments the text is copied unchanged.
template <typename OnCode>
void scan(const QString &sql, QString &out, OnCode onCode)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"' || c == u'`') {
            qsizetype j = i + 1;
            while (j < n) {
                // A backslash escapes the next character in a string, so 'it\'s' is one literal;
                // between backticks it is an ordinary character.
                if (sql[j] == u'\\' && c != u'`' && j + 1 < n) {
                    j += 2;
                    continue;
                }
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) { // doubled quote inside the literal
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // A quote that is never closed runs to the end of the text.
            const qsizetype end = j < n ? j + 1 : n;
            out += sql.mid(i, end - i);
            i = end;
        } else if (c == u'#' || (c == u'-' && i + 1 < n && sql[i + 1] == u'-' && (i + 2 >= n || sql[i + 2].isSpace()))) {
            // Two dashes count as a comment only before white space or the end of the text, so
            // 5--3 stays code.
            qsizetype j = sql.indexOf(u'\n', i);
            if (j < 0) {
                j = n;
            }
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += sql.mid(i, j - i);
            i = j;
        } else {
            // The callback must return an index beyond i, or the loop would not end.
            i = onCode(i);
        }
    }
}

} // namespace

QString ExpandMacros(const QString &sql, const QHash<QString, QString> &macros)
{
    QString out;
    out.reserve(sql.size());
    scan(sql, out, [&](qsizetype i) {
        const QChar c = sql[i];
        // Neither character of the operator && starts a macro, even in a&&b: the first is not
        // followed by a name, the second follows another &.
        if (c == u'&' && i + 1 < sql.size() && isNameStart(sql[i + 1]) && (i == 0 || sql[i - 1] != u'&')) {
            qsizetype j = i + 1;
            while (j < sql.size() && isNameChar(sql[j])) {
                ++j;
            }
            const QString name = sql.mid(i + 1, j - i - 1);
            // Macro names are matched without regard to case, as parameter names are.
            for (auto it = macros.cbegin(); it != macros.cend(); ++it) {
                if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
                    // The inserted text is not scanned again for macros. Parameters in it, such as
                    // those BindList writes, are seen only if ToPositional runs after the
                    // expansion.
                    out += it.value();
                    return j;
                }
            }
            return j; // a macro without a value stands for nothing
        }
        out += c;
        return i + 1;
    });
    return out;
}

Prepared ToPositional(const QString &sql)
{
    Prepared p;
    p.text.reserve(sql.size());
    scan(sql, p.text, [&](qsizetype i) {
        const QChar c = sql[i];
        // Needs a name right after the colon, so := and 10:30 are copied as they are.
        if (c == u':' && i + 1 < sql.size() && isNameStart(sql[i + 1]) && (i == 0 || sql[i - 1] != u':')) {
            qsizetype j = i + 1;
            while (j < sql.size() && isNameChar(sql[j])) {
                ++j;
            }
            // A name used twice is listed twice, so its value is bound once per placeholder.
            p.paramNames << sql.mid(i + 1, j - i - 1);
            p.text += u'?';
            return j;
        }
        p.text += c;
        return i + 1;
    });
    return p;
}

QStringList SplitStatements(const QString &sql)
{
    // Only a ";" outside quotes and comments ends a statement.
    QStringList parts;
    qsizetype last = 0;
    QString scratch;
    scan(sql, scratch, [&](qsizetype i) {
        if (sql[i] == u';') {
            parts << sql.mid(last, i - last);
            last = i + 1;
        }
        return i + 1;
    });
    // The last statement needs no separator after it.
    parts << sql.mid(last);
    QStringList out;
    for (const QString &p : parts) {
        if (!p.trimmed().isEmpty()) {
            out << p.trimmed();
        }
    }
    return out;
}

QString QuoteName(const QString &name)
{
    QString q = name;
    q.replace(u'`', QStringLiteral("``"));
    return u'`' + q + u'`';
}

} // namespace qp::db::sqltext
