/*
 * Reads, for a range of days, what the Z-reductions, the import's invoices, the waiting sales and
 * the sales put aside say of each register, and collects it in one map keyed by register and day.
 * Its order matters: the registers come first, since later rows may name theirs by serial number;
 * reductions and invoices then create the days; the last two sources only add to days already
 * there. Concilia turns each collected day into a result, and the list goes out sorted. Both
 * connections are only read, and errors pass to the caller.
 */
#include "import/Conciliacao.h"

#include "db/Connection.h"
#include "db/FieldHelpers.h"
#include "db/Numbers.h"
#include "import/DatasPdv.h"
#include "import/ValoresPdv.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <map>

namespace qp::import {

namespace {

// Amounts are read as the ERP stores them, in four-decimal fixed point, without a double
// on the way.
const char *const kTabelas = R"SQL(Select
   Lower(`Table_Name`)
From
   `information_schema`.`Tables`
Where
   `Table_Schema` = Database()
And
   Lower(`Table_Name`) In ('quorpelmora_importacoes', 'quorpelmora_vendas_de_lado'))SQL";

// Read without a filter even when one register is asked for, because rows of the other sources may
// name their register by serial number alone.
const char *const kCaixas = "Select `Id_Caixa`, `Numero_Serie_Impressora` From `pdv_Caixas`";

// Amounts leave the server as whole ten-thousandths: 1234.56 comes as 12345600. The upper bound is
// exclusive and is the day after the last one, so a reduction written at 23:59:59 still counts.
// The Filtro macro takes the condition on the register, or nothing.
const char *const kReducoes = R"SQL(Select
   `Id_Caixa`,
   `Numero_Serie_Impressora`,
   Date(`Data_Reducao`) As `Dia`,
   Cast(Round(`Totalizador_Venda_Bruta` * 10000) As Signed) As `Bruta`,
   Cast(Round(`Totalizador_Cancelamentos_ICMS` * 10000) As Signed) As `Cancelamentos`,
   Cast(Round(`Totalizador_Descontos_ICMS` * 10000) As Signed) As `Descontos`,
   `Contador_Ordem_Operacao`,
   `Contador_Cupons_Fiscais`
From
   `pdv_ReducoesZ`
Where
   `Data_Reducao` >= :De
And
   `Data_Reducao` < :Depois
&Filtro)SQL";

// By the record's key prefix (kind, register): one register at a time.
const char *const kNotasRegistradas = R"SQL(Select
   i.`Dia`,
   i.`Numero`,
   Cast(Round(nf.`Valor_Nota` * 10000) As Signed) As `Valor`,
   nf.`Situacao`
From
   `QuorPelmora_Importacoes` i
   Join `fis_Notas_Saidas` nf On nf.`Id_Nota` = i.`Id_Nota`
Where
   i.`Tipo` = 'V'
And
   i.`Id_Caixa` = :Id_Caixa
And
   i.`Dia` >= :De
And
   i.`Dia` <= :Ate)SQL";

const char *const kNotasTipo = R"SQL(Select
   Date(nf.`Data_Emissao`) As `Dia`,
   nf.`Numero`,
   Cast(Round(nf.`Valor_Nota` * 10000) As Signed) As `Valor`,
   nf.`Situacao`
From
   `fis_Notas_Saidas` nf
Where
   nf.`Tipo` = -7
And
   nf.`Id_Caixa` = :Id_Caixa
And
   nf.`Data_Emissao` >= :De
And
   nf.`Data_Emissao` < :Depois)SQL";

// There is no condition on the day here: DATAMOVI is turned into a date in the code, and a sale
// outside the range finds no day to be added to.
const char *const kVendasPel = R"SQL(Select
   `ID`, `NUMCUPOM`, `NUMSERIE`, `DATAMOVI`, `CANCELADA`, `TOTVENDA`, `VALACRES`, `VALDESC`
From
   `VENDADTO`
&Filtro)SQL";

