/*
 * Moves sales between the point of sale's tables and a table of the ERP, where they wait aside
 * until someone sends them back. The two databases share no transaction, so each move is a row in
 * `QuorPelmora_Vendas_De_Lado` whose `Estado` goes G (rows kept), L (removed from the point of
 * sale), V (going back), R (restored). poeDeLado groups a batch's rows into sales, decide accepts
 * or refuses each, and move takes it from G to L. restaura goes from L through V to R, or back to
 * L when the insert fails. completaPendentes finishes what was cut off in G or V. The queries live
 * in one shared Consultas object and are reused, so they are closed before they are opened again.
 */
#include "import/VendasDeLado.h"

#include "db/Databases.h"
#include "db/DbError.h"
#include "db/FieldHelpers.h"
#include "db/Numbers.h"
#include "db/RowWriter.h"
#include "db/SqlText.h"
#include "db/Transaction.h"
#include "import/DatasPdv.h"
#include "import/EnsaioDaVenda.h"
#include "import/LotesPdv.h"
#include "import/TabelasDaImportacao.h"
#include "import/ValoresPdv.h"
#include "log/ActivityLog.h"

#include <QSet>
#include <algorithm>

namespace qp::import {

using db::sqltext::QuoteName;

namespace {

// The point-of-sale tables a record may hold, in the order their rows go back: a batch's
// queue row last, as the point of sale writes it.
const QStringList kTabelas = {QStringLiteral("VENDADTO"),       QStringLiteral("ITEMVENDADTO"), QStringLiteral("PAGAMENTODTO"),
                              QStringLiteral("CARTAODTO"),      QStringLiteral("CHEQUEDTO"),    QStringLiteral("TITULODTO"),
                              QStringLiteral("BAIXATITULODTO"), QStringLiteral("VALIDACAODTO")};

// The name is compared in lower case because a MySQL server may store table names in lower case,
// depending on its settings.
const char *const kTabela = R"SQL(Select
   Count(*)
From
   `information_schema`.`Tables`
Where
   `Table_Schema` = Database()
And
   Lower(`Table_Name`) = 'quorpelmora_vendas_de_lado')SQL";

// One row per sale put aside: where it came from, what it was, why and by whom, its rows
// as they were (LinhasGuardadas) and how far its move has come (Estado).
const char *const kCria = R"SQL(Create Table If Not Exists `QuorPelmora_Vendas_De_Lado` (
   `Id`             Int             Not Null Auto_Increment,
   `Fila`           Varbinary(1024) Not Null,
   `Lote`           Blob            Not Null,
   `Cupom`          Text            Not Null,
   `Caixa`          Text            Not Null,
   `Id_Caixa`       Int             Null,
   `Dia`            Date            Null,
   `Total`          Decimal(18,4)   Null,
   `Cancelada`      Char(1)         Not Null,
   `Codigo_Loja`    Bigint          Null,
   `Motivo`         Text            Not Null,
   `Erro`           Text            Not Null,
   `Usuario`        Varchar(255)    Not Null,
   `Em`             Datetime        Not Null,
   `Linhas`         Longtext        Not Null,
   `Estado`         Char(1)         Not Null,
   `Restaurada_Em`  Datetime        Null,
   `Restaurada_Por` Varchar(255)    Null,
   Primary Key (`Id`),
   Key `QuorPelmora_Vendas_De_Lado_Fila` (`Fila`, `Estado`)
) Engine=InnoDB Default Charset=utf8mb4)SQL";

// `:Total` comes as a whole number of ten-thousandths and is divided here: 1025000 is stored as
// 102.5000, and a null stays null. The row starts in state G, which means that its rows are kept
// but may still be in the point of sale too.
const char *const kInsere = R"SQL(Insert Into `QuorPelmora_Vendas_De_Lado`
   (`Fila`, `Lote`, `Cupom`, `Caixa`, `Id_Caixa`, `Dia`, `Total`, `Cancelada`, `Codigo_Loja`, `Motivo`, `Erro`, `Usuario`, `Em`,
    `Linhas`, `Estado`)
Values
   (:Fila, :Lote, :Cupom, :Caixa, :Id_Caixa, :Dia, :Total / 10000, :Cancelada, :Codigo_Loja, :Motivo, :Erro, :Usuario, :Em,
    :Linhas, 'G'))SQL";

// A step of the move, from the state it must be in: a step done twice changes nothing.
const char *const kMarca = R"SQL(Update
   `QuorPelmora_Vendas_De_Lado`
Set
   `Estado` = :Estado,
   `Restaurada_Em` = If(:Estado = 'R', :Em, `Restaurada_Em`),
   `Restaurada_Por` = If(:Estado = 'V', :Por, If(:Estado = 'L', Null, `Restaurada_Por`))
Where
   `Id` = :Id
And
   `Estado` = :Anterior)SQL";

// The columns deRegistro reads. `Total4` gives the total back as a whole number of
// ten-thousandths, the reverse of the division in kInsere. `Linhas` is left out because it can be
// large; the queries that need the rows add it themselves.
const char *const kColunasDoRegistro =
    "`Id`, `Fila`, `Lote`, `Cupom`, `Caixa`, `Dia`, Cast(Round(`Total` * 10000) As Signed) As `Total4`, `Cancelada`, "
    "`Codigo_Loja`, `Motivo`, `Erro`, `Usuario`, `Em`, `Estado`, `Restaurada_Em`, `Restaurada_Por`";

// Brings no rows, only the description of the columns the table has now.
const char *const kColunasPel = "Select * From &Tabela Limit 0";
// The first comparison follows the column's collation, which may treat different letter cases as
// equal, and can use an index. The second compares the bytes, so that only the exact batch id
// remains.
const char *const kLinhasPel = R"SQL(Select
   &Colunas
From
   &Tabela
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary))SQL";
// Rows of this table are never moved with a sale. move only counts them, because a batch that
// still has some must keep its queue row.
const char *const kReducoesPel = R"SQL(Select
   Count(*)
From
   `REDUCAOZDTO`
Where
   `ID` = :ID
And
   Cast(Convert(`ID` Using utf8mb4) As Binary) = Cast(:ID As Binary))SQL";
// Used by recolocaNoPdv when the batch has no queue row left; just the store code and the batch id
// are known from the record.
const char *const kNovaFila = "Insert Into `VALIDACAODTO` (`CODLOJA`, `ID`) Values (:CODLOJA, :ID)";

const char *const kCaixa = "Select `Id_Caixa`, `Controle_Serie` From `pdv_Caixas` Where `Numero_Serie_Impressora` = :Serie";
const char *const kRegistrada = R"SQL(Select
   Count(*)
From
   `QuorPelmora_Importacoes`
Where
   `Tipo` = 'V'
And
   `Id_Caixa` = :Id_Caixa
And
   `Controle_Serie` = :Serie
And
   `Numero` = :Numero
And
   `Dia` = :Dia)SQL";
// `<=>` also matches when both sides are null, since a register's `Controle_Serie` may be null.
// The date range takes in the day at 00:00 and stops before the next day at 00:00, so an emission
// at 23:59:59 is still found.
const char *const kNota = R"SQL(Select
   `Situacao`, `Controle_Serie`, `Numero`
From
   `fis_Notas_Saidas`
Where
   `Numero` = :Numero
And
   `Controle_Serie` <=> :Controle_Serie
And
   `Data_Emissao` >= :Dia
And
   `Data_Emissao` < :Dia_Seguinte
And
   `Tipo` = -7
