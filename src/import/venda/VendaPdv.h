#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// A sale as the point of sale writes it, read into values: the reader fills them from the
// rows the way the import reads each column (a NULL or unconvertible number reads as 0, a
// NULL text as empty), and the rules read nothing else.
namespace qp::import::venda {

// A column read both as a number and as the text the import shows of it.
struct NumeroPdv {
    qint64 valor = 0;
    QString texto;
};

// VENDADTO: one fiscal coupon.
struct VendaPdv {
    QString ID; // the batch
    NumeroPdv NUMCUPOM;
    QString CANCELADA;
    NumeroPdv CLIENTE;
    QString NUMSERIE;
    NumeroPdv NUMPRE; // the pre-sale order; 0 or less: none
    QString DATAMOVI; // ddmmyyyy
    QString VENDEDOR;
    QString OPERADOR;
    double TOTVENDA = 0;
    double VALACRES = 0;
    double VALDESC = 0;
};

// ITEMVENDADTO: a line of the coupon, in the order the point of sale returns them.
struct ItemVendaPdv {
    NumeroPdv PRODUTO;
    QString UNIDMEDI;
    double ALIQUOTA = 0;
    QString TIPOALIQ; // "T" taxed, "I" exempt, "N" not taxed, "F" tax substitution
    double QTDVENDA = 0;
    double QTDEMBAL = 0;
    double PCOVENDA = 0;
    double DESCITEM = 0;
    double ACREITEM = 0;
};

// PAGAMENTODTO: one payment of the coupon. A payment without a GUID (NULL) links to no card
// or cheque.
struct PagamentoPdv {
    QString CODESPEC;
    double VALRECEB = 0;
    double VALTROCO = 0;
    std::optional<QString> GUID;
};

// CARTAODTO and CHEQUEDTO: the batch's cards and cheques, ordered by GUID; a payment finds
// its own by GUID, byte for byte, among all of its batch's.
struct CartaoPdv {
    std::optional<QString> GUID;
    qint32 QTD_PARC = 0;
};

struct ChequePdv {
    std::optional<QString> GUID;
    QString NUMERO;
    QString COMPENSA;
    QString BANCO;
    QString AGENCIA;
    QString CONTA;
    QString DATA_VENC; // ddmmyyyy
};

} // namespace qp::import::venda
