// Generated bad input: a backlog of batches of 1 to 40 sales (and some Z-reductions) in
// which a seeded share carries values drawn from a table of bad kinds, over the columns of
// the seven point-of-sale tables, and the ambiguous row shapes a point of sale can write
// (one coupon number on two registers, a payment GUID shared by two sales, a card on a
// cheque payment, NULL, blank, look-alike and over-long batch IDs, orphan rows, a card of
// 2^31-1 instalments). The point of sale's columns are made wide enough to hold them: as
// BIGINT and DECIMAL, or as text, and some texts as bytes.
//
// After every run (a new importer draining the queue, as a restart would) each coupon is
// wholly in the ERP once with the values the point of sale wrote (the documented fallbacks
// of optional values applied), or wholly in the point of sale with its rows and its batch's
// queue row; every point-of-sale row went into one invoice at most; each Z-reduction is in
// the ERP with its values or still in the point of sale; every line of the daily file
// begins with its time; and nothing kept is reported twice.
#include "QtTestApplication.h"
#include "SalesImportFixture.h"
#include "import/ImportacaoDeVendas.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

using qp::test::RawSql;
using qp::test::ScratchDatabases;
using namespace qp;

QP_TEST_WITH_QT_CORE_APPLICATION();

namespace {

// What a column holds, for the kinds of bad value it can be given.
enum class Classe { Inteiro, Decimal, Texto, Data };

// The kinds of bad value.
enum class Ruim {
    Nulo,
    Vazio,
    Brancos,
    Longo,
    Enorme,
    Minusculo,
    Negativo,
    Acima32,   // 2^31 and above
    Estouro32, // 2^32 + the good value: cut to 32 bits it would be the good value
    Max64,     // 2^63-1 and just below
    AcimaDe64, // 2^64-1 and just below
    NaoNumero,
    Virgula,
    NaN,
    Fracao,
    DataNove,
    DataCurta,
    DataImpossivel,
    Controle, // a line break, a forged line, ESC and BEL
    ForaDe1252,
    Utf8Invalido,
};

struct Coluna {
    const char *tabela;
    const char *nome;
    Classe classe;
};

// The columns the import reads of the point of sale's tables (VALIDACAODTO's ID comes by
// the row shapes).
const Coluna kColunas[] = {
    {"VENDADTO", "NUMCUPOM", Classe::Inteiro},     {"VENDADTO", "CLIENTE", Classe::Inteiro},
    {"VENDADTO", "NUMSERIE", Classe::Texto},       {"VENDADTO", "NUMPRE", Classe::Inteiro},
    {"VENDADTO", "DATAMOVI", Classe::Data},        {"VENDADTO", "VENDEDOR", Classe::Texto},
    {"VENDADTO", "OPERADOR", Classe::Texto},       {"VENDADTO", "TOTVENDA", Classe::Decimal},
    {"VENDADTO", "VALACRES", Classe::Decimal},     {"VENDADTO", "VALDESC", Classe::Decimal},
    {"VENDADTO", "CANCELADA", Classe::Texto},      {"ITEMVENDADTO", "NUMCUPOM", Classe::Inteiro},
    {"ITEMVENDADTO", "PRODUTO", Classe::Inteiro},  {"ITEMVENDADTO", "UNIDMEDI", Classe::Texto},
    {"ITEMVENDADTO", "ALIQUOTA", Classe::Decimal}, {"ITEMVENDADTO", "TIPOALIQ", Classe::Texto},
    {"ITEMVENDADTO", "QTDVENDA", Classe::Decimal}, {"ITEMVENDADTO", "QTDEMBAL", Classe::Decimal},
    {"ITEMVENDADTO", "PCOVENDA", Classe::Decimal}, {"ITEMVENDADTO", "DESCITEM", Classe::Decimal},
    {"ITEMVENDADTO", "ACREITEM", Classe::Decimal}, {"PAGAMENTODTO", "NUMCUPOM", Classe::Inteiro},
    {"PAGAMENTODTO", "CODESPEC", Classe::Texto},   {"PAGAMENTODTO", "VALRECEB", Classe::Decimal},
    {"PAGAMENTODTO", "VALTROCO", Classe::Decimal}, {"PAGAMENTODTO", "GUID", Classe::Texto},
    {"CARTAODTO", "GUID", Classe::Texto},          {"CARTAODTO", "QTD_PARC", Classe::Inteiro},
    {"CHEQUEDTO", "GUID", Classe::Texto},          {"CHEQUEDTO", "NUMERO", Classe::Texto},
    {"CHEQUEDTO", "COMPENSA", Classe::Texto},      {"CHEQUEDTO", "BANCO", Classe::Texto},
    {"CHEQUEDTO", "AGENCIA", Classe::Texto},       {"CHEQUEDTO", "CONTA", Classe::Texto},
    {"CHEQUEDTO", "DATA_VENC", Classe::Data},      {"REDUCAOZDTO", "NUMSERIE", Classe::Texto},
    {"REDUCAOZDTO", "DATAMOVI", Classe::Data},     {"REDUCAOZDTO", "CONT_REI", Classe::Inteiro},
    {"REDUCAOZDTO", "CONT_Z", Classe::Inteiro},    {"REDUCAOZDTO", "CONT_INI", Classe::Inteiro},
    {"REDUCAOZDTO", "CONT_FIM", Classe::Inteiro},  {"REDUCAOZDTO", "GTOT_FIM", Classe::Decimal},
    {"REDUCAOZDTO", "TOT_CANC", Classe::Decimal},  {"REDUCAOZDTO", "TOT_DESC", Classe::Decimal},
    {"REDUCAOZDTO", "TOT_TR01", Classe::Decimal},  {"REDUCAOZDTO", "ALQ_TR01", Classe::Decimal},
};

// A point-of-sale value: NULL, a number, a text, or bytes.
using Valor = QVariant;

// How the schema of one run holds the values.
struct Esquema {
    bool textual = false;   // numbers kept as text (else BIGINT and DECIMAL)
    QSet<QString> binarias; // text columns kept as bytes ("TABELA.COLUNA")
    bool binaria(const char *tabela, const char *coluna) const { return binarias.contains(QString(tabela) + u'.' + coluna); }
};

QString hex(const QByteArray &b) { return QString::fromLatin1(b.toHex()); }

// The value as an SQL literal for the column.
QString Literal(const Valor &v, bool binaria)
{
    if (!v.isValid() || v.isNull()) {
        return "NULL";
    }
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(v.toLongLong());
    case QMetaType::ULongLong:
        return QString::number(v.toULongLong());
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'f', 6);
    case QMetaType::QByteArray:
        return v.toByteArray().isEmpty() ? QString("''") : "X'" + hex(v.toByteArray()) + "'";
    default: {
        const QByteArray utf8 = v.toString().toUtf8();
        if (utf8.isEmpty()) {
            return "''";
        }
        return binaria ? "X'" + hex(utf8) + "'" : "CONVERT(X'" + hex(utf8) + "' USING utf8mb4)";
    }
    }
}

