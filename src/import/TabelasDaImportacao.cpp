#include "import/TabelasDaImportacao.h"

#include "db/BatchInsert.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Field.h"
#include "db/FieldHelpers.h"
#include "log/ActivityLog.h"

#include <QSet>
#include <algorithm>
#include <optional>
#include <utility>

namespace qp::import {

namespace {

// The import's own tables (TabelasDaImportacao). What it stored, by identity: a sale ('V',
// its invoice), a cancellation ('C') or a Z-reduction ('Z'), each under its register, the
// register's series control ('' for none), the coupon number (0 for a reduction) and the
// day. The primary key makes a second store of the same identity fail on every node of a
// cluster, where locks and named locks hold on one node only.
const char *const kImportacoes_Quor_Create = R"SQL(Create Table If Not Exists `QuorPelmora_Importacoes` (
   `Tipo`           Char(1)      Not Null,
   `Id_Caixa`       Int          Not Null,
   `Controle_Serie` Varchar(10)  Not Null,
   `Numero`         Int          Not Null,
   `Dia`            Date         Not Null,
   `Id_Nota`        Int          Null,
   `Lote`           Varchar(255) Null,
   `Importado_Em`   Datetime     Not Null,
   Primary Key (`Tipo`, `Id_Caixa`, `Controle_Serie`, `Numero`, `Dia`)
) Engine=InnoDB Default Charset=utf8mb4)SQL";

// How long a batch ID the record holds, and in which character set (a table made by an
// earlier version holds 64 characters, in the database's default set).
const char *const kImportacoes_Lote_Query = R"SQL(Select
   `Character_Maximum_Length`, `Character_Set_Name`
From
   `information_schema`.`Columns`
Where
   `Table_Schema` = Database()
And
   Lower(`Table_Name`) = 'quorpelmora_importacoes'
And
   Lower(`Column_Name`) = 'lote')SQL";

// Made wider in place (the column's character set stays): a batch ID of the point of sale
// up to 255 characters is recorded whole.
const char *const kImportacoes_Lote_Alter = "Alter Table `QuorPelmora_Importacoes` Modify `Lote` Varchar(255) Null";

// Who works on each queue, until when: a lease taken and renewed by a conditional update.
const char *const kFilas_Quor_Create = R"SQL(Create Table If Not Exists `QuorPelmora_Filas` (
   `Fila`   Varchar(64)  Not Null,
   `Dono`   Varchar(100) Not Null,
   `Expira` Datetime(3)  Not Null,
   Primary Key (`Fila`)
) Engine=InnoDB)SQL";

// What waits in a queue and was reported (FalhasDaFila): one row per item, keyed by the
// queue (the point-of-sale export database as the instance reaches it), the kind ('V' a
// sale, 'Z' a Z-reduction, 'L' a batch, 'P' a failure on the point of sale's side), the
// batch, the register and the coupon, all as the point of sale wrote them and compared
// byte for byte; with the motive and text of its report, when it was first reported and
// when last reported or reminded.
const char *const kPendencias_Quor_Create = R"SQL(Create Table If Not Exists `QuorPelmora_Pendencias` (
   `Fila`        Varbinary(255)  Not Null,
   `Tipo`        Char(1)         Not Null,
   `Lote`        Varbinary(1024) Not Null,
   `Caixa`       Varbinary(255)  Not Null,
   `Cupom`       Varbinary(255)  Not Null,
   `Motivo`      Varchar(64)     Not Null,
   `Item`        Varchar(255)    Not Null,
   `Texto`       Text            Not Null,
   `Desde`       Datetime        Not Null,
   `Relatado_Em` Datetime        Not Null,
   Primary Key (`Fila`, `Tipo`, `Lote`, `Caixa`, `Cupom`)
) Engine=InnoDB Default Charset=utf8mb4)SQL";

const char *const kTabelas_Importacao_Query = R"SQL(Select
   Lower(`Table_Name`)
From
   `information_schema`.`Tables`
Where
   `Table_Schema` = Database()
And
   Lower(`Table_Name`) In ('quorpelmora_importacoes', 'quorpelmora_filas', 'quorpelmora_pendencias'))SQL";

