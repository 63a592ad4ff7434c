/*
 * Turns rows taken out of a table into compact JSON text and back, so that reading the text gives
 * the kind of each value as well as its content. Writing cannot fail; reading checks the shape at
 * each level and gives up on the whole list at the first thing out of place. The two value helpers
 * mirror each other: a new kind written by one needs its branch in the other.
 */
#include "import/LinhasGuardadas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qp::import {

namespace {

// A whole number travels as its digits: JSON numbers are doubles, which hold 53 bits.
QJsonValue valorJson(const QVariant &v)
{
    // Tested before the type, because a typed null keeps its type and would go out as 0 or as an
    // empty text.
    if (!v.isValid() || v.isNull()) {
        return QJsonValue::Null;
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QJsonObject{{QStringLiteral("i"), v.toString()}};
    case QMetaType::QByteArray:
        // Base64 because JSON text cannot carry arbitrary bytes: the bytes 00 FF travel as AP8=.
        return QJsonObject{{QStringLiteral("b"), QString::fromLatin1(v.toByteArray().toBase64())}};
    default:
        return v.toString();
    }
}

// Two kinds of nothing: an empty optional is a malformed value, an optional holding an invalid
// QVariant is a NULL.
std::optional<QVariant> valorDeJson(const QJsonValue &j)
{
    if (j.isNull()) {
        return QVariant();
    }
    if (j.isString()) {
        return QVariant(j.toString());
    }
    if (!j.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = j.toObject();
    if (o.size() != 1) {
        return std::nullopt;
    }
    if (o.contains(QStringLiteral("i"))) {
        bool ok = false;
        // Digits out of qlonglong's range, or a bare JSON number instead of a string, fail here.
        const qlonglong n = o.value(QStringLiteral("i")).toString().toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(n)) : std::nullopt;
    }
    if (o.contains(QStringLiteral("b")) && o.value(QStringLiteral("b")).isString()) {
        const auto decoded = QByteArray::fromBase64Encoding(o.value(QStringLiteral("b")).toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? std::optional<QVariant>(QVariant(*decoded)) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

QByteArray LinhasParaJson(const QList<LinhaGuardada> &linhas)
{
    QJsonArray lista;
    for (const LinhaGuardada &l : linhas) {
        QJsonArray valores;
        for (const QVariant &v : l.valores) {
            valores.append(valorJson(v));
        }
        lista.append(QJsonObject{{QStringLiteral("tabela"), l.tabela},
                                 {QStringLiteral("colunas"), QJsonArray::fromStringList(l.colunas)},
                                 {QStringLiteral("valores"), valores}});
    }
    return QJsonDocument(lista).toJson(QJsonDocument::Compact);
}

std::optional<QList<LinhaGuardada>> LinhasDeJson(const QByteArray &json)
{
    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isArray()) {
        return std::nullopt;
    }
    QList<LinhaGuardada> linhas;
    for (const QJsonValue &item : doc.array()) {
        const QJsonObject o = item.toObject();
        const QJsonValue tabela = o.value(QStringLiteral("tabela"));
        const QJsonArray colunas = o.value(QStringLiteral("colunas")).toArray();
        const QJsonArray valores = o.value(QStringLiteral("valores")).toArray();
        // An item that is no object arrives here empty and is refused too; equal sizes keep
        // valores[i] below within bounds.
        if (!tabela.isString() || colunas.size() != valores.size() || colunas.isEmpty()) {
            return std::nullopt;
        }
        LinhaGuardada l;
        l.tabela = tabela.toString();
        for (qsizetype i = 0; i < colunas.size(); ++i) {
            const std::optional<QVariant> v = valorDeJson(valores[i]);
            if (!colunas[i].isString() || !v) {
                return std::nullopt;
            }
            l.colunas << colunas[i].toString();
            l.valores << *v;
        }
        linhas << l;
    }
    return linhas;
}

} // namespace qp::import