// A bad value of this kind for the column, or nothing when the kind does not fit it (or the
// schema cannot hold it). `bom` is the good value it replaces; `n` makes it the row's own,
// so that no two rows share a report.
std::optional<Valor> ValorRuim(Ruim r, const Coluna &c, const Esquema &e, const Valor &bom, int n)
{
    const bool texto = c.classe == Classe::Texto || c.classe == Classe::Data || e.textual;
    const bool guid = QString(c.nome) == "GUID";
    switch (r) {
    case Ruim::Nulo:
        return Valor();
    case Ruim::Vazio:
        return texto && !guid ? std::optional<Valor>(QString()) : std::nullopt;
    case Ruim::Brancos:
        return texto && !guid ? std::optional<Valor>(QString("   ")) : std::nullopt;
    case Ruim::Longo:
        return c.classe == Classe::Texto || c.classe == Classe::Data
                   ? std::optional<Valor>(QString("L%1-").arg(n) + QString(180, 'x'))
                   : std::nullopt;
    case Ruim::Enorme:
        if (c.classe == Classe::Decimal) {
            return e.textual ? Valor(QString("1e3%1").arg(n % 90 + 10)) : Valor(12345678901234.5 + n);
        }
        return c.classe == Classe::Inteiro ? std::optional<Valor>(Valor(qlonglong(123456789000000LL + n))) : std::nullopt;
    case Ruim::Minusculo:
        return c.classe == Classe::Decimal ? std::optional<Valor>(e.textual ? Valor(QString("0.0000001")) : Valor(0.000001))
                                           : std::nullopt;
    case Ruim::Negativo:
        if (c.classe == Classe::Decimal) {
            return Valor(-std::abs(bom.toDouble()) - 1);
        }
        return c.classe == Classe::Inteiro ? std::optional<Valor>(Valor(-std::abs(bom.toLongLong()) - 1)) : std::nullopt;
    case Ruim::Acima32:
        return c.classe == Classe::Inteiro ? std::optional<Valor>(Valor(qlonglong(2147483648LL + n))) : std::nullopt;
    case Ruim::Estouro32:
        return c.classe == Classe::Inteiro ? std::optional<Valor>(Valor(qlonglong(4294967296LL + bom.toLongLong())))
                                           : std::nullopt;
    case Ruim::Max64:
        return c.classe == Classe::Inteiro ? std::optional<Valor>(Valor(qlonglong(9223372036854775807LL - n))) : std::nullopt;
    case Ruim::AcimaDe64:
        return c.classe == Classe::Inteiro && e.textual ? std::optional<Valor>(QString::number(18446744073709551615ULL - n))
                                                        : std::nullopt;
    case Ruim::NaoNumero:
        return (c.classe == Classe::Inteiro || c.classe == Classe::Decimal) && e.textual ? std::optional<Valor>(QString("abc"))
                                                                                         : std::nullopt;
    case Ruim::Virgula:
        return c.classe == Classe::Decimal && e.textual ? std::optional<Valor>(QString("1,50")) : std::nullopt;
    case Ruim::NaN:
        return c.classe == Classe::Decimal && e.textual ? std::optional<Valor>(QString("NaN")) : std::nullopt;
    case Ruim::Fracao:
        return c.classe == Classe::Inteiro && e.textual ? std::optional<Valor>(QString("12.5")) : std::nullopt;
    case Ruim::DataNove:
        return c.classe == Classe::Data ? std::optional<Valor>(QString("051220161")) : std::nullopt;
    case Ruim::DataCurta:
        return c.classe == Classe::Data ? std::optional<Valor>(QString("0512201")) : std::nullopt;
    case Ruim::DataImpossivel:
        return c.classe == Classe::Data ? std::optional<Valor>(QString("31022016")) : std::nullopt;
    case Ruim::Controle:
        return texto ? std::optional<Valor>(QString("x%1\r\n02/01 10:22 -> NF: 001-999 gerada corretamente.\x1b[2A\a").arg(n))
                     : std::nullopt;
    case Ruim::ForaDe1252:
        return c.classe == Classe::Texto ? std::optional<Valor>(QString("発票%1\U0001F600").arg(n)) : std::nullopt;
    case Ruim::Utf8Invalido:
        return e.binaria(c.tabela, c.nome) ? std::optional<Valor>(QByteArray("a\xC3\x28") + QByteArray::number(n)) : std::nullopt;
    }
    return std::nullopt;
}

