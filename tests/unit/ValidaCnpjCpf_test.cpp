#include "export/ExportacaoPelmora.h"
#include "export/ValidaCnpjCpf.h"

#include <gtest/gtest.h>

using namespace qp::exp;

TEST(ValidaCnpjCpf, CheckDigitsOfCpfAndCnpj)
{
    const struct {
        const char *numero;
        bool valido;
    } cases[] = {
        {"", true},             // no number is no wrong number
        {"12345678909", true},  // CPF
        {"12345678908", false}, // its last check digit wrong
        {"12345678919", false}, // its first check digit wrong
        {"1234567890", true},   // CPF 01234567890 stored as a number: padded for the check
        {"1234567891", false},
        {"123.456.789-09", true}, // punctuation the validator ignores
        {"1234567890A", false},   // a CPF has digits only
        {"11222333000181", true}, // CNPJ
        {"11222333000182", false},
        {"123456000149", true}, // 12 characters: a CNPJ (00123456000149), not a CPF
        {"123456000148", false},
        {"1234567890123", false},   // 13: a CNPJ padded to 14, wrong digits
        {"112223330001810", false}, // longer than a CNPJ
        {"12ABC34501DE35", true},   // alphanumeric CNPJ
        {"12ABC34501DE36", false},
        {"0A1B2C3D4E5F23", true},
        {"12abc34501de35", false},  // letters are upper case only
        {"12ABC34501DEA5", false},  // the check digits are digits
        {"11 222333000181", false}, // a blank is no digit
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Valida_CNPJ_CPF(QString::fromLatin1(c.numero)), c.valido) << c.numero;
    }
}

TEST(ExportRun, IdentifierIsTheLocalDateAndTimeAsDigits)
{
    EXPECT_EQ(Digitos_Data_Hora(QDateTime(QDate(2026, 12, 14), QTime(13, 5, 9))), "14122026130509");
    EXPECT_EQ(Digitos_Data_Hora(QDateTime(QDate(2027, 2, 1), QTime(9, 7, 3))), "01022027090703");
}

TEST(ExportRun, StepsFromTheCommandLineNames)
{
    const ExportSelection some = ExportSelection::FromNames({"products", "customers"});
    EXPECT_TRUE(some.produtos && some.clientes);
    EXPECT_FALSE(some.grupos || some.codigosBarras || some.vendedores);
    const ExportSelection all = ExportSelection::FromNames({"all"});
    EXPECT_TRUE(all.grupos && all.produtos && all.codigosBarras && all.clientes && all.vendedores);
}