And
   `Id_Caixa` = :Id_Caixa)SQL";
// Reads all that is remembered of the batch, not of one coupon: an entry for an ambiguity or for
// the whole batch concerns a sale without carrying its coupon alone. decide picks the entries that
// apply.
const char *const kPendencias = R"SQL(Select
   `Tipo`, `Caixa`, `Cupom`, `Motivo`, `Texto`
From
   `QuorPelmora_Pendencias`
Where
   `Fila` = :Fila
And
   `Lote` = :Lote)SQL";
// What the memory says of the sale (or of the whole batch, when it leaves the queue) goes
// with the move: the sale no longer waits.
const char *const kEsquece = R"SQL(Delete From `QuorPelmora_Pendencias`
Where
   `Fila` = :Fila
And
   `Lote` = :Lote
And
   (:Todo = 1 Or (`Tipo` = 'V' And `Caixa` = :Caixa And `Cupom` = :Cupom)))SQL";

// Binary columns such as `Fila` and `Lote` arrive as bytes and are decoded as UTF-8; other types
// use the variant's own conversion. A null gives an empty text, so callers that must tell the two
// apart test the value first.
QString texto(const QVariant &v)
{
    return v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
}

QString texto(const db::Field &f) { return texto(f.value()); }

// A column of a kept row, by name as the server spells it (without regard to case).
QVariant valor(const LinhaGuardada &l, QStringView coluna)
{
    for (qsizetype i = 0; i < l.colunas.size(); ++i) {
        if (l.colunas[i].compare(coluna, Qt::CaseInsensitive) == 0) {
            return l.valores[i];
        }
    }
    // An absent column gives an invalid value instead of an error, and the number and date readers
    // that take it then see no value. Code that needs to know, such as the GUID tests in move,
    // checks isValid.
    return {};
}

// An Error carries its message as a QString already; the text of other exceptions is taken as
// being in the local 8-bit encoding.
QString mensagem(const std::exception &e)
{
    const auto *err = dynamic_cast<const Error *>(&e);
    return err ? err->message() : QString::fromLocal8Bit(e.what());
}

// Call it only from inside a catch block: the bare throw raises again the exception being handled,
// and without one it would end the program. Each handler calls it first, so that a failure that
// ends the work on a connection reaches the caller before the handler touches the database again.
void repassaSeEncerra(const std::exception &e)
{
    if (db::EndsConnectionWork(db::ClassifyFailure(e))) {
        throw;
    }
}

// The rows of another table than the point of sale's own would be a record not written here.
void confereTabela(const QString &tabela)
{
    // Table names come out of the stored record and end up in delete and insert statements, so
    // each is checked against the fixed list before a statement is built for it.
    if (!kTabelas.contains(tabela)) {
        throw Error(QStringLiteral("o registro guarda linhas de uma tabela desconhecida: ") + tabela);
    }
}

QString nomeDaVenda(const QString &cupom, const QString &lote)
{
    return QStringLiteral("O cupom ") + cupom + QStringLiteral(" do lote ") + lote;
}

// The query must be on a row and must have selected kColunasDoRegistro. The kept rows are not part
// of the result; callers read `Linhas` separately while the query is still open.
VendaDeLado deRegistro(db::Query &q)
{
    VendaDeLado v;
    v.id = db::GetFieldInt64(q.field(QStringLiteral("Id")));
    v.fila = texto(q.field(QStringLiteral("Fila")));
    v.lote = texto(q.field(QStringLiteral("Lote")));
    v.cupom = texto(q.field(QStringLiteral("Cupom")));
    v.caixa = texto(q.field(QStringLiteral("Caixa")));
    v.dia = q.field(QStringLiteral("Dia")).value().toDate();
    // A null total stays unset, which is not the same as a sale whose total is zero.
    if (!q.field(QStringLiteral("Total4")).isNull()) {
        v.total = db::GetFieldInt64(q.field(QStringLiteral("Total4")));
    }
    v.cancelada = texto(q.field(QStringLiteral("Cancelada"))) == QLatin1String("S");
    v.codigoLoja = q.field(QStringLiteral("Codigo_Loja")).value();
    v.motivo = texto(q.field(QStringLiteral("Motivo")));
    v.erro = texto(q.field(QStringLiteral("Erro")));
    v.usuario = texto(q.field(QStringLiteral("Usuario")));
    v.em = q.field(QStringLiteral("Em")).value().toDateTime();
    const QString estado = texto(q.field(QStringLiteral("Estado")));
    // An empty state becomes a null character, which equals none of the state letters, so no step
    // is taken on such a record.
    v.estado = estado.isEmpty() ? QChar() : estado.front();
    v.restauradaEm = q.field(QStringLiteral("Restaurada_Em")).value().toDateTime();
    v.restauradaPor = texto(q.field(QStringLiteral("Restaurada_Por")));
    return v;
}

} // namespace

// The key under which records and remembered entries belong to one point of sale: host pdv, port
// 3306 and database loja give "pdv:3306/loja". It is stored and compared as a whole, so another
// spelling of the same host is another queue, and a change of format would cut existing records
// off from their queue.
QString FilaDoPdv(const db::Connection &exportacao)
{
    const db::ConnectionParams &pel = exportacao.params();
    return pel.host + u':' + QString::number(pel.port) + u'/' + pel.database;
}

// A sale as the point of sale holds it: its headers (one, or the same sale written twice).
struct VendasDeLado::Venda {
    QString cupom; // NUMCUPOM as written
    // Unset when NUMCUPOM can't be read as a whole number. Such a sale can't be asked for by
    // number, and its items and payments can't be matched to it.
    std::optional<qint64> numero;
    QString caixa;
    QString dataMovi;
    bool cancelada = false;
    // Holds at least one row, since a Venda is created for the header that is then added to it;
    // decide and move take front() without a test.
    QList<LinhaGuardada> cabecalhos;
};

// The text has two uses. With poe true it is stored as the record's `Erro`; with poe false it
// completes the refusal shown to the user.
struct VendasDeLado::Decisao {
    bool poe = false;
    QString texto; // why it waits, or why it is refused
};