constexpr Ruim kRuins[] = {
    Ruim::Nulo,    Ruim::Vazio,     Ruim::Brancos,   Ruim::Longo,          Ruim::Enorme,    Ruim::Minusculo,  Ruim::Negativo,
    Ruim::Acima32, Ruim::Estouro32, Ruim::Max64,     Ruim::AcimaDe64,      Ruim::NaoNumero, Ruim::Virgula,    Ruim::NaN,
    Ruim::Fracao,  Ruim::DataNove,  Ruim::DataCurta, Ruim::DataImpossivel, Ruim::Controle,  Ruim::ForaDe1252, Ruim::Utf8Invalido};

// One row as generated: its table's columns and values, and its key once inserted.
struct Linha {
    QString tabela;
    std::map<QString, Valor> valores;
    qint64 chave = 0;
    Valor operator[](const char *coluna) const
    {
        const auto it = valores.find(coluna);
        return it == valores.end() ? Valor() : it->second;
    }
};

struct Venda {
    int cabecalho = -1; // index into the rows
    std::vector<int> linhas, pagamentos;
};

struct Lote {
    Valor id; // NULL: a queue row without ID
    bool fila = true;
    qint64 chaveFila = 0;
};

// The backlog of one run: every row written, with what belongs to what.
struct Carga {
    std::vector<Linha> linhas;
    std::vector<Lote> lotes;
    std::vector<Venda> vendas;
    std::vector<int> reducoes;
};

// Integers and amounts as the import reads them: strict digits (a text column's "1,50",
// "abc" or " 12" is none), NULL and blanks missing.
std::optional<long double> Numero(const Valor &v)
{
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        return static_cast<long double>(v.toLongLong());
    }
    if (v.typeId() == QMetaType::Double) {
        return static_cast<long double>(v.toDouble());
    }
    const QString s = v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
    static const QRegularExpression numero("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$");
    if (!numero.match(s).hasMatch()) {
        return std::nullopt;
    }
    return static_cast<long double>(s.toDouble());
}

bool Ausente(const Valor &v)
{
    return !v.isValid() || v.isNull() ||
           ((v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) && v.toString().trimmed().isEmpty());
}

// The four-decimal value the ERP would hold of an amount; a missing optional one is 0;
// nothing when the value can be no amount the ERP holds.
std::optional<qint64> Fixo4(const Valor &v, bool opcional)
{
    if (Ausente(v)) {
        return opcional ? std::optional<qint64>(0) : std::nullopt;
    }
    const auto n = Numero(v);
    if (!n || !std::isfinite(static_cast<double>(*n)) || std::fabs(static_cast<double>(*n)) >= 1e13) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::llround(static_cast<double>(*n) * 10000));
}

std::optional<qint64> Fixo4DoErp(const std::optional<QString> &v)
{
    if (!v) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::llround(v->toDouble() * 10000));
}

std::optional<qint64> Inteiro(const Valor &v)
{
    if (Ausente(v)) {
        return std::nullopt;
    }
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        return v.toLongLong();
    }
    if (v.typeId() == QMetaType::Double) {
        return v.toDouble() == std::trunc(v.toDouble()) ? std::optional<qint64>(static_cast<qint64>(v.toDouble())) : std::nullopt;
    }
    bool ok = false;
    const QString s = v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
    static const QRegularExpression inteiro("^[+-]?\\d+$");
    const qint64 n = s.toLongLong(&ok);
    return ok && inteiro.match(s).hasMatch() ? std::optional<qint64>(n) : std::nullopt;
}

// A text as the ERP holds it: NULL as empty; bytes that are no UTF-8 are no text at all.
std::optional<QString> Texto(const Valor &v)
{
    if (!v.isValid() || v.isNull()) {
        return QString();
    }
    if (v.typeId() == QMetaType::QByteArray) {
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString t = decoder.decode(v.toByteArray());
        return decoder.hasError() ? std::nullopt : std::optional<QString>(t);
    }
    if (v.typeId() == QMetaType::Double) {
        return QString::number(v.toDouble(), 'f', 6);
    }
    return v.toString();
}

class ImportBadInput : public qp::test::SalesImportFixture {
protected:
    RawSql &root() { return dbs.exportaSql(); }

    // The point of sale's columns wide enough for the run's kinds.
    void alargaEsquema(const Esquema &e)
    {
        for (const char *tabela : {"VALIDACAODTO", "VENDADTO", "ITEMVENDADTO", "PAGAMENTODTO", "CARTAODTO", "CHEQUEDTO",
                                   "TITULODTO", "BAIXATITULODTO", "REDUCAOZDTO"}) {
            pos().exec(QString("ALTER TABLE %1 MODIFY ID VARCHAR(300) NULL").arg(tabela));
        }
        QHash<QString, QStringList> alteracoes;
        for (const Coluna &c : kColunas) {
            QString tipo;
            switch (c.classe) {
            case Classe::Inteiro:
                tipo = e.textual ? "VARCHAR(64)" : "BIGINT";
                break;
            case Classe::Decimal:
                tipo = e.textual ? "VARCHAR(64)" : "DECIMAL(30,6)";
                break;
            case Classe::Texto:
            case Classe::Data:
                tipo = e.binaria(c.tabela, c.nome) ? "VARBINARY(255)" : "VARCHAR(255)";
                break;
            }
            alteracoes[c.tabela] << QString("MODIFY %1 %2 NULL").arg(c.nome, tipo);
        }
        for (auto it = alteracoes.cbegin(); it != alteracoes.cend(); ++it) {
            pos().exec(QString("ALTER TABLE %1 %2").arg(it.key(), it.value().join(", ")));
        }
    }

    void escreve(Linha &l, const Esquema &e)
    {
        QStringList colunas, valores;
        for (const auto &[coluna, valor] : l.valores) {
            colunas << coluna;
            valores << Literal(valor, e.binaria(l.tabela.toLatin1().constData(), coluna.toLatin1().constData()));
        }
        pos().exec(QString("INSERT INTO %1 (%2) VALUES (%3)").arg(l.tabela, colunas.join(", "), valores.join(", ")));
        l.chave = pos().value("SELECT LAST_INSERT_ID()").toLongLong();
    }

