#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Reading of the SQL texts that named queries hold: `:Name` parameters, `&Name` macros,
// several statements separated by ";". Quoted strings, quoted names and comments are
// left alone by all three.
namespace qp::db::sqltext {

// Replaces every `&Name` by the macro's text (empty when the macro has no value).
QString ExpandMacros(const QString &sql, const QHash<QString, QString> &macros);

struct Prepared {
    QString text;           // the statement with every `:Name` turned into "?"
    QStringList paramNames; // in order of appearance, one entry per "?"
};
Prepared ToPositional(const QString &sql);

// The statements of a script, without the separators; blank statements are dropped.
QStringList SplitStatements(const QString &sql);

// Backtick-quoted identifier, inner backticks doubled.
QString QuoteName(const QString &name);

} // namespace qp::db::sqltext