// Statements bound for good to one of the two connections: those from tabela to esquece run in the
// ERP, those from colunasPel to vendasPel in the point of sale. One query object holds one result
// at a time, so a method must be done with its result before it calls another that uses the same
// query.
struct VendasDeLado::Consultas {
    Consultas(db::Connection &erp, db::Connection &pdv)
        : tabela(erp, QStringLiteral("Tabela_De_Lado_Query"), QString::fromUtf8(kTabela)),
          marca(erp, QStringLiteral("De_Lado_Quor_Marca"), QString::fromUtf8(kMarca)),
          registro(erp, QStringLiteral("De_Lado_Quor_Query"),
                   QStringLiteral("Select ") + QString::fromUtf8(kColunasDoRegistro) +
                       QStringLiteral(", `Linhas` From `QuorPelmora_Vendas_De_Lado` Where `Id` = :Id")),
          pendentes(
              erp, QStringLiteral("De_Lado_Pendentes_Quor_Query"),
              QStringLiteral("Select ") + QString::fromUtf8(kColunasDoRegistro) +
                  QStringLiteral(", `Linhas` From `QuorPelmora_Vendas_De_Lado` Where `Fila` = :Fila And `Estado` In ('G', 'V') "
                                 "Order By `Id`")),
          lista(erp, QStringLiteral("De_Lado_Lista_Quor_Query"),
                QStringLiteral("Select ") + QString::fromUtf8(kColunasDoRegistro) +
                    QStringLiteral(" From `QuorPelmora_Vendas_De_Lado` &Filtro")),
          caixa(erp, QStringLiteral("Caixa_De_Lado_Query"), QString::fromUtf8(kCaixa)),
          registrada(erp, QStringLiteral("Venda_Registrada_De_Lado_Query"), QString::fromUtf8(kRegistrada)),
          nota(erp, QStringLiteral("Nota_De_Lado_Query"), QString::fromUtf8(kNota)),
          pendencias(erp, QStringLiteral("Pendencias_De_Lado_Query"), QString::fromUtf8(kPendencias)),
          esquece(erp, QStringLiteral("Pendencias_De_Lado_Delete"), QString::fromUtf8(kEsquece)),
          colunasPel(pdv, QStringLiteral("Colunas_De_Lado_Pel_Query"), QString::fromUtf8(kColunasPel)),
          linhasPel(pdv, QStringLiteral("Linhas_De_Lado_Pel_Query"), QString::fromUtf8(kLinhasPel)),
          reducoesPel(pdv, QStringLiteral("Reducoes_De_Lado_Pel_Query"), QString::fromUtf8(kReducoesPel)),
          novaFila(pdv, QStringLiteral("Validacao_De_Lado_Pel_Insert"), QString::fromUtf8(kNovaFila)),
          vendasPel(pdv, QStringLiteral("Vendas_Pel_Query"))
    {
    }
    db::Query tabela, marca, registro, pendentes, lista, caixa, registrada, nota, pendencias, esquece;
    db::Query colunasPel, linhasPel, reducoesPel, novaFila, vendasPel;
};

VendasDeLado::VendasDeLado(db::Databases &databases, log::ActivityLog &log, int buildNumber, TabelasDaImportacao &tabelas)
    : m_databases(databases),
      m_log(log),
      m_buildNumber(buildNumber),
      m_tabelas(tabelas),
      m_sql(std::make_unique<Consultas>(databases.Db_Quor, databases.Db_Pel_Exporta))
{
}

// Defined here, where Consultas is a complete type, because the unique_ptr that holds it has to be
// able to delete it.
VendasDeLado::~VendasDeLado() = default;

// Calls the hook, when one is set, between two steps of a move. At each of these points the
// record's state already lets the move be completed later, so a hook that throws leaves the same
// situation as an interruption there.
void VendasDeLado::passo(const char *nome)
{
    if (m_passo) {
        m_passo(nome);
    }
}

// Run before any use of the table, and cheap to repeat: the answer is kept for as long as the ERP
// connection's generation stays the same. With a new generation the table is looked for again and
// created if absent. False means that nothing can be put aside or restored.
bool VendasDeLado::prepara()
{
    db::Connection &erp = m_databases.Db_Quor;
    if (m_preparadaEm == erp.generation()) {
        return m_tabela;
    }
    db::Query &q = m_sql->tabela;
    q.close();
    q.open();
    m_tabela = db::GetFieldInt(q.field(0)) > 0;
    q.close();
    if (!m_tabela) {
        m_tabela = CriaTabelasProprias(erp, m_log, {kCria}, QStringLiteral("a tabela QuorPelmora_Vendas_De_Lado"),
                                       QStringLiteral("Nenhuma venda pode ser posta de lado."), m_falhaRelatada);
    }
    // Noted only after the check and the creation are done, so an exception in either makes the
    // next call try again.
    m_preparadaEm = erp.generation();
    return m_tabela;
}

// The batch's rows of a point-of-sale table, each value as the server gives it back: the
// columns whose text the dataset would turn into a number or a date (decimals, dates,
// times) are read as the server's text of them, booleans and bits as whole numbers, so
// that every value goes back exactly.
QList<LinhaGuardada> VendasDeLado::leLote(const QString &tabela, const QString &lote)
{
    // First step: ask the table for its present columns, because the select list depends on their
    // types. For columns ID, VALOR (decimal) and HORA (time), the list becomes `ID`, Cast(`VALOR`
    // As Char) As `VALOR`, Cast(`HORA` As Char) As `HORA`.
    db::Query &colunas = m_sql->colunasPel;
    colunas.close();
    colunas.setMacro(QStringLiteral("Tabela"), QuoteName(tabela));
    colunas.open();
    QStringList nomes, expressoes;
    for (const db::Column &c : colunas.columns()) {
        const QString nome = QuoteName(c.name);
        nomes << c.name;
        switch (c.fieldClass) {
        case db::FieldClass::Decimal:
        case db::FieldClass::Date:
        case db::FieldClass::Time:
        case db::FieldClass::DateTime:
            expressoes << QStringLiteral("Cast(%1 As Char) As %1").arg(nome);
            break;
        case db::FieldClass::Boolean:
            expressoes << QStringLiteral("(%1 + 0) As %1").arg(nome);
            break;
        default:
            expressoes << nome;
            break;
        }
    }
    colunas.close();
    db::Query &q = m_sql->linhasPel;
    q.close();
    q.setMacro(QStringLiteral("Tabela"), QuoteName(tabela));
    q.setMacro(QStringLiteral("Colunas"), expressoes.join(QStringLiteral(", ")));
    q.setParam(QStringLiteral("ID"), lote);
    q.open();
    QList<LinhaGuardada> linhas;
    for (q.first(); !q.eof(); q.next()) {
        // Names and values are paired by position alone: expressoes was filled in the same loop
        // and order as nomes, with one entry for each column.
        LinhaGuardada l{tabela, nomes, {}};
        for (int i = 0; i < q.fieldCount(); ++i) {
            l.valores << q.field(i).value();
        }
        linhas << l;
    }
    q.close();
    return linhas;
}

// Finishes the moves of this queue that stopped halfway and returns how many were finished. In G
// the rows are safely in the ERP, so the removal is simply done again. In V it is unknown whether
// the insert was committed, so the point of sale is asked before anything is inserted.
int VendasDeLado::completaPendentes()
{
    if (!prepara()) {
        return 0;
    }
    db::Query &q = m_sql->pendentes;
    q.close();
    q.setParam(QStringLiteral("Fila"), FilaDoPdv(m_databases.Db_Pel_Exporta).toUtf8());
    q.open();
    struct Pendente {
        VendaDeLado venda;
        QByteArray linhas;
    };
    // The records are copied out and the query closed before any is worked on, since the work
    // changes `Estado`, the column this query selects by.
    std::vector<Pendente> pendentes;
    for (q.first(); !q.eof(); q.next()) {
        pendentes.push_back({deRegistro(q), texto(q.field(QStringLiteral("Linhas"))).toUtf8()});
    }
    q.close();
    int feitas = 0;
    for (const Pendente &p : pendentes) {
        const VendaDeLado &v = p.venda;
        // Each record has its own try, so one that can't be completed doesn't hold up those after
        // it. Only a failure that ends the connection work stops the loop.
        try {
            const std::optional<QList<LinhaGuardada>> linhas = LinhasDeJson(p.linhas);
            if (!linhas) {
                throw Error(QStringLiteral("o registro não guarda linhas legíveis"));
            }
            if (v.estado == u'G') {
                removeDoPdv(*linhas);
                marca(v.id, Estado::DeLado);
                m_log.Registra_Log(QStringLiteral("Venda de lado #%1 (cupom ").arg(v.id) + v.cupom + QStringLiteral(" do lote ") +
                                   v.lote + QStringLiteral("): a remoção do Pelmora, interrompida, foi concluída."));
            } else {
                // All rows go back in one transaction, so one header found there tells that the
                // whole restore was committed and only the mark is missing. Inserting again in
                // that case would repeat the sale's keys.
                if (!estaNoPdv(*linhas)) {
                    try {
                        recolocaNoPdv(v, *linhas);
                    } catch (const std::exception &e) {
                        repassaSeEncerra(e);
                        // Nothing went back: the sale stays aside, for a restore once mended.
                        volta(v.id);
                        m_log.Registra_Erro(QStringLiteral("Venda de lado #%1 (cupom ").arg(v.id) + v.cupom +
                                            QStringLiteral(" do lote ") + v.lote +
                                            QStringLiteral("): a restauração interrompida não pôde ser concluída e a venda "
                                                           "continua de lado - ") +
                                            mensagem(e));
                        continue;
                    }
                }
                // No user is passed: the name was stored when the record went to V, and kMarca
                // keeps it in the step to R.
                marca(v.id, Estado::Restaurada);
                m_log.Registra_Log(QStringLiteral("Venda de lado #%1 (cupom ").arg(v.id) + v.cupom + QStringLiteral(" do lote ") +
                                   v.lote + QStringLiteral("): a restauração no Pelmora, interrompida, foi concluída."));
            }
            ++feitas;
        } catch (const std::exception &e) {
            repassaSeEncerra(e);
            // One flag serves all records and calls, so a record that fails in every cycle doesn't
            // fill the log. The record keeps its state and is tried again at the next call.
            if (!m_falhaRelatada) {
                m_falhaRelatada = true;
                m_log.Registra_Erro(
                    QStringLiteral("Venda de lado #%1: não foi possível concluir a mudança interrompida - ").arg(v.id) +
                    mensagem(e));
            }
        }
    }
    return feitas;
}