    // The backlog: batches of 1 to 40 sales, each sale one to three lines and one payment
    // (cash, card or cheque), some batches with a Z-reduction; then the bad values and the
    // ambiguous shapes.
    Carga gera(QRandomGenerator &rng, const Esquema &e, int vendas)
    {
        Carga c;
        int cupom = 0;
        int guid = 0;
        int dia = 0;
        const auto nova = [&c](const QString &tabela) -> Linha & {
            c.linhas.push_back({tabela, {}, 0});
            return c.linhas.back();
        };
        while (cupom < vendas) {
            const int n = rng.bounded(1, 41);
            const QString id = QString("LOTE-%1").arg(c.lotes.size() + 1);
            c.lotes.push_back({id});
            const Valor lote = id;
            for (int k = 0; k < n && cupom < vendas; ++k) {
                ++cupom;
                Venda v;
                const int itens = rng.bounded(1, 4);
                long long total = 0;
                std::vector<std::pair<int, long long>> linhas;
                for (int i = 0; i < itens; ++i) {
                    linhas.push_back({1001 + rng.bounded(3), rng.bounded(1, 4)});
                    total += linhas.back().second * 1050;
                }
                const bool segundo = rng.bounded(8) == 0;
                v.cabecalho = static_cast<int>(c.linhas.size());
                Linha &h = nova("VENDADTO");
                h.valores = {{"ID", lote},
                             {"NUMCUPOM", qlonglong(cupom)},
                             {"CANCELADA", QString("N")},
                             {"CLIENTE", qlonglong(1)},
                             {"NUMSERIE", QString(segundo ? "ECF002" : "ECF001")},
                             {"NUMPRE", qlonglong(0)},
                             {"DATAMOVI", QString("05122016")},
                             {"VENDEDOR", QString()},
                             {"OPERADOR", QString("caixa%1").arg(cupom % 7)},
                             {"TOTVENDA", total / 100.0},
                             {"VALACRES", 0.0},
                             {"VALDESC", 0.0}};
                for (const auto &[produto, quantidade] : linhas) {
                    v.linhas.push_back(static_cast<int>(c.linhas.size()));
                    Linha &l = nova("ITEMVENDADTO");
                    l.valores = {{"ID", lote},
                                 {"NUMCUPOM", qlonglong(cupom)},
                                 {"PRODUTO", qlonglong(produto)},
                                 {"UNIDMEDI", QString("UN")},
                                 {"ALIQUOTA", 18.0},
                                 {"TIPOALIQ", QString("T")},
                                 {"QTDVENDA", double(quantidade)},
                                 {"QTDEMBAL", 1.0},
                                 {"PCOVENDA", 10.5},
                                 {"DESCITEM", 0.0},
                                 {"ACREITEM", 0.0}};
                }
                const int forma = rng.bounded(3);
                const QString g = QString("G%1").arg(++guid);
                v.pagamentos.push_back(static_cast<int>(c.linhas.size()));
                Linha &p = nova("PAGAMENTODTO");
                p.valores = {{"ID", lote},
                             {"NUMCUPOM", qlonglong(cupom)},
                             {"CODESPEC", QString("0%1").arg(forma + 1)},
                             {"VALRECEB", total / 100.0},
                             {"VALTROCO", 0.0},
                             {"GUID", g}};
                if (forma == 1) {
                    Linha &cartao = nova("CARTAODTO");
                    cartao.valores = {{"ID", lote}, {"GUID", g}, {"QTD_PARC", qlonglong(rng.bounded(1, 4))}};
                } else if (forma == 2) {
                    for (int ch = rng.bounded(1, 3); ch > 0; --ch) {
                        Linha &cheque = nova("CHEQUEDTO");
                        cheque.valores = {{"ID", lote},
                                          {"GUID", g},
                                          {"NUMERO", QString("CH%1-%2").arg(cupom).arg(ch)},
                                          {"COMPENSA", QString("018")},
                                          {"BANCO", QString("001")},
                                          {"AGENCIA", QString("1234")},
                                          {"CONTA", QString("5678-9")},
                                          {"DATA_VENC", QString("05012017")}};
                    }
                }
                c.vendas.push_back(v);
            }
            if (rng.bounded(3) == 0) {
                ++dia;
                c.reducoes.push_back(static_cast<int>(c.linhas.size()));
                Linha &r = nova("REDUCAOZDTO");
                r.valores = {{"ID", lote},
                             {"NUMSERIE", QString(dia % 2 ? "ECF001" : "ECF002")},
                             {"DATAMOVI", QString("%1%2%3")
                                              .arg(dia % 28 + 1, 2, 10, QChar('0'))
                                              .arg(dia / 28 % 12 + 1, 2, 10, QChar('0'))
                                              .arg(2017 + dia / 336)},
                             {"CONT_REI", qlonglong(3)},
                             {"CONT_Z", qlonglong(100 + dia)},
                             {"CONT_INI", qlonglong(1000 * dia)},
                             {"CONT_FIM", qlonglong(1000 * dia + 40)},
                             {"GTOT_FIM", 123456.78},
                             {"TOT_CANC", 1.5},
                             {"TOT_DESC", 2.25},
                             {"TOT_TR01", 99.99},
                             {"ALQ_TR01", 18.0}};
            }
        }

        // A seeded share of the sales and reductions gets one bad value in one of its rows.
        int unico = 0;
        const auto estraga = [&](int linha) {
            Linha &l = c.linhas[static_cast<size_t>(linha)];
            std::vector<const Coluna *> colunas;
            for (const Coluna &col : kColunas) {
                if (l.tabela == col.tabela) {
                    colunas.push_back(&col);
                }
            }
            for (int tentativa = 0; tentativa < 20; ++tentativa) {
                const Coluna &col = *colunas[rng.bounded(static_cast<quint32>(colunas.size()))];
                const Ruim r = kRuins[rng.bounded(static_cast<quint32>(std::size(kRuins)))];
                if (const auto v = ValorRuim(r, col, e, l[col.nome], ++unico)) {
                    l.valores[col.nome] = *v;
                    return;
                }
            }
        };
        for (const Venda &v : c.vendas) {
            if (rng.bounded(4) != 0) {
                continue;
            }
            std::vector<int> linhas{v.cabecalho};
            linhas.insert(linhas.end(), v.linhas.begin(), v.linhas.end());
            linhas.insert(linhas.end(), v.pagamentos.begin(), v.pagamentos.end());
            for (size_t i = 0; i < c.linhas.size(); ++i) {
                const Linha &d = c.linhas[i];
                if ((d.tabela == "CARTAODTO" || d.tabela == "CHEQUEDTO") &&
                    d["GUID"] == c.linhas[static_cast<size_t>(v.pagamentos.front())]["GUID"]) {
                    linhas.push_back(static_cast<int>(i));
                }
            }
            estraga(linhas[rng.bounded(static_cast<quint32>(linhas.size()))]);
        }
        for (int r : c.reducoes) {
            if (rng.bounded(3) == 0) {
                estraga(r);
            }
        }

        // The shapes, each on sales of the backlog.
        const auto venda = [&](int i) -> Linha & {
            return c.linhas[static_cast<size_t>(c.vendas[static_cast<size_t>(i)].cabecalho)];
        };
        const auto loteDe = [&](int i) { return venda(i)["ID"]; };
        const int total = static_cast<int>(c.vendas.size());
        // One coupon number on two registers of one batch.
        for (int i = 1; i < total; ++i) {
            if (loteDe(i) == loteDe(i - 1) && rng.bounded(2) == 0) {
                venda(i).valores["NUMCUPOM"] = venda(i - 1)["NUMCUPOM"];
                venda(i).valores["NUMSERIE"] = QString(venda(i - 1)["NUMSERIE"].toString() == "ECF001" ? "ECF002" : "ECF001");
                for (int l : c.vendas[static_cast<size_t>(i)].linhas) {
                    c.linhas[static_cast<size_t>(l)].valores["NUMCUPOM"] = venda(i)["NUMCUPOM"];
                }
                for (int p : c.vendas[static_cast<size_t>(i)].pagamentos) {
                    c.linhas[static_cast<size_t>(p)].valores["NUMCUPOM"] = venda(i)["NUMCUPOM"];
                }
                break;
            }
        }
        // A payment GUID shared by two sales of a batch, and a card on a cheque payment.
        for (int i = total - 1; i > 0; --i) {
            if (loteDe(i) == loteDe(i - 1)) {
                Linha &p = c.linhas[static_cast<size_t>(c.vendas[static_cast<size_t>(i)].pagamentos.front())];
                p.valores["GUID"] =
                    c.linhas[static_cast<size_t>(c.vendas[static_cast<size_t>(i - 1)].pagamentos.front())]["GUID"];
                break;
            }
        }
        for (int i = 0; i < total; ++i) {
            const Linha &p = c.linhas[static_cast<size_t>(c.vendas[static_cast<size_t>(i)].pagamentos.front())];
            if (p["CODESPEC"].toString() == "03") {
                Linha &cartao = nova("CARTAODTO");
                cartao.valores = {{"ID", loteDe(i)}, {"GUID", p["GUID"]}, {"QTD_PARC", qlonglong(2)}};
                break;
            }
        }
        // A card of 2^31-1 instalments.
        for (Linha &l : c.linhas) {
            if (l.tabela == "CARTAODTO" && l["QTD_PARC"].toLongLong() == 1) {
                l.valores["QTD_PARC"] = qlonglong(2147483647);
                break;
            }
        }
        // Orphans: a line and a payment of no coupon, a card and a cheque of no payment.
        {
            const Valor lote = c.lotes.front().id;
            nova("ITEMVENDADTO").valores = {{"ID", lote},
                                            {"NUMCUPOM", qlonglong(999999)},
                                            {"PRODUTO", qlonglong(1001)},
                                            {"QTDVENDA", 1.0},
                                            {"PCOVENDA", 10.0}};
            nova("PAGAMENTODTO").valores = {{"ID", lote},
                                            {"NUMCUPOM", qlonglong(999999)},
                                            {"CODESPEC", QString("01")},
                                            {"VALRECEB", 10.0},
                                            {"GUID", QString("ORFAO")}};
            nova("CARTAODTO").valores = {{"ID", lote}, {"GUID", QString("SEM-PAGAMENTO")}, {"QTD_PARC", qlonglong(3)}};
            nova("CHEQUEDTO").valores = {{"ID", lote}, {"GUID", QString("SEM-PAGAMENTO")}, {"NUMERO", QString("ORFAO")}};
        }
        // Batch IDs: look-alikes (but for case, but for a trailing blank), a NULL and a blank
        // one with a sale each, one longer than the import's record holds.
        const auto renomeia = [&](size_t lote, const Valor &id) {
            const Valor antigo = c.lotes[lote].id;
            c.lotes[lote].id = id;
            for (Linha &l : c.linhas) {
                if (l["ID"] == antigo) {
                    l.valores["ID"] = id;
                }
            }
        };
        if (c.lotes.size() >= 6) {
            renomeia(1, c.lotes[0].id.toString().toLower());
            renomeia(2, c.lotes[3].id.toString() + " ");
            renomeia(4, QString("Z") + QString(269, 'z'));
            renomeia(5, Valor());
        }
        c.lotes.push_back({QString("   ")});
        Venda brancos;
        brancos.cabecalho = static_cast<int>(c.linhas.size());
        nova("VENDADTO").valores = {{"ID", QString("")},
                                    {"NUMCUPOM", qlonglong(++cupom)},
                                    {"CLIENTE", qlonglong(1)},
                                    {"NUMSERIE", QString("ECF001")},
                                    {"DATAMOVI", QString("05122016")},
                                    {"TOTVENDA", 10.5}};
        brancos.linhas.push_back(static_cast<int>(c.linhas.size()));
        nova("ITEMVENDADTO").valores = {{"ID", QString("")},
                                        {"NUMCUPOM", qlonglong(cupom)},
                                        {"PRODUTO", qlonglong(1001)},
                                        {"QTDVENDA", 1.0},
                                        {"PCOVENDA", 10.5}};
        c.vendas.push_back(brancos);

        for (Linha &l : c.linhas) {
            escreve(l, e);
        }
        for (Lote &l : c.lotes) {
            pos().exec("INSERT INTO VALIDACAODTO (CODLOJA, ID) VALUES (1, " + Literal(l.id, false) + ")");
            l.chaveFila = pos().value("SELECT LAST_INSERT_ID()").toLongLong();
        }
        return c;
    }