// Cancellations and reductions may be stored again (a cancellation queued twice, a
// reduction overwritten): their record is brought up to date.
const char *const kImportacao_Quor_Upsert = R"SQL(Insert Into `QuorPelmora_Importacoes`
   (`Tipo`, `Id_Caixa`, `Controle_Serie`, `Numero`, `Dia`, `Id_Nota`, `Lote`, `Importado_Em`)
Values
   (:Tipo, :Id_Caixa, :Controle_Serie, :Numero, :Dia, :Id_Nota, :Lote, :Importado_Em)
On Duplicate Key Update
   `Id_Nota` = Values(`Id_Nota`), `Lote` = Values(`Lote`), `Importado_Em` = Values(`Importado_Em`))SQL";

// The record's columns, as a sale's row and the upsert's parameters name them.
const QStringList kColunasDoRegistro = {QStringLiteral("Tipo"),   QStringLiteral("Id_Caixa"),    QStringLiteral("Controle_Serie"),
                                        QStringLiteral("Numero"), QStringLiteral("Dia"),         QStringLiteral("Id_Nota"),
                                        QStringLiteral("Lote"),   QStringLiteral("Importado_Em")};

} // namespace

bool CriaTabelasProprias(db::Connection &erp, log::ActivityLog &log, std::initializer_list<const char *> criacao,
                         const QString &quais, const QString &consequencia, bool &relatada)
{
    try {
        for (const char *sql : criacao) {
            erp.execute(QString::fromUtf8(sql));
        }
        return true;
    } catch (const db::DbError &e) {
        if (db::EndsConnectionWork(db::ClassifyFailure(e))) {
            throw;
        }
        if (!std::exchange(relatada, true)) {
            log.Registra_Erro(
                QStringLiteral("Não foi possível criar ") + quais +
                QStringLiteral(" no banco do Quorvane (o usuário do Quorvane precisa do direito CREATE uma vez): ") +
                e.message() + QStringLiteral(". ") + consequencia);
        }
        return false;
    }
}

TabelasDaImportacao::TabelasDaImportacao(db::Connection &erp, log::ActivityLog &log)
    : m_erp(erp),
      m_log(log),
      Tabelas_Importacao_Query(erp, QStringLiteral("Tabelas_Importacao_Query"), QString::fromUtf8(kTabelas_Importacao_Query)),
      Importacoes_Lote_Query(erp, QStringLiteral("Importacoes_Lote_Query"), QString::fromUtf8(kImportacoes_Lote_Query)),
      Importacao_Quor_Upsert(erp, QStringLiteral("Importacao_Quor_Upsert"), QString::fromUtf8(kImportacao_Quor_Upsert))
{
}

bool TabelasDaImportacao::prepara()
{
    Tabelas_Importacao_Query.close();
    Tabelas_Importacao_Query.open();
    QSet<QString> existentes;
    for (Tabelas_Importacao_Query.first(); !Tabelas_Importacao_Query.eof(); Tabelas_Importacao_Query.next()) {
        existentes.insert(Tabelas_Importacao_Query.field(0).asString());
    }
    Tabelas_Importacao_Query.close();
    m_disponiveis = existentes.contains(QStringLiteral("quorpelmora_importacoes")) &&
                    existentes.contains(QStringLiteral("quorpelmora_filas"));
    m_pendenciasDisponiveis = existentes.contains(QStringLiteral("quorpelmora_pendencias"));
    if (!m_disponiveis &&
        CriaTabelasProprias(m_erp, m_log, {kImportacoes_Quor_Create, kFilas_Quor_Create},
                            QStringLiteral("as tabelas QuorPelmora_Importacoes e QuorPelmora_Filas"),
                            QStringLiteral("A importação continua, mas só um servidor garante que cada venda entra uma vez."),
                            m_faltaRelatada)) {
        m_disponiveis = true;
        m_loteLidoEm = 0;
    }
    // Made apart from the other two: an installation whose administrator made those has the
    // import go on without this one, remembering what it reported in this process only.
    if (!m_pendenciasDisponiveis) {
        m_pendenciasDisponiveis = CriaTabelasProprias(
            m_erp, m_log, {kPendencias_Quor_Create}, QStringLiteral("a tabela QuorPelmora_Pendencias"),
            QStringLiteral("O que aguarda no Pelmora é avisado uma vez por execução do serviço."), m_faltaDePendenciasRelatada);
    }
    if (m_disponiveis) {
        m_faltaRelatada = false;
        verificaLote();
    }
    if (m_pendenciasDisponiveis) {
        m_faltaDePendenciasRelatada = false;
    }
    return m_disponiveis;
}