// Without a coupon the whole batch is meant. A problem with the request as a whole gives one
// refusal; otherwise there is one result for each sale found, and some may be moved while others
// are refused.
std::vector<ResultadoDeLado> VendasDeLado::poeDeLado(const QString &lote, std::optional<qint64> cupom, const QString &motivo,
                                                     const QString &usuario)
{
    const QString nome = cupom ? nomeDaVenda(QString::number(*cupom), lote) : QStringLiteral("O lote ") + lote;
    if (!prepara()) {
        return {{false, 0,
                 nome + QStringLiteral(" não foi posto de lado: a tabela QuorPelmora_Vendas_De_Lado não existe no Quorvane.")}};
    }
    if (!m_tabelas.disponiveis()) {
        return {{false, 0,
                 nome + QStringLiteral(" não foi posto de lado: o registro da importação (QuorPelmora_Importacoes) não "
                                       "existe no Quorvane.")}};
    }
    // The queue row leaves with the last sale of a batch, so a batch without one may be wholly
    // aside already. The records are searched to give the user that answer, with its number,
    // instead of "not in the queue".
    if (leLote(QStringLiteral("VALIDACAODTO"), lote).isEmpty()) {
        // Already aside, or not there at all?
        for (const VendaDeLado &v : deLado()) {
            if (v.lote == lote && (!cupom || InteiroPdv(v.cupom) == cupom)) {
                return {{false, v.id, nome + QStringLiteral(" já está de lado (registro #%1).").arg(v.id)}};
            }
        }
        return {{false, 0, nome + QStringLiteral(" não foi posto de lado: o lote não está na fila do Pelmora (VALIDACAODTO).")}};
    }

    // The batch's sales, one per coupon number, in the order of their headers.
    std::vector<Venda> vendas;
    for (const LinhaGuardada &c : leLote(QStringLiteral("VENDADTO"), lote)) {
        const QString numero = texto(valor(c, u"NUMCUPOM"));
        const std::optional<qint64> n = InteiroPdv(valor(c, u"NUMCUPOM"));
        // A readable number is compared as a number, an unreadable one as text. Two headers with
        // NUMCUPOM 51 thus become one Venda with two cabecalhos, and its register, date and
        // cancellation are those of the first.
        auto it =
            std::find_if(vendas.begin(), vendas.end(), [&](const Venda &v) { return n ? v.numero == n : v.cupom == numero; });
        if (it == vendas.end()) {
            vendas.push_back({numero,
                              n,
                              texto(valor(c, u"NUMSERIE")),
                              texto(valor(c, u"DATAMOVI")),
                              texto(valor(c, u"CANCELADA")) == QLatin1String("S"),
                              {}});
            // push_back may move the vector's storage, so the iterator is taken again before the
            // header is added through it.
            it = std::prev(vendas.end());
        }
        it->cabecalhos << c;
    }
    if (cupom) {
        // Here cupom has a value, so sales without a readable number are dropped as well; those
        // are reached only by asking for the whole batch.
        std::erase_if(vendas, [&](const Venda &v) { return v.numero != cupom; });
        if (vendas.empty()) {
            // The batch is still queued for the sake of its other sales, but this coupon may have
            // been put aside earlier.
            for (const VendaDeLado &v : deLado()) {
                if (v.lote == lote && InteiroPdv(v.cupom) == cupom) {
                    return {{false, v.id, nome + QStringLiteral(" já está de lado (registro #%1).").arg(v.id)}};
                }
            }
            return {{false, 0, nome + QStringLiteral(" não está no Pelmora.")}};
        }
    } else if (vendas.empty()) {
        return {{false, 0, nome + QStringLiteral(" não tem vendas no Pelmora.")}};
    }

    std::vector<ResultadoDeLado> resultados;
    // Each sale is decided and moved before the next is looked at, and move reads the batch again
    // each time. With coupons 51 and 52 both accepted, 51 takes just its own rows; 52 then finds
    // no other sale and, if nothing else holds the batch, takes the remaining rows and the queue
    // row. If 52 is refused, the queue row stays.
    for (const Venda &v : vendas) {
        const Decisao d = decide(lote, v);
        if (!d.poe) {
            resultados.push_back({false, 0, nomeDaVenda(v.cupom, lote) + QStringLiteral(" não foi posto de lado: ") + d.texto});
            continue;
        }
        resultados.push_back(move(lote, v, d.texto, motivo, usuario));
    }
    return resultados;
}

