/*
 * Decides whether a CPF or CNPJ has the right form and check digits. Valida_CNPJ_CPF strips the
 * punctuation, picks the kind by length and pads with zeros; confere then tests the characters and
 * compares both check digits with those from digitoVerificador. confere indexes the full 11 or 14
 * positions, so it must be given a text already padded.
 */
#include "export/ValidaCnpjCpf.h"

namespace qp::exp {
namespace {

constexpr qsizetype kCpf = 11;
constexpr qsizetype kCnpj = 14;

bool digito(QChar c) { return c >= u'0' && c <= u'9'; }

// Modulo 11 over the characters before `pos`, weights from `peso` down to 2 (and, for the
// CNPJ, again from 9): remainder 0 or 1 gives 0, otherwise 11 minus the remainder.
int digitoVerificador(const QString &n, qsizetype pos, bool cnpj)
{
    int soma = 0;
    // The first weight is 10 and then 11 for a CPF (pos 9 and 10), 5 and then 6 for a CNPJ (pos 12
    // and 13), whose weights run 5, 4, 3, 2, 9, 8 down to 2.
    int peso = cnpj ? static_cast<int>(pos) - 7 : static_cast<int>(pos) + 1;
    for (qsizetype i = 0; i < pos; ++i) {
        soma += (n[i].unicode() - u'0') * peso;
        peso = peso == 2 && cnpj ? 9 : peso - 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

bool confere(const QString &n, bool cnpj)
{
    const qsizetype tamanho = cnpj ? kCnpj : kCpf;
    for (qsizetype i = 0; i < tamanho; ++i) {
        const QChar c = n[i];
        const bool base = i < tamanho - 2;
        if (!(digito(c) || (cnpj && base && c >= u'A' && c <= u'Z'))) {
            return false;
        }
    }
    return digitoVerificador(n, tamanho - 2, cnpj) == n[tamanho - 2].unicode() - u'0' &&
           digitoVerificador(n, tamanho - 1, cnpj) == n[tamanho - 1].unicode() - u'0';
}

} // namespace

bool Valida_CNPJ_CPF(const QString &numero)
{
    QString n;
    n.reserve(numero.size());
    for (const QChar c : numero) {
        if (c != u'.' && c != u'/' && c != u'-') {
            n.append(c);
        }
    }
    if (n.isEmpty()) {
        return true;
    }
    const bool cnpj = n.size() > kCpf;
    const qsizetype tamanho = cnpj ? kCnpj : kCpf;
    if (n.size() > tamanho) {
        return false;
    }
    return confere(QString(tamanho - n.size(), u'0') + n, cnpj);
}

} // namespace qp::exp
