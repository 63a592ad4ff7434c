#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

// Point-of-sale rows kept whole outside their table, so that they can be put back exactly
// as they were: a row is its table, its columns by name and each column's value as the
// server gave it. A value is NULL (an invalid QVariant), a whole number (qlonglong), a
// text (QString: texts, and decimals, dates and times in the server's own text form, which
// it reads back exactly) or bytes (QByteArray, from a binary column). Kept as JSON text;
// put back, each value is bound as a parameter of its kind. Pure rules: no database.
namespace qp::import {

struct LinhaGuardada {
    QString tabela;
    QStringList colunas;
    QVariantList valores; // one per column, in the same order
    bool operator==(const LinhaGuardada &) const = default;
};

QByteArray LinhasParaJson(const QList<LinhaGuardada> &linhas);
// Nothing when the text is no list of rows as LinhasParaJson writes them.
std::optional<QList<LinhaGuardada>> LinhasDeJson(const QByteArray &json);

} // namespace qp::import