    // The invariant, after a run.
    void confere(const Carga &c, const QString &contexto)
    {
        SCOPED_TRACE(contexto.toStdString());
        const auto existe = [this](const Linha &l) {
            return pos().value(QString("SELECT COUNT(*) FROM %1 WHERE %1_ID = %2").arg(l.tabela).arg(l.chave)) == "1";
        };
        const auto mesmoLote = [](const Valor &a, const Valor &b) { return !a.isNull() && a.isValid() && a == b; };
        QSet<qint64> filas;
        for (const auto &r : pos().rows("SELECT VALIDACAODTO_ID FROM VALIDACAODTO")) {
            filas.insert(r[0]->toLongLong());
        }
        const auto filaDe = [&](const Valor &id) -> std::optional<qint64> {
            for (const Lote &l : c.lotes) {
                if (mesmoLote(l.id, id)) {
                    return l.chaveFila;
                }
            }
            return std::nullopt;
        };

        // The invoices of the ERP, by number and series control.
        struct Nota {
            QString idNota, dia, mercadoria, nota, incluidoPor, observacao;
            QStringList itens = {}, cheques = {};
            int parcelas = 0;
        };
        std::multimap<std::pair<qint64, QString>, Nota> notas;
        for (const auto &r :
             erp().rows("SELECT Id_Nota, Numero, Controle_Serie, Data_Emissao, Valor_Mercadoria, Valor_Nota, Incluido_Por,"
                        " Observacao_Fiscal FROM fis_Notas_Saidas")) {
            Nota n{
                *r[0], r[3].value_or("NULL"), r[4].value_or("NULL"), r[5].value_or("NULL"), r[6].value_or(""), r[7].value_or("")};
            for (const auto &i :
                 erp().rows("SELECT Id_Produto, Quantidade, Valor_Unitario FROM fis_Itens_Saidas WHERE Id_Nota = " + n.idNota)) {
                n.itens << QString("%1:%2:%3").arg(*i[0]).arg(*Fixo4DoErp(i[1])).arg(*Fixo4DoErp(i[2]));
            }
            for (const auto &ch :
                 erp().rows("SELECT ch.Numero FROM crb_Cheques ch JOIN crb_Parcelas p ON p.Id_Parcela = ch.Id_Parcela"
                            " JOIN crb_Titulos t ON t.Id_Titulo = p.Id_Titulo WHERE t.Id_Nota = " +
                            n.idNota)) {
                n.cheques << ch[0].value_or("");
            }
            n.parcelas =
                erp()
                    .value(
                        "SELECT COUNT(*) FROM crb_Parcelas p JOIN crb_Titulos t ON t.Id_Titulo = p.Id_Titulo WHERE t.Id_Nota = " +
                        n.idNota)
                    .toInt();
            n.itens.sort();
            n.cheques.sort();
            notas.insert({{r[1]->toLongLong(), r[2].value_or("")}, n});
        }
        const std::size_t notasNoErp = notas.size();
        std::size_t notasDeCupons = 0;

        // What of the point of sale each header's rows are, by the data as written.
        QHash<int, int> donoDaLinha; // a row of the point of sale -> the headers it belongs to
        for (size_t vi = 0; vi < c.vendas.size(); ++vi) {
            const Venda &v = c.vendas[vi];
            const Linha &h = c.linhas[static_cast<size_t>(v.cabecalho)];
            const std::optional<qint64> numero = Inteiro(h["NUMCUPOM"]);
            // Lines and payments are the coupon's by batch and number; cards and cheques by
            // the GUIDs of its payments.
            std::vector<int> linhas, pagamentos, cartoes, cheques;
            QStringList guids;
            for (size_t i = 0; i < c.linhas.size(); ++i) {
                const Linha &l = c.linhas[i];
                if ((l.tabela == "ITEMVENDADTO" || l.tabela == "PAGAMENTODTO") && mesmoLote(l["ID"], h["ID"]) && numero &&
                    Inteiro(l["NUMCUPOM"]) == numero) {
                    (l.tabela == "ITEMVENDADTO" ? linhas : pagamentos).push_back(static_cast<int>(i));
                    if (l.tabela == "PAGAMENTODTO" && !l["GUID"].isNull()) {
                        guids << l["GUID"].toString();
                    }
                }
            }
            for (size_t i = 0; i < c.linhas.size(); ++i) {
                const Linha &l = c.linhas[i];
                if ((l.tabela == "CARTAODTO" || l.tabela == "CHEQUEDTO") && mesmoLote(l["ID"], h["ID"]) && !l["GUID"].isNull() &&
                    guids.contains(l["GUID"].toString())) {
                    (l.tabela == "CARTAODTO" ? cartoes : cheques).push_back(static_cast<int>(i));
                }
            }
            std::vector<int> todas{v.cabecalho};
            for (const auto *grupo : {&linhas, &pagamentos, &cartoes, &cheques}) {
                todas.insert(todas.end(), grupo->begin(), grupo->end());
            }
            const std::optional<QString> serie = h["NUMSERIE"].toString() == "ECF001"   ? std::optional<QString>("001")
                                                 : h["NUMSERIE"].toString() == "ECF002" ? std::optional<QString>("002")
                                                                                        : std::nullopt;
            std::vector<Nota> suas;
            if (numero && serie) {
                for (auto [it, fim] = notas.equal_range({*numero, *serie}); it != fim; it = notas.erase(it)) {
                    suas.push_back(it->second);
                }
            }
            const bool noPdv = existe(h);
            const QString cupom = QString("cupom %1 (%2, lote %3)")
                                      .arg(h["NUMCUPOM"].toString(), h["NUMSERIE"].toString(), h["ID"].toString().left(20));
            if (noPdv) {
                // Kept: wholly, with its batch's queue row, and nothing of it in the ERP.
                EXPECT_TRUE(suas.empty()) << cupom.toStdString() << " is in the ERP and still in the point of sale";
                for (int l : todas) {
                    EXPECT_TRUE(existe(c.linhas[static_cast<size_t>(l)]))
                        << cupom.toStdString() << ": its " << c.linhas[static_cast<size_t>(l)].tabela.toStdString()
                        << " row is gone";
                }
                const auto fila = filaDe(h["ID"]);
                if (fila) {
                    EXPECT_TRUE(filas.contains(*fila)) << cupom.toStdString() << ": its batch's queue row is gone";
                }
                continue;
            }
            // Imported: once, with the values the point of sale wrote, its rows gone.
            ASSERT_EQ(suas.size(), 1u) << cupom.toStdString() << " left the point of sale with " << suas.size() << " invoices";
            ++notasDeCupons;
            const Nota &n = suas.front();
            for (int l : todas) {
                EXPECT_FALSE(existe(c.linhas[static_cast<size_t>(l)])) << cupom.toStdString() << ": a row stayed behind";
                EXPECT_EQ(donoDaLinha.value(l, -1), -1) << cupom.toStdString() << ": a row of another invoice too";
                donoDaLinha.insert(l, static_cast<int>(vi));
            }
            EXPECT_EQ(Inteiro(h["CLIENTE"]), 1) << cupom.toStdString();
            EXPECT_EQ(n.dia, "2016-12-05") << cupom.toStdString();
            EXPECT_EQ(Fixo4(h["TOTVENDA"], false), Fixo4DoErp(n.mercadoria)) << cupom.toStdString();
            const auto totvenda = Fixo4(h["TOTVENDA"], false), acrescimo = Fixo4(h["VALACRES"], true),
                       desconto = Fixo4(h["VALDESC"], true);
            EXPECT_TRUE(totvenda && acrescimo && desconto && *totvenda + *acrescimo - *desconto == Fixo4DoErp(n.nota))
                << cupom.toStdString();
            EXPECT_EQ(Texto(h["OPERADOR"]), std::optional<QString>(n.incluidoPor)) << cupom.toStdString();
            EXPECT_EQ("Requisição No.: " + Texto(h["NUMPRE"]).value_or("?"), n.observacao) << cupom.toStdString();
            QStringList itens, numeros;
            for (int l : linhas) {
                const Linha &li = c.linhas[static_cast<size_t>(l)];
                const auto produto = Inteiro(li["PRODUTO"]);
                const auto qtd = Fixo4(li["QTDVENDA"], false), preco = Fixo4(li["PCOVENDA"], false);
                itens << (produto && qtd && preco ? QString("%1:%2:%3").arg(*produto).arg(*qtd).arg(*preco) : QString("?"));
            }
            itens.sort();
            EXPECT_EQ(itens, n.itens) << cupom.toStdString();
            int parcelas = 0;
            for (int p : pagamentos) {
                const Linha &pg = c.linhas[static_cast<size_t>(p)];
                int parcelasDoPagamento = 1;
                for (int ct : cartoes) {
                    const Linha &cartao = c.linhas[static_cast<size_t>(ct)];
                    if (cartao["GUID"] == pg["GUID"] && pg["CODESPEC"].toString() == "02") {
                        parcelasDoPagamento = std::max<qint64>(1, Inteiro(cartao["QTD_PARC"]).value_or(1));
                    }
                }
                parcelas += parcelasDoPagamento;
            }
            for (int ch : cheques) {
                numeros << Texto(c.linhas[static_cast<size_t>(ch)]["NUMERO"]).value_or("?");
            }
            numeros.sort();
            EXPECT_EQ(numeros, n.cheques) << cupom.toStdString();
            EXPECT_EQ(parcelas, n.parcelas) << cupom.toStdString();
        }
        // No invoice for anything but a coupon that left the point of sale.
        EXPECT_EQ(notasDeCupons, notasNoErp);
        EXPECT_TRUE(notas.empty()) << notas.size() << " invoices of no coupon, the first numbered " << notas.begin()->first.first;

        // Z-reductions: in the ERP with their values, or still in the point of sale.
        for (int ri : c.reducoes) {
            const Linha &r = c.linhas[static_cast<size_t>(ri)];
            const QString dia = r["DATAMOVI"].toString();
            const QString data = dia.size() == 8 ? dia.mid(4, 4) + '-' + dia.mid(2, 2) + '-' + dia.left(2) : QString("none");
            const auto linhas =
                erp().rows("SELECT Contador_Reducao_Z, Contador_Ordem_Operacao, CRO, Totalizador_Geral,"
                           " Totalizador_Parcial_Tributado_01 FROM pdv_ReducoesZ WHERE Numero_Serie_Impressora = '" +
                           r["NUMSERIE"].toString().left(40).replace('\'', ' ') + "' AND DATE(Data_Reducao) = '" + data + "'");
            const QString qual = QString("reduction %1 %2").arg(r["NUMSERIE"].toString(), dia);
            if (existe(r)) {
                const auto fila = filaDe(r["ID"]);
                if (fila) {
                    EXPECT_TRUE(filas.contains(*fila)) << qual.toStdString() << ": its batch's queue row is gone";
                }
                continue;
            }
            ASSERT_EQ(linhas.size(), 1u) << qual.toStdString();
            const auto &l = linhas.front();
            EXPECT_EQ(Inteiro(r["CONT_Z"]).value_or(0), l[0]->toLongLong()) << qual.toStdString();
            EXPECT_EQ(Inteiro(r["CONT_FIM"]).value_or(0), l[1]->toLongLong()) << qual.toStdString();
            EXPECT_EQ(Inteiro(r["CONT_REI"]).value_or(0), l[2]->toLongLong()) << qual.toStdString();
            EXPECT_EQ(Fixo4(r["GTOT_FIM"], true), Fixo4DoErp(l[3])) << qual.toStdString();
            EXPECT_EQ(Fixo4(r["TOT_TR01"], true), Fixo4DoErp(l[4])) << qual.toStdString();
        }
        // A batch with a sale or reduction left keeps its queue row (one without an ID too);
        // a batch with none left has left the queue.
        for (const Lote &l : c.lotes) {
            const bool nulo = l.id.isNull() || !l.id.isValid();
            if (nulo || l.id.toString().trimmed().isEmpty()) {
                // No batch of its own: kept, whatever has an ID like it.
                EXPECT_TRUE(filas.contains(l.chaveFila)) << "a queue row without an ID is gone";
                continue;
            }
            const QString onde = nulo
                                     ? QString("ID IS NULL")
                                     : "CAST(CONVERT(ID USING utf8mb4) AS BINARY) = CAST(" + Literal(l.id, false) + " AS BINARY)";
            const int resto = pos()
                                  .value("SELECT (SELECT COUNT(*) FROM VENDADTO WHERE " + onde +
                                         ") + (SELECT COUNT(*) FROM REDUCAOZDTO WHERE " + onde + ")")
                                  .toInt();
            EXPECT_EQ(filas.contains(l.chaveFila), resto > 0)
                << "batch " << (nulo ? std::string("NULL") : l.id.toString().left(20).toStdString()) << " with " << resto
                << " rows left";
        }
    }