// Only a sale that waits because of an error goes: one the ERP holds already, or that the
// import would take now, stays.
VendasDeLado::Decisao VendasDeLado::decide(const QString &lote, const Venda &venda)
{
    // Three sources are asked in turn, and the first with an answer decides: the ERP's own
    // records, what the import remembers, and last a trial of the import. The ERP comes first
    // because an old remembered error must not put aside a sale that has arrived since.
    db::Query &caixa = m_sql->caixa;
    caixa.close();
    caixa.setParam(QStringLiteral("Serie"), venda.caixa);
    caixa.open();
    const std::optional<QDate> dia = DataPdv(venda.dataMovi);
    // The ERP can be searched only by register, day and number together. If one of them is
    // missing, the sale can't be found there and the later checks decide.
    if (!caixa.isEmpty() && dia && venda.numero) {
        const qint64 idCaixa = db::GetFieldInt64(caixa.field(QStringLiteral("Id_Caixa")));
        const QVariant serie = caixa.field(QStringLiteral("Controle_Serie")).value();
        bool registrada = false;
        // The import record speaks of the sale, not of its cancellation, so it is not consulted
        // for a cancelled one: finding it would not show that the cancellation has arrived.
        if (!venda.cancelada) {
            db::Query &r = m_sql->registrada;
            r.close();
            r.setParam(QStringLiteral("Id_Caixa"), static_cast<qint32>(idCaixa));
            // kRegistrada compares the series with `=`, which a null never satisfies, so an empty
            // QString stands in for it. kNota compares with `<=>` and is given the null itself.
            r.setParam(QStringLiteral("Serie"), serie.isNull() ? QString() : texto(serie));
            r.setParam(QStringLiteral("Numero"), static_cast<qint32>(*venda.numero));
            r.setParam(QStringLiteral("Dia"), *dia);
            r.open();
            registrada = db::GetFieldInt(r.field(0)) > 0;
            r.close();
        }
        db::Query &n = m_sql->nota;
        n.close();
        n.setParam(QStringLiteral("Numero"), static_cast<qint32>(*venda.numero));
        n.setParam(QStringLiteral("Controle_Serie"), serie);
        n.setParam(QStringLiteral("Dia"), QDateTime(*dia, QTime(0, 0)));
        n.setParam(QStringLiteral("Dia_Seguinte"), QDateTime(dia->addDays(1), QTime(0, 0)));
        n.setParam(QStringLiteral("Id_Caixa"), static_cast<qint32>(idCaixa));
        n.open();
        const bool nota = !n.isEmpty();
        const bool cancelada = nota && db::GetFieldInt(n.field(QStringLiteral("Situacao"))) == 1;
        n.close();
        // A sale counts as present when its import record or its note exists; a cancellation only
        // when the note exists with `Situacao` 1. A cancelled sale whose note has `Situacao` 0
        // therefore goes on to the next checks.
        if (venda.cancelada ? cancelada : registrada || nota) {
            caixa.close();
            return {false, venda.cancelada
                               ? QStringLiteral("o cancelamento já está no Quorvane (o próximo ciclo só o remove do Pelmora).")
                               : QStringLiteral("a venda já está no Quorvane (o próximo ciclo só a remove do Pelmora).")};
        }
    }
    caixa.close();

    // What the import remembers of it: the sale itself, an ambiguity it is part of, or its batch.
    if (m_tabelas.pendenciasDisponiveis()) {
        db::Query &p = m_sql->pendencias;
        p.close();
        p.setParam(QStringLiteral("Fila"), FilaDoPdv(m_databases.Db_Pel_Exporta).toUtf8());
        p.setParam(QStringLiteral("Lote"), lote.toUtf8());
        p.open();
        for (p.first(); !p.eof(); p.next()) {
            const QString tipo = texto(p.field(QStringLiteral("Tipo")));
            const QString motivo = texto(p.field(QStringLiteral("Motivo")));
            const QString cupons = texto(p.field(QStringLiteral("Cupom")));
            // An entry of type V applies when register and coupon are equal, or when it is an
            // ambiguity whose list has this coupon. From `Cupom` "51,52/7" the part before the
            // first slash is "51,52", split into 51 and 52, so coupon 52 matches and coupon 5 does
            // not. Whole items are compared, not pieces of text.
            const bool daVenda =
                tipo == QLatin1String("V") &&
                ((texto(p.field(QStringLiteral("Caixa"))) == venda.caixa && cupons == venda.cupom) ||
                 (motivo.startsWith(QLatin1String("ambiguo/")) && cupons.section(u'/', 0, 0).split(u',').contains(venda.cupom)));
            // An entry for the batch applies to each of its sales, except the one with the reason
            // "sem-id".
            const bool doLote = tipo == QLatin1String("L") && motivo != QLatin1String("sem-id");
            if (daVenda || doLote) {
                // The text is taken before the query is closed. It becomes the `Erro` of the
                // record, and move deletes the entry it came from.
                Decisao d{true, texto(p.field(QStringLiteral("Texto")))};
                p.close();
                return d;
            }
        }
        p.close();
    }

    // Nothing remembered: the import's own check of it, now.
    db::Query &vendas = m_sql->vendasPel;
    vendas.close();
    LotesPdv::leLote(LotesPdv::Vendas, vendas, lote);
    const QVariant chave = valor(venda.cabecalhos.front(), u"VENDADTO_ID");
    // The trial works on the row the query stands on, so it is placed on the sale's first header
    // by key. The query stays open until the trial is over.
    if (!vendas.locate(QStringLiteral("VENDADTO_ID"), chave)) {
        vendas.close();
        return {false, QStringLiteral("a venda não está mais no Pelmora.")};
    }
    EnsaioDaVenda ensaio(m_databases, m_log, m_buildNumber, m_tabelas);
    const EnsaioDaVenda::Ensaio e = ensaio.ensaia(lote, vendas);
    vendas.close();
    switch (e.resultado) {
    case EnsaioDaVenda::Resultado::Recusada:
        return {true, e.texto};
    case EnsaioDaVenda::Resultado::JaImportada:
        return {false, QStringLiteral("a venda já está no Quorvane (o próximo ciclo só a remove do Pelmora).")};
    // A trial without a clear answer moves nothing: only a definite refusal by the import is a
    // reason to put a sale aside.
    case EnsaioDaVenda::Resultado::Incerta:
        return {false,
                QStringLiteral("não foi possível conferir a venda agora (") + e.texto + QStringLiteral("); tente de novo.")};
    case EnsaioDaVenda::Resultado::Importaria:
        break;
    }
    return {false, QStringLiteral("a venda não aguarda por erro: o Quorvane a aceita, e o próximo ciclo a importa.")};
}