// Rows in state 'R' are left out, and so is a row whose state is NULL, since the comparison is
// then not true. Dia holds a plain date, so both bounds are inclusive.
const char *const kDeLado = R"SQL(Select
   `Lote`, `Cupom`, `Caixa`, `Id_Caixa`, `Dia`, Cast(Round(`Total` * 10000) As Signed) As `Total`, `Cancelada`
From
   `QuorPelmora_Vendas_De_Lado`
Where
   `Estado` <> 'R'
And
   `Dia` >= :De
And
   `Dia` <= :Ate)SQL";

// The point of sale names a register by its printer's serial number as the ERP's
// pdv_Caixas has it, compared as its collation does: without regard to case or spaces
// at the end.
QString chaveDaSerie(const QString &serie) { return serie.trimmed().toCaseFolded(); }

// A column that arrives as bytes is decoded as UTF-8 here; values of other types go through
// asString().
QString texto(const db::Field &f)
{
    const QVariant v = f.value();
    return v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : f.asString();
}

// A point-of-sale amount in fixed point; missing or no number reads as 0 (the sale waits
// for that reason, and its report says so).
Valor4 valorPdv(const db::Field &f)
{
    const std::optional<double> v = NumeroPdv(f.value());
    return v ? db::ToFixed4(*v) : 0;
}

} // namespace

// Vendas_Conciliacao_Pel_Query is the one query on the point of sale's connection; the others run
// on the ERP's.
Conciliacao::Conciliacao(db::Connection &erp, db::Connection &pdv)
    : Tabelas_Conciliacao_Query(erp, QStringLiteral("Tabelas_Conciliacao_Query"), QString::fromUtf8(kTabelas)),
      Caixas_Conciliacao_Query(erp, QStringLiteral("Caixas_Conciliacao_Query"), QString::fromUtf8(kCaixas)),
      Reducoes_Conciliacao_Query(erp, QStringLiteral("Reducoes_Conciliacao_Query"), QString::fromUtf8(kReducoes)),
      Notas_Registradas_Query(erp, QStringLiteral("Notas_Registradas_Query"), QString::fromUtf8(kNotasRegistradas)),
      Notas_Tipo_Query(erp, QStringLiteral("Notas_Tipo_Query"), QString::fromUtf8(kNotasTipo)),
      Vendas_Conciliacao_Pel_Query(pdv, QStringLiteral("Vendas_Conciliacao_Pel_Query"), QString::fromUtf8(kVendasPel)),
      De_Lado_Conciliacao_Query(erp, QStringLiteral("De_Lado_Conciliacao_Query"), QString::fromUtf8(kDeLado))
{
}