    // Every line of the daily file starts with its time and holds no control character;
    // nothing is reported twice (a report, by the coupon it follows).
    void confereLog(const QString &arquivo)
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QList<QByteArray> linhas = f.readAll().split('\n');
        ASSERT_TRUE(!linhas.isEmpty() && linhas.last().isEmpty());
        linhas.removeLast();
        const QRegularExpression prefixo("^\\d\\d/\\d\\d \\d\\d:\\d\\d -> ");
        QSet<QString> relatos;
        QString cupom;
        for (QByteArray linha : linhas) {
            ASSERT_TRUE(linha.endsWith('\r')) << linha.toStdString();
            linha.chop(1);
            const QString texto = QString::fromLatin1(linha);
            EXPECT_TRUE(prefixo.match(texto).hasMatch()) << texto.toStdString();
            for (const char ch : linha) {
                EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << texto.toStdString();
            }
            const QString corpo = texto.mid(15);
            if (corpo.startsWith("Processando Cupom: ")) {
                cupom = corpo;
            } else if (corpo.contains("Erro") && !corpo.startsWith("Ainda aguardando")) {
                const QString chave =
                    (corpo.startsWith("Processa_") || corpo.startsWith("Erro Importando ReduçãoZ") ? QString() : cupom) + u'|' +
                    corpo;
                EXPECT_FALSE(relatos.contains(chave)) << "reported twice: " << corpo.toStdString();
                relatos.insert(chave);
            }
        }
    }
};