// Collects the sale's rows, checks that they can be deleted by key, stores them in the ERP,
// deletes them from the point of sale and marks the record L. The order matters: an interruption
// after the commit leaves the rows in both places, which completaPendentes can settle, while
// deleting first could leave them in neither.
ResultadoDeLado VendasDeLado::move(const QString &lote, const Venda &venda, const QString &erro, const QString &motivo,
                                   const QString &usuario)
{
    const QString nome = nomeDaVenda(venda.cupom, lote);
    // Without a readable number no row matches, not even one whose own number is unreadable. Such
    // a sale takes items and payments along only when it is the last of its batch.
    const auto doCupom = [&](const LinhaGuardada &l) {
        return venda.numero && InteiroPdv(valor(l, u"NUMCUPOM")) == venda.numero;
    };
    QList<LinhaGuardada> linhas = venda.cabecalhos;
    const QList<LinhaGuardada> itens = leLote(QStringLiteral("ITEMVENDADTO"), lote);
    const QList<LinhaGuardada> pagamentos = leLote(QStringLiteral("PAGAMENTODTO"), lote);
    // Cards and cheques go with the sale whose payment names their GUID, unless another
    // sale's payment names it too (those wait for the point of sale to mend them).
    QSet<QString> guids, outrosGuids;
    for (const LinhaGuardada &p : pagamentos) {
        const QVariant g = valor(p, u"GUID");
        if (g.isValid() && !g.isNull()) {
            (doCupom(p) ? guids : outrosGuids).insert(texto(g));
        }
    }
    // If a payment of coupon 51 and one of coupon 52 both name GUID A, then A is in both sets and
    // its card or cheque stays behind. If only 51 names it, the card goes with 51.
    const auto doPagamento = [&](const LinhaGuardada &l) {
        const QVariant g = valor(l, u"GUID");
        return g.isValid() && !g.isNull() && guids.contains(texto(g)) && !outrosGuids.contains(texto(g));
    };
    // The batch's other rows go too when nothing else of it is left.
    int outrasVendas = 0;
    for (const LinhaGuardada &c : leLote(QStringLiteral("VENDADTO"), lote)) {
        // Headers are compared as whole rows, so the sale's own headers, read again here, don't
        // count. One that arrived or changed since the first reading does count, and keeps the
        // batch in the queue.
        outrasVendas += venda.cabecalhos.contains(c) ? 0 : 1;
    }
    db::Query &reducoes = m_sql->reducoesPel;
    reducoes.close();
    reducoes.setParam(QStringLiteral("ID"), lote);
    reducoes.open();
    const bool ultima = outrasVendas == 0 && db::GetFieldInt(reducoes.field(0)) == 0;
    reducoes.close();

    const auto junta = [&](const QList<LinhaGuardada> &tabela, const std::function<bool(const LinhaGuardada &)> &daVenda) {
        for (const LinhaGuardada &l : tabela) {
            // For the last sale the test is skipped and all rows of the table go, including those
            // that match no coupon or payment. Otherwise they would be left in a batch that has no
            // queue row.
            if (ultima || daVenda(l)) {
                linhas << l;
            }
        }
    };
    junta(itens, doCupom);
    junta(pagamentos, doCupom);
    junta(leLote(QStringLiteral("CARTAODTO"), lote), doPagamento);
    junta(leLote(QStringLiteral("CHEQUEDTO"), lote), doPagamento);
    // Read even when the queue row stays, because its CODLOJA is kept in the record; a later
    // restore may need it to write a new queue row.
    const QList<LinhaGuardada> filas = leLote(QStringLiteral("VALIDACAODTO"), lote);
    if (ultima) {
        linhas << leLote(QStringLiteral("TITULODTO"), lote) << leLote(QStringLiteral("BAIXATITULODTO"), lote) << filas;
    }
    // Rows are deleted by primary key, so a table without one rules out the move. All the tables
    // are checked before the first write, so this refusal leaves both databases as they were.
    for (const QString &tabela : kTabelas) {
        if (m_databases.Db_Pel_Exporta.keyColumns(tabela).isEmpty()) {
            return {false, 0,
                    nome + QStringLiteral(" não foi posto de lado: a tabela ") + tabela +
                        QStringLiteral(" do Pelmora não tem chave primária.")};
        }
    }

    const QVariant codigoLoja = filas.isEmpty() ? QVariant() : valor(filas.front(), u"CODLOJA");
    db::Query &caixa = m_sql->caixa;
    caixa.close();
    caixa.setParam(QStringLiteral("Serie"), venda.caixa);
    caixa.open();
    // A register the ERP doesn't know is no obstacle: the record keeps a null `Id_Caixa`, and the
    // serial as written stays in `Caixa`.
    const QVariant idCaixa = caixa.isEmpty() ? QVariant() : caixa.field(QStringLiteral("Id_Caixa")).value();
    caixa.close();
    const std::optional<QDate> dia = DataPdv(venda.dataMovi);
    const LinhaGuardada &cabecalho = venda.cabecalhos.front();
    const std::optional<double> totvenda = NumeroPdv(valor(cabecalho, u"TOTVENDA"));
    // A surcharge or discount that is missing or unreadable counts as zero. Without a readable
    // TOTVENDA there is no total at all, rather than one made of the adjustments. For 100.00 with
    // 5.00 added and 2.50 off, the total is 102.50, passed on as 1025000.
    const auto opcional = [&](QStringView coluna) { return NumeroPdv(valor(cabecalho, coluna)).value_or(0); };
    const QVariant total =
        totvenda ? QVariant(db::ToFixed4(*totvenda + opcional(u"VALACRES") - opcional(u"VALDESC"))) : QVariant();
    const QString fila = FilaDoPdv(m_databases.Db_Pel_Exporta);
    const QDateTime em = m_databases.Data_Hora_Servidor();

    // In the ERP first, committed: from here on the move is completed whatever happens.
    qint64 id = 0;
    // The new record and the deletion of the remembered entries are one transaction: if either
    // fails, the sale is still in the point of sale and still remembered as waiting.
    db::InTransaction(m_databases.Db_Quor, [&] {
        const db::ResultSet rs = m_databases.Db_Quor.execute(
            QString::fromUtf8(kInsere),
            {{QStringLiteral("fila"), fila.toUtf8()},
             {QStringLiteral("lote"), lote.toUtf8()},
             {QStringLiteral("cupom"), venda.cupom},
             {QStringLiteral("caixa"), venda.caixa},
             {QStringLiteral("id_caixa"), idCaixa},
             {QStringLiteral("dia"), dia ? QVariant(*dia) : QVariant()},
             {QStringLiteral("total"), total},
             {QStringLiteral("cancelada"), venda.cancelada ? QStringLiteral("S") : QStringLiteral("N")},
             {QStringLiteral("codigo_loja"), InteiroPdv(codigoLoja) ? QVariant(*InteiroPdv(codigoLoja)) : QVariant()},
             {QStringLiteral("motivo"), motivo},
             {QStringLiteral("erro"), erro},
             {QStringLiteral("usuario"), usuario},
             {QStringLiteral("em"), em},
             {QStringLiteral("linhas"), QString::fromUtf8(LinhasParaJson(linhas))}});
        id = static_cast<qint64>(rs.insertId);
        if (m_tabelas.pendenciasDisponiveis()) {
            db::Query &e = m_sql->esquece;
            e.setParam(QStringLiteral("Fila"), fila.toUtf8());
            e.setParam(QStringLiteral("Lote"), lote.toUtf8());
            // With 1 all entries of the batch go, because the batch leaves the queue; with 0 only
            // those of type V with this register and coupon. An ambiguity shared with other sales
            // then stays.
            e.setParam(QStringLiteral("Todo"), ultima ? 1 : 0);
            e.setParam(QStringLiteral("Caixa"), venda.caixa.toUtf8());
            e.setParam(QStringLiteral("Cupom"), venda.cupom.toUtf8());
            e.execute();
        }
    });
    passo("guardada");
    // The record is committed by now, so a failed removal is not undone. It stays in G with its id
    // reported, and the import's next cycle completes it. A failure that ends the connection work
    // leaves it in G too.
    try {
        removeDoPdv(linhas);
    } catch (const std::exception &e) {
        repassaSeEncerra(e);
        const QString texto =
            nome + QStringLiteral(" foi guardado no Quorvane (registro #%1), mas a remoção do Pelmora falhou: ").arg(id) +
            mensagem(e) + QStringLiteral("; o próximo ciclo de importação a conclui.");
        m_log.Registra_Erro(texto);
        return {false, id, texto};
    }
    passo("removida");
    // Marked only once the deletion has returned: in L the record is no longer looked at by
    // completaPendentes, so rows still in the point of sale would remain there.
    marca(id, Estado::DeLado);

    QString descricao = QStringLiteral("caixa ") + venda.caixa;
    if (dia) {
        descricao += QStringLiteral(", dia ") + dia->toString(QStringLiteral("dd/MM/yyyy"));
    }
    if (total.isValid()) {
        // The total is still in ten-thousandths here, as it was passed to the insert.
        descricao += QStringLiteral(", total ") + DinheiroErp(total.toLongLong());
    }
    if (venda.cancelada) {
        descricao += QStringLiteral(", cancelamento");
    }
    const QString texto = QStringLiteral("Venda posta de lado por ") + usuario + QStringLiteral(": cupom ") + venda.cupom +
                          QStringLiteral(" do lote ") + lote + QStringLiteral(" (") + descricao +
                          QStringLiteral("), %1 linhas do Pelmora").arg(linhas.size()) +
                          (ultima ? QStringLiteral(" com a fila do lote") : QString()) +
                          QStringLiteral(", registro #%1. Motivo: ").arg(id) + motivo + QStringLiteral(". Aguardava por: ") +
                          erro + QStringLiteral(" Para devolvê-la ao Pelmora: QuorPelmora --restore %1").arg(id);
    m_log.Registra_Erro(texto);
    return {true, id, texto};
}

