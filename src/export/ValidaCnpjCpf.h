#pragma once

#include <QString>

namespace qp::exp {

// Whether the tax number (punctuation already removed) may go to the point of sale: the
// empty text, a CPF or a CNPJ whose check digits are right. Longer than 11 characters it
// is a CNPJ, otherwise a CPF; a shorter number is taken with leading zeros (a CPF or CNPJ
// stored as a number loses them). ".", "/" and "-" are ignored.
//
// A CNPJ may be alphanumeric: its first twelve characters 0-9 or A-Z (upper case), each
// worth its character code minus 48, its two check digits numeric, the weights the same.
bool Valida_CNPJ_CPF(const QString &numero);

} // namespace qp::exp