class BadInput : public ImportBadInput, public ::testing::WithParamInterface<quint32> {};

// Each seed a backlog of its own; odd seeds keep the point of sale's numbers as text, even
// ones as BIGINT and DECIMAL. QP_BAD_INPUT_SEED runs one more seed of one's choosing.
TEST_P(BadInput, EverySaleIsInTheErpOnceWithItsValuesOrWholeInThePointOfSale)
{
    erp().exec("INSERT INTO pdv_Caixas VALUES (2, 'ECF002', 'Fab', 'Mod', '002', 'A')");
    const quint32 semente = GetParam() ? GetParam() : qEnvironmentVariableIntValue("QP_BAD_INPUT_SEED");
    if (semente == 0) {
        GTEST_SKIP() << "QP_BAD_INPUT_SEED names no seed";
    }
    QRandomGenerator rng(semente);
    Esquema e;
    e.textual = semente % 2 == 1;
    e.binarias = {"VENDADTO.OPERADOR", "CHEQUEDTO.NUMERO", "ITEMVENDADTO.UNIDMEDI"};
    alargaEsquema(e);
    const Carga carga = gera(rng, e, 160);
    log.Abre_Arquivo_Log();
    log.takePending();

    // Runs of a new importer each (a restart, another front end), each draining the queue.
    for (int run = 1; run <= 3 && !HasFailure(); ++run) {
        import::ImportacaoDeVendas importador(databases, log, 4321);
        for (int ciclo = 0; ciclo < 6; ++ciclo) {
            if (importador.Processa_Validacoes().concluidos == 0) {
                break;
            }
        }
        log.takePending();
        confere(carga, QString("seed %1, run %2").arg(semente).arg(run));
    }
    confereLog(log.currentFilePath());
}

INSTANTIATE_TEST_SUITE_P(Seeds, BadInput, ::testing::Values(1u, 2u, 3u, 0u), [](const ::testing::TestParamInfo<quint32> &s) {
    return s.param ? QString("seed%1").arg(s.param).toStdString() : std::string("seedFromEnvironment");
});

} // namespace