// The rows by their own keys, in one transaction of the point of sale: a row already gone
// (an interrupted move done again) is no error.
void VendasDeLado::removeDoPdv(const QList<LinhaGuardada> &linhas)
{
    db::Connection &pdv = m_databases.Db_Pel_Exporta;
    db::InTransaction(pdv, [&] {
        QString tabelaAberta;
        db::rowwriter::Target alvo;
        db::rowwriter::RowStatement comando;
        for (const LinhaGuardada &l : linhas) {
            confereTabela(l.tabela);
            // The columns and the delete statement are prepared when the table changes from one
            // row to the next. The rows come grouped by table, so this happens once for each
            // table.
            if (l.tabela != tabelaAberta) {
                db::Query &colunas = m_sql->colunasPel;
                colunas.close();
                colunas.setMacro(QStringLiteral("Tabela"), QuoteName(l.tabela));
                colunas.open();
                alvo = db::rowwriter::TargetOf(QStringLiteral("VendasDeLado"), colunas.columns());
                colunas.close();
                comando = db::rowwriter::Delete(alvo, pdv.keyColumns(l.tabela));
                tabelaAberta = l.tabela;
            }
            QVector<QVariant> chaves;
            // The values are matched to the statement's placeholders in the order comando.keys
            // gives, and found in the kept row by the column's name in the table. The keys were
            // stored with the exact values read, so they find the same rows again.
            for (int i : comando.keys) {
                chaves << valor(l, alvo.columns[i].orgName);
            }
            pdv.executePositional(comando.sql, chaves);
        }
    });
}

// Looks only at the first kept header, by its primary key; that is enough because recolocaNoPdv
// inserts everything or nothing. With no key or no header it answers false, and the caller then
// tries the insert.
bool VendasDeLado::estaNoPdv(const QList<LinhaGuardada> &linhas)
{
    db::Connection &pdv = m_databases.Db_Pel_Exporta;
    const QStringList chaves = pdv.keyColumns(QStringLiteral("VENDADTO"));
    if (chaves.isEmpty()) {
        return false;
    }
    for (const LinhaGuardada &l : linhas) {
        if (l.tabela != QLatin1String("VENDADTO")) {
            continue;
        }
        QStringList onde;
        QVector<QVariant> valores;
        for (const QString &c : chaves) {
            onde << QuoteName(c) + QStringLiteral(" = ?");
            valores << valor(l, c);
        }
        const db::ResultSet rs = pdv.executePositional(
            QStringLiteral("Select Count(*) From `VENDADTO` Where ") + onde.join(QStringLiteral(" And ")), valores);
        return !rs.rows.empty() && rs.rows.front().value(0).toInt() > 0;
    }
    return false;
}

// The rows inserted as they were, their own keys included, in one transaction of the point
// of sale, with a queue row for the batch when it has none any more.
void VendasDeLado::recolocaNoPdv(const VendaDeLado &v, const QList<LinhaGuardada> &linhas)
{
    db::Connection &pdv = m_databases.Db_Pel_Exporta;
    db::InTransaction(pdv, [&] {
        bool comFila = false;
        // The outer loop follows kTabelas, whatever the order of the kept rows, so headers go in
        // before items and the queue row last. Any exception inside ends the transaction and no
        // row goes back.
        for (const QString &tabela : kTabelas) {
            db::rowwriter::Target alvo;
            bool aberta = false;
            for (const LinhaGuardada &l : linhas) {
                confereTabela(l.tabela);
                if (l.tabela != tabela) {
                    continue;
                }
                // The table's columns are read at its first row and used for the rest; a table
                // without kept rows is not queried.
                if (!aberta) {
                    db::Query &colunas = m_sql->colunasPel;
                    colunas.close();
                    colunas.setMacro(QStringLiteral("Tabela"), QuoteName(tabela));
                    colunas.open();
                    alvo = db::rowwriter::TargetOf(QStringLiteral("VendasDeLado"), colunas.columns());
                    colunas.close();
                    aberta = true;
                }
                // Each kept column goes back to the column of that name the table has now.
                QVector<bool> atribuida(alvo.columns.size(), false);
                // Both lists are indexed by the table's present columns. A column the table has
                // gained since then stays unassigned.
                QVector<QVariant> valores(alvo.columns.size());
                for (qsizetype c = 0; c < l.colunas.size(); ++c) {
                    const auto coluna = std::find_if(alvo.columns.cbegin(), alvo.columns.cend(), [&](const db::Column &col) {
                        return col.name.compare(l.colunas[c], Qt::CaseInsensitive) == 0;
                    });
                    // A kept value with no column to go to stops the whole restore, as dropping it
                    // would bring back a sale that differs from the one put aside.
                    if (coluna == alvo.columns.cend()) {
                        throw Error(
                            QStringLiteral("a coluna %1 da tabela %2 não existe mais no Pelmora").arg(l.colunas[c], tabela));
                    }
                    const auto i = std::distance(alvo.columns.cbegin(), coluna);
                    atribuida[i] = true;
                    valores[i] = l.valores[c];
                }
                const db::rowwriter::RowStatement comando = db::rowwriter::Insert(alvo, atribuida);
                QVector<QVariant> parametros;
                // comando.values gives the column index for each placeholder, in order, so the
                // parameters follow the statement and not the kept row.
                for (int i : comando.values) {
                    parametros << valores[i];
                }
                pdv.executePositional(comando.sql, parametros);
                comFila = comFila || tabela == QLatin1String("VALIDACAODTO");
            }
        }
        // A sale moved while others stayed in the batch has no queue row among its own, and the
        // batch may have left the queue since. Without a queue row the restored rows would not be
        // picked up. The query runs on the same connection, so inside this transaction.
        if (!comFila && leLote(QStringLiteral("VALIDACAODTO"), v.lote).isEmpty()) {
            db::Query &q = m_sql->novaFila;
            q.setParam(QStringLiteral("CODLOJA"), v.codigoLoja);
            q.setParam(QStringLiteral("ID"), v.lote);
            q.execute();
        }
    });
}

// The step's state from the one before it (the drawing in the header).
void VendasDeLado::marca(qint64 id, Estado estado, const QString &usuario)
{
    const auto anterior = [estado] {
        switch (estado) {
        case Estado::DeLado:
            return Estado::Guardada;
        case Estado::Voltando:
            return Estado::DeLado;
        case Estado::Restaurada:
            return Estado::Voltando;
        // G is written by the insert alone and has no predecessor. Asked for here, it would only
        // set G on a record already in G.
        case Estado::Guardada:
            break;
        }
        return Estado::Guardada;
    };
    db::Query &q = m_sql->marca;
    // The values of Estado are the state letters themselves, so the cast gives the character
    // stored in the column.
    q.setParam(QStringLiteral("Estado"), QString(QChar(static_cast<char>(estado))));
    q.setParam(QStringLiteral("Anterior"), QString(QChar(static_cast<char>(anterior()))));
    q.setParam(QStringLiteral("Em"), m_databases.Data_Hora_Servidor());
    q.setParam(QStringLiteral("Por"), usuario);
    q.setParam(QStringLiteral("Id"), static_cast<qint32>(id));
    q.execute();
}

