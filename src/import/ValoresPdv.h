#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

// The values of a point-of-sale row checked against what the ERP can store of them, before
// anything of the row is written. The point of sale's schema is its own: a column may be
// wider than the ERP's (BIGINT where the ERP has INT), hold text where numbers are expected
// ('1,50', 'abc', 'NaN') or bytes that are no text. A value that does not fit is never cut,
// wrapped or read as 0: its sale (or Z-reduction) waits, with the column and the value in
// the report. Pure rules: no database, no log.
namespace qp::import {

// A card's instalments at most. Beyond it a card is no card a register issues, and the
// import would otherwise make as many rows as the point of sale says.
constexpr qint64 kParcelasMax = 99;

// What a column must hold.
enum class Regra {
    Inteiro32, // a whole number that fits 32 bits (identifiers, counters, coupon numbers)
    Valor,     // an amount, quantity or rate that DECIMAL(15,4) holds
    Parcelas,  // a card's instalments: a whole number up to kParcelasMax
    Texto,     // a text (a byte string from a binary column must be UTF-8)
};

// Whether a missing value (NULL, an empty or blank text) is refused. An optional one reads
// as 0 (or empty), as the rules of the import have it.
enum class Exige { Opcional, Obrigatorio };

struct RegraColuna {
    const char *coluna;
    Regra regra;
    Exige exige = Exige::Opcional;
};

// The columns the import reads of each point-of-sale table, with their rules.
const std::vector<RegraColuna> &RegrasVenda();     // VENDADTO
const std::vector<RegraColuna> &RegrasItem();      // ITEMVENDADTO
const std::vector<RegraColuna> &RegrasPagamento(); // PAGAMENTODTO
const std::vector<RegraColuna> &RegrasCartao();    // CARTAODTO
const std::vector<RegraColuna> &RegrasCheque();    // CHEQUEDTO
const std::vector<RegraColuna> &RegrasReducao();   // REDUCAOZDTO

// A column's value breaking its rule: the column, and what is wrong in the report's words
// ("PCOVENDA ausente", "NUMCUPOM fora do intervalo aceito: 4294967297").
struct ValorRecusado {
    QString coluna;
    QString texto;
};

// The value checked against one rule; nothing when it passes.
std::optional<ValorRecusado> ConfereValor(const RegraColuna &regra, const QVariant &valor);

// The first column of a row that breaks its rule, reading the row's values through
// `valor` (an invalid QVariant for a column the row does not have).
std::optional<ValorRecusado> ConfereLinha(const std::vector<RegraColuna> &regras,
                                          const std::function<QVariant(const char *coluna)> &valor);

// A checked whole number or amount as the import uses it; nothing when it is missing or
// would have been refused.
std::optional<qint64> InteiroPdv(const QVariant &valor);
std::optional<double> NumeroPdv(const QVariant &valor);

} // namespace qp::import