// Both ends of the range are included. With `de` after `ate` no query finds a row that creates a
// day, and the list is empty.
QList<ConciliacaoDoDia> Conciliacao::confere(const QDate &de, const QDate &ate, std::optional<qint64> idCaixa)
{
    // Asked of the server at each call, so a table made since the last one is used at once. The
    // names are compared in lower case on both sides, as the server may keep them in either form.
    bool comRegistro = false;
    bool comDeLado = false;
    {
        db::Query &q = Tabelas_Conciliacao_Query;
        q.close();
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            const QString t = q.field(0).asString();
            comRegistro = comRegistro || t == QLatin1String("quorpelmora_importacoes");
            comDeLado = comDeLado || t == QLatin1String("quorpelmora_vendas_de_lado");
        }
        q.close();
    }

    // The registers: by key, their serial number; by serial number, their key.
    QHash<qint64, QString> series;
    // Keyed by the folded serial number, so a lookup must pass through chaveDaSerie as well. Where
    // two registers share a serial number, the row read last stands.
    QHash<QString, qint64> caixas;
    {
        db::Query &q = Caixas_Conciliacao_Query;
        q.close();
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            const qint64 id = db::GetFieldInt64(q.field(0));
            const QString serie = q.field(1).asString();
            series.insert(id, serie);
            caixas.insert(chaveDaSerie(serie), id);
        }
        q.close();
    }

    // A std::map keeps its entries in place as others are added, so the references diaDe returns
    // and the pointers fora returns stay good while the map grows.
    std::map<std::pair<qint64, QDate>, DiaDoCaixa> dias;
    // Finds the day or creates it, filling in its identity at first use. A register without a
    // known serial number is named by its key: 7 becomes "#7".
    const auto diaDe = [&](qint64 caixa, const QDate &dia) -> DiaDoCaixa & {
        DiaDoCaixa &d = dias[{caixa, dia}];
        if (d.caixa.isEmpty()) {
            d.idCaixa = caixa;
            d.dia = dia;
            d.caixa = series.value(caixa, QStringLiteral("#%1").arg(caixa));
        }
        return d;
    };
    // For 10 March alone the range runs from 10 March 00:00 up to, but without, 11 March 00:00.
    const QDateTime inicio(de, QTime(0, 0));
    const QDateTime depois(ate.addDays(1), QTime(0, 0));

    {
        db::Query &q = Reducoes_Conciliacao_Query;
        q.close();
        q.setMacro(QStringLiteral("Filtro"), idCaixa ? QStringLiteral("And `Id_Caixa` = :Id_Caixa") : QString());
        q.setParam(QStringLiteral("De"), inicio);
        q.setParam(QStringLiteral("Depois"), depois);
        if (idCaixa) {
            q.setParam(QStringLiteral("Id_Caixa"), static_cast<qint32>(*idCaixa));
        }
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            const QString serie = q.field(QStringLiteral("Numero_Serie_Impressora")).asString();
            // A reduction without a register key gets it from its serial number, or 0 when
            // pdv_Caixas does not have that number.
            const qint64 caixa = q.field(QStringLiteral("Id_Caixa")).isNull()
                                     ? caixas.value(chaveDaSerie(serie), 0)
                                     : db::GetFieldInt64(q.field(QStringLiteral("Id_Caixa")));
            if (!series.contains(caixa)) {
                series.insert(caixa, serie); // a register no longer in pdv_Caixas
            }
            // This comes after the insertion into `series`, because diaDe takes the register's
            // name from there when it creates the day.
            DiaDoCaixa &d = diaDe(caixa, q.field(QStringLiteral("Dia")).value().toDate());
            d.reducao = ReducaoDoDia{db::GetFieldInt64(q.field(QStringLiteral("Bruta"))),
                                     db::GetFieldInt64(q.field(QStringLiteral("Cancelamentos"))),
                                     db::GetFieldInt64(q.field(QStringLiteral("Descontos"))),
                                     db::GetFieldInt64(q.field(QStringLiteral("Contador_Ordem_Operacao"))),
                                     db::GetFieldInt64(q.field(QStringLiteral("Contador_Cupons_Fiscais")))};
        }
        q.close();
    }

    // Without a chosen register the keys include those just added from the reductions, so the
    // invoices of a register gone from pdv_Caixas are read too.
    QList<qint64> registradores = idCaixa ? QList<qint64>{*idCaixa} : series.keys();
    std::sort(registradores.begin(), registradores.end());
    for (const qint64 caixa : registradores) {
        db::Query &q = comRegistro ? Notas_Registradas_Query : Notas_Tipo_Query;
        q.close();
        q.setParam(QStringLiteral("Id_Caixa"), static_cast<qint32>(caixa));
        // The record's Dia is compared as a date, the fallback's Data_Emissao as a moment. Ate is
        // the upper bound of the first text, Depois that of the second.
        q.setParam(QStringLiteral("De"), comRegistro ? QVariant(de) : QVariant(inicio));
        q.setParam(QStringLiteral("Ate"), ate);
        q.setParam(QStringLiteral("Depois"), depois);
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            // An invoice creates its day where no reduction did, so a day with sales and no
            // Z-reduction is checked as well.
            diaDe(caixa, q.field(QStringLiteral("Dia")).value().toDate())
                .notas.push_back({db::GetFieldInt64(q.field(QStringLiteral("Numero"))),
                                  db::GetFieldInt64(q.field(QStringLiteral("Valor"))),
                                  db::GetFieldInt(q.field(QStringLiteral("Situacao"))) == 1});
        }
        q.close();
    }

    // What is outside the ERP counts for a day only where the day has something to check.
    const auto fora = [&](qint64 caixa, const std::optional<QDate> &dia) -> DiaDoCaixa * {
        if (!dia) {
            return nullptr;
        }
        // Looked up with find, as operator[] would add the missing day to the result.
        const auto it = dias.find({caixa, *dia});
        return it == dias.end() ? nullptr : &it->second;
    };
    {
        db::Query &q = Vendas_Conciliacao_Pel_Query;
        q.close();
        QString filtro;
        if (idCaixa) {
            filtro = QStringLiteral("Where `NUMSERIE` = :Serie");
            q.setParam(QStringLiteral("Serie"), series.value(*idCaixa));
        }
        q.setMacro(QStringLiteral("Filtro"), filtro);
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            // A sale whose register is unknown, or whose coupon number or date cannot be read,
            // belongs to no day and is passed over.
            const auto caixa = caixas.constFind(chaveDaSerie(q.field(QStringLiteral("NUMSERIE")).asString()));
            const std::optional<qint64> numero = InteiroPdv(q.field(QStringLiteral("NUMCUPOM")).value());
            DiaDoCaixa *d = caixa == caixas.cend() || !numero
                                ? nullptr
                                : fora(*caixa, DataPdv(q.field(QStringLiteral("DATAMOVI")).asString()));
            if (!d) {
                continue;
            }
            // The sale's value is TOTVENDA plus VALACRES less VALDESC: 100.00, 5.00 and 2.50 give
            // 1000000 + 50000 - 25000 = 1025000, that is 102.50.
            d->aguardando.push_back({texto(q.field(QStringLiteral("ID"))), *numero,
                                     valorPdv(q.field(QStringLiteral("TOTVENDA"))) +
                                         valorPdv(q.field(QStringLiteral("VALACRES"))) -
                                         valorPdv(q.field(QStringLiteral("VALDESC"))),
                                     q.field(QStringLiteral("CANCELADA")).asString() == QLatin1String("S")});
        }
        q.close();
    }

    // Skipped where the ERP does not have the table, since the query would fail there and take the
    // whole check with it.
    if (comDeLado) {
        db::Query &q = De_Lado_Conciliacao_Query;
        q.close();
        q.setParam(QStringLiteral("De"), de);
        q.setParam(QStringLiteral("Ate"), ate);
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            // An unknown serial number gives -1 here, not the 0 used for the reductions, so that
            // such a sale is not added to a day kept under key 0.
            const qint64 caixa = q.field(QStringLiteral("Id_Caixa")).isNull()
                                     ? caixas.value(chaveDaSerie(texto(q.field(QStringLiteral("Caixa")))), -1)
                                     : db::GetFieldInt64(q.field(QStringLiteral("Id_Caixa")));
            const std::optional<qint64> numero = InteiroPdv(texto(q.field(QStringLiteral("Cupom"))));
            // The chosen register is applied here and not in the query, because a row may have no
            // Id_Caixa and be known by its serial number alone.
            DiaDoCaixa *d = !numero || (idCaixa && caixa != *idCaixa)
                                ? nullptr
                                : fora(caixa, q.field(QStringLiteral("Dia")).value().toDate());
            if (!d) {
                continue;
            }
            d->deLado.push_back({texto(q.field(QStringLiteral("Lote"))), *numero,
                                 db::GetFieldInt64(q.field(QStringLiteral("Total"))),
                                 texto(q.field(QStringLiteral("Cancelada"))) == QLatin1String("S")});
        }
        q.close();
    }

    QList<ConciliacaoDoDia> out;
    for (const auto &[chave, d] : dias) {
        out << Concilia(d);
    }
    // The map runs by register key and then by day; the result is wanted by day first, then by the
    // register's name.
    std::sort(out.begin(), out.end(), [](const ConciliacaoDoDia &a, const ConciliacaoDoDia &b) {
        return a.dia != b.dia ? a.dia < b.dia : a.caixa < b.caixa;
    });
    return out;
}

} // namespace qp::import