// A restore that put nothing back: the record is aside again.
void VendasDeLado::volta(qint64 id)
{
    db::Query &m = m_sql->marca;
    m.setParam(QStringLiteral("Estado"), QStringLiteral("L"));
    m.setParam(QStringLiteral("Anterior"), QStringLiteral("V"));
    m.setParam(QStringLiteral("Em"), QVariant());
    m.setParam(QStringLiteral("Por"), QVariant());
    m.setParam(QStringLiteral("Id"), static_cast<qint32>(id));
    m.execute();
}

std::optional<VendaDeLado> VendasDeLado::registro(qint64 id)
{
    db::Query &q = m_sql->registro;
    q.close();
    q.setParam(QStringLiteral("Id"), static_cast<qint32>(id));
    q.open();
    std::optional<VendaDeLado> v;
    if (!q.isEmpty()) {
        v = deRegistro(q);
    }
    q.close();
    return v;
}

// Sends one record back to the point of sale. All refusals come before the record is marked V, so
// up to there nothing has changed in either database.
ResultadoDeLado VendasDeLado::restaura(qint64 id, const QString &usuario)
{
    const QString nome = QStringLiteral("A venda de lado #%1").arg(id);
    if (!prepara()) {
        return {false, id,
                nome + QStringLiteral(" não foi restaurada: a tabela QuorPelmora_Vendas_De_Lado não existe no Quorvane.")};
    }
    std::optional<VendaDeLado> v = registro(id);
    if (!v) {
        return {false, id, QStringLiteral("Não há venda de lado com o registro #%1.").arg(id)};
    }
    const QString fila = FilaDoPdv(m_databases.Db_Pel_Exporta);
    // The rows belong to the database they were taken from. In another one their keys could clash
    // with, or be taken for, other sales.
    if (v->fila != fila) {
        return {false, id,
                nome + QStringLiteral(" veio de outra fila do Pelmora (") + v->fila +
                    QStringLiteral("): restaure-a com as configurações que usam essa fila.")};
    }
    if (v->estado == u'R') {
        return {false, id,
                nome + QStringLiteral(" já foi restaurada em ") + v->restauradaEm.toString(QStringLiteral("dd/MM/yyyy hh:mm")) +
                    QStringLiteral(" por ") + v->restauradaPor + u'.'};
    }
    // G and V are moves in progress or interrupted. They are for completaPendentes to finish, and
    // starting a restore on top of one would mix two moves.
    if (v->estado != u'L') {
        return {false, id, nome + QStringLiteral(" não foi restaurada: a mudança anterior dela não terminou (veja o log).")};
    }
    // registro gives only the description of the record and closes its query, so the same query
    // runs once more to fetch the kept rows.
    db::Query &q = m_sql->registro;
    q.close();
    q.setParam(QStringLiteral("Id"), static_cast<qint32>(id));
    q.open();
    const QByteArray json = texto(q.field(QStringLiteral("Linhas"))).toUtf8();
    q.close();
    const std::optional<QList<LinhaGuardada>> linhas = LinhasDeJson(json);
    if (!linhas) {
        return {false, id, nome + QStringLiteral(" não foi restaurada: o registro não guarda linhas legíveis.")};
    }
    // The point of sale may have sent the same coupon again since: two would wait then.
    const std::optional<qint64> numero = InteiroPdv(v->cupom);
    for (const LinhaGuardada &c : leLote(QStringLiteral("VENDADTO"), v->lote)) {
        // The coupon is compared as a number, like in poeDeLado; one without a readable number
        // skips this check.
        if (numero && InteiroPdv(valor(c, u"NUMCUPOM")) == numero) {
            return {false, id,
                    nome + QStringLiteral(" não foi restaurada: o Pelmora já tem o cupom ") + v->cupom +
                        QStringLiteral(" do lote ") + v->lote + u'.'};
        }
    }

    marca(id, Estado::Voltando, usuario);
    // The mark changes nothing if the record left L since it was read above, and says nothing
    // about it. Reading the state back shows whether the record is in V before any row is
    // inserted.
    if (registro(id).value_or(VendaDeLado{}).estado != u'V') {
        return {false, id, nome + QStringLiteral(" não foi restaurada: o registro mudou enquanto isso.")};
    }
    passo("voltando");
    try {
        recolocaNoPdv(*v, *linhas);
    } catch (const std::exception &e) {
        // A failure that ends the connection work leaves the record in V, since it may be unknown
        // whether the insert was committed; completaPendentes then finds out. Other failures undo
        // the insert, so the record can return to L at once.
        repassaSeEncerra(e);
        volta(id); // nothing went back: the sale stays aside
        return {false, id, nome + QStringLiteral(" não foi restaurada: ") + mensagem(e) + u'.'};
    }
    passo("recolocada");
    marca(id, Estado::Restaurada);
    const QString texto = QStringLiteral("Venda de lado #%1 (cupom ").arg(id) + v->cupom + QStringLiteral(" do lote ") + v->lote +
                          QStringLiteral(") devolvida ao Pelmora por ") + usuario +
                          QStringLiteral(", com %1 linhas; o próximo ciclo de importação a processa.").arg(linhas->size());
    m_log.Registra_Log(texto);
    return {true, id, texto};
}

// All records of all queues, restored ones included, newest first. deLado is the narrower list,
// for the configured queue and without the restored ones.
QList<VendaDeLado> VendasDeLado::lista()
{
    if (!prepara()) {
        return {};
    }
    db::Query &q = m_sql->lista;
    q.close();
    q.setMacro(QStringLiteral("Filtro"), QStringLiteral("Order By `Id` Desc"));
    q.open();
    QList<VendaDeLado> out;
    for (q.first(); !q.eof(); q.next()) {
        out << deRegistro(q);
    }
    q.close();
    return out;
}

namespace {

// Takes only a connection and a queue and builds its own query, so deLado and leDeLado can share
// it. G and V are included along with L: until a record is R, its sale counts as aside.
QList<VendaDeLado> consultaDeLado(db::Connection &erp, const QString &fila)
{
    db::Query q(erp, QStringLiteral("De_Lado_Lista_Quor_Query"),
                QStringLiteral("Select ") + QString::fromUtf8(kColunasDoRegistro) +
                    QStringLiteral(" From `QuorPelmora_Vendas_De_Lado` Where `Fila` = :Fila And `Estado` <> 'R' Order By `Id`"));
    q.setParam(QStringLiteral("Fila"), fila.toUtf8());
    q.open();
    QList<VendaDeLado> out;
    for (q.first(); !q.eof(); q.next()) {
        out << deRegistro(q);
    }
    return out;
}

} // namespace

QList<VendaDeLado> VendasDeLado::deLado()
{
    if (!prepara()) {
        return {};
    }
    return consultaDeLado(m_databases.Db_Quor, FilaDoPdv(m_databases.Db_Pel_Exporta));
}

// Needs no prepara and creates nothing: where the table doesn't exist, no sale was ever put aside
// and the list is empty. The fila must be written in the form FilaDoPdv gives.
QList<VendaDeLado> VendasDeLado::leDeLado(db::Connection &erp, const QString &fila)
{
    db::Query existe(erp, QStringLiteral("Tabela_De_Lado_Query"), QString::fromUtf8(kTabela));
    existe.open();
    if (db::GetFieldInt(existe.field(0)) == 0) {
        return {};
    }
    return consultaDeLado(erp, fila);
}

} // namespace qp::import