// Read once per connection: the column changes only by this code or an administrator's hand.
void TabelasDaImportacao::verificaLote()
{
    if (m_loteLidoEm == m_erp.generation()) {
        return;
    }
    const auto le = [this] {
        Importacoes_Lote_Query.close();
        Importacoes_Lote_Query.open();
        m_loteMax = db::GetFieldInt(Importacoes_Lote_Query.field(0));
        m_loteCharset = Importacoes_Lote_Query.field(1).asString().toLower();
        Importacoes_Lote_Query.close();
    };
    le();
    if (m_loteMax < kLoteMax) {
        try {
            m_erp.execute(QString::fromUtf8(kImportacoes_Lote_Alter));
            le();
            m_log.Registra_Log(
                QStringLiteral("Registro da importação: a coluna Lote de QuorPelmora_Importacoes passa a comportar "
                               "%1 caracteres.")
                    .arg(m_loteMax));
        } catch (const db::DbError &e) {
            if (db::EndsConnectionWork(db::ClassifyFailure(e))) {
                throw;
            }
            if (!m_alteracaoRelatada) {
                m_alteracaoRelatada = true;
                m_log.Registra_Erro(
                    QStringLiteral("A coluna Lote de QuorPelmora_Importacoes comporta %1 caracteres e não pôde ser "
                                   "aumentada para %2 (o usuário do Quorvane precisa do direito ALTER uma vez): ")
                        .arg(m_loteMax)
                        .arg(kLoteMax) +
                    e.message() + QStringLiteral(". Um lote de ID mais longo fica no Pelmora, com o seu aviso."));
            }
        }
    }
    m_loteLidoEm = m_erp.generation();
}

bool TabelasDaImportacao::comportaLote(const QString &id) const
{
    if (!m_disponiveis) {
        return true;
    }
    if (id.size() > m_loteMax) {
        return false;
    }
    if (m_loteCharset == QLatin1String("utf8mb4")) {
        return true;
    }
    // A column of another character set than the connection's takes plain ASCII for sure;
    // utf8mb3 everything but characters beyond the basic plane.
    const bool utf8mb3 = m_loteCharset == QLatin1String("utf8mb3") || m_loteCharset == QLatin1String("utf8");
    return std::all_of(id.cbegin(), id.cend(),
                       [utf8mb3](QChar ch) { return utf8mb3 ? !ch.isSurrogate() : ch.unicode() <= 0x7f; });
}

// The sales in one statement; a cancellation or a reduction may be stored again (queued
// twice, overwritten), so their records are brought up to date one by one. A record refused
// (another importer's of the same sale) reaches the caller.
void TabelasDaImportacao::registra(const std::vector<Importacao> &importacoes)
{
    if (importacoes.empty()) {
        return;
    }
    std::optional<db::BatchInsert> vendas;
    std::optional<db::DbError> recusa;
    const auto valores = [](const Importacao &i) {
        return db::Row{i.tipo,
                       static_cast<qint32>(i.caixa),
                       i.serie.isNull() ? QString() : i.serie.toString(),
                       static_cast<qint32>(i.numero),
                       i.dia,
                       i.idNota,
                       i.lote,
                       i.em};
    };
    for (const Importacao &i : importacoes) {
        if (i.tipo == QLatin1String("V")) {
            if (!vendas) {
                vendas.emplace(m_erp, QStringLiteral("QuorPelmora_Importacoes"), kColunasDoRegistro);
                vendas->setOnRefused([&recusa](const QString &, const db::DbError &e) {
                    if (!recusa) {
                        recusa = e;
                    }
                });
            }
            vendas->add(valores(i));
            continue;
        }
        const db::Row v = valores(i);
        for (qsizetype c = 0; c < kColunasDoRegistro.size(); ++c) {
            Importacao_Quor_Upsert.setParam(kColunasDoRegistro[c], v[c]);
        }
        Importacao_Quor_Upsert.execute();
    }
    if (vendas) {
        vendas->flush();
    }
    if (recusa) {
        throw *recusa;
    }
}

} // namespace qp::import
