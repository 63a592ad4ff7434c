/*
 * Runs one export of ERP master data into the point-of-sale import database. Executa opens that
 * database, takes a named lock on it and goes through the chosen steps, ending with the closing
 * VALIDACAODTO row. A data step is described by a Passo, and executaPasso carries it out: it
 * counts the source, streams its rows, has preenche turn a source row into a target row and passes
 * the result to a BatchInsert writing on two connections. Counts, flags and the run identifier
 * collect in d->report, which stays readable after an error.
 */
#include "export/ExportacaoPelmora.h"

#include "db/BatchInsert.h"
#include "db/DbError.h"
#include "db/FieldHelpers.h"
#include "db/Query.h"
#include "db/SqlText.h"
#include "export/ExportSql.h"
#include "export/Passo.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <limits>
#include <optional>

namespace qp::exp {

namespace {

// The server's named locks take at most 64 characters.
constexpr qsizetype kNomeDaExportacaoMax = 64;

// Takes the first cell of the first row; a result without rows or columns counts as 0.
qint64 conta(db::Connection &c, const QString &sql)
{
    const db::ResultSet rs = c.execute(sql);
    return rs.rows.empty() || rs.rows.front().isEmpty() ? 0 : rs.rows.front().front().toLongLong();
}

// The project's Error carries its text as a QString; what() of other exceptions is bytes, decoded
// here in the machine's local encoding.
QString mensagem(const std::exception &e)
{
    if (const auto *err = dynamic_cast<const Error *>(&e)) {
        return err->message();
    }
    return QString::fromLocal8Bit(e.what());
}

} // namespace

db::Field Colunas::campo(db::Query &fonte, const char *nome) { return fonte.field(QLatin1String(nome)); }

// Looks the column up by index first, so a missing one gives an empty text here where campo would
// throw.
QString Colunas::texto(db::Query &fonte, const char *nome)
{
    const int i = fonte.fieldIndex(QLatin1String(nome));
    return i < 0 ? QString() : fonte.field(i).asString();
}

// Formats the moment and keeps the ASCII digits: 05/03/2024 14:07:09 becomes 05032024140709. An
// invalid date-time formats to an empty text and so gives an empty identifier.
QString Digitos_Data_Hora(const QDateTime &quando)
{
    QString digitos;
    for (const QChar c : quando.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))) {
        if (c >= u'0' && c <= u'9') {
            digitos.append(c);
        }
    }
    return digitos;
}

// The comparison is case-sensitive: "groups" ticks the step, "Groups" does not.
ExportSelection ExportSelection::FromNames(const QStringList &names)
{
    ExportSelection s;
    const bool all = names.contains(QLatin1String("all"));
    s.grupos = all || names.contains(QLatin1String("groups"));
    s.produtos = all || names.contains(QLatin1String("products"));
    s.codigosBarras = all || names.contains(QLatin1String("barcodes"));
    s.clientes = all || names.contains(QLatin1String("customers"));
    s.vendedores = all || names.contains(QLatin1String("salespersons"));
    return s;
}

ExportacaoPelmora::ExportacaoPelmora(const db::ConnectionParams &erp, const db::PosConnectionFields &pos, LogSink &log,
                                     ExportHooks hooks, const db::TlsOptions &posTls)
    : d(std::make_unique<Private>(erp, pos, posTls, log, std::move(hooks)))
{
}

// Defined here because Private is incomplete in the header. After a finished Executa the lock's
// name is already empty and the call returns at once.
ExportacaoPelmora::~ExportacaoPelmora() { liberaExportacao(); }

const QString &ExportacaoPelmora::ID_Pelmora() const { return d->ID_Pelmora; }

const ExportReport &ExportacaoPelmora::report() const { return d->report; }

void ExportacaoPelmora::setRowsPerStatement(int rows) { d->linhasPorInsert = std::max(1, rows); }

// The value is a divisor in executaPasso, so it must not reach 0.
void ExportacaoPelmora::setRowsBetweenEvents(int rows) { d->linhasEntreEventos = std::max(1, rows); }

void ExportacaoPelmora::registra(const QString &linha) { d->log.Registra_Log(linha); }

bool ExportacaoPelmora::cancelado() const { return d->hooks.cancelRequested && d->hooks.cancelRequested(); }

// The maximum is remembered even without a hook, because the end of Executa resets the bar with
// it.
void ExportacaoPelmora::progresso(int minimo, int maximo, int posicao)
{
    d->maximo = maximo;
    if (d->hooks.progress) {
        d->hooks.progress(minimo, maximo, posicao);
    }
}

// The import database as this run reaches it: two runs into the same database, from this
// process or another, would interleave their rows.
QString ExportacaoPelmora::nomeDaExportacao() const
{
    const db::ConnectionParams &pel = d->Db_Pel_Importa.params();
    const QString nome =
        QStringLiteral("QuorPelmora:Exportacao:") + pel.host + u':' + QString::number(pel.port) + u'/' + pel.database;
    if (nome.size() <= kNomeDaExportacaoMax) {
        return nome;
    }
    // The digest covers the whole name, so two long names that differ only in the part cut off
    // still get different locks. The result is exactly 64 characters: 39 of the name, the tilde
    // and 24 hexadecimal digits.
    const QString resumo = QString::fromLatin1(QCryptographicHash::hash(nome.toUtf8(), QCryptographicHash::Sha1).toHex());
    return nome.left(kNomeDaExportacaoMax - 25) + u'~' + resumo.left(24);
}

// A timeout of 0 makes Get_Lock answer at once instead of waiting for the other run. The lock
// belongs to the server session of Db_Pel_Importa, so that connection has to stay open until the
// run ends.
bool ExportacaoPelmora::adquireExportacao()
{
    const QString nome = nomeDaExportacao();
    const db::ResultSet rs =
        d->Db_Pel_Importa.execute(QStringLiteral("Select Get_Lock(:Nome, 0)"), {{QStringLiteral("nome"), nome}});
    // Get_Lock gives 1 when obtained, 0 when another session holds it and NULL on an error; only 1
    // lets the run start.
    const bool adquirida = !rs.rows.empty() && rs.rows.front().value(0).toInt() == 1;
    if (adquirida) {
        d->exportacaoAdquirida = nome;
    }
    return adquirida;
}

void ExportacaoPelmora::liberaExportacao()
{
    if (d->exportacaoAdquirida.isEmpty()) {
        return;
    }
    // The name is emptied before the release is tried, so a second call does nothing even if this
    // one fails.
    const QString nome = std::exchange(d->exportacaoAdquirida, QString());
    try {
        if (d->Db_Pel_Importa.isOpen()) {
            d->Db_Pel_Importa.execute(QStringLiteral("Select Release_Lock(:Nome)"), {{QStringLiteral("nome"), nome}});
        }
    } catch (const std::exception &) {
        // A connection that has gone took its lock with it.
    }
}

// Opened by the first step that needs it and reused by the following ones; a run refused by the
// lock returns before reaching a step.
void ExportacaoPelmora::abreErp()
{
    if (!d->Db_Quor.isOpen()) {
        d->Db_Quor.open();
    }
}

ExportReport ExportacaoPelmora::Executa(const ExportSelection &passos)
{
    d->report = ExportReport{};
    // Before the run's first line: a run that cannot start has nothing to end.
    d->Db_Pel_Importa.open();
    // Set up once the import database is open, and run on refusal, normal end and exception alike.
    // The lock is released before its connection closes, and the queries close before the
    // connections they use.
    const auto fecha = qScopeGuard([this] {
        liberaExportacao();
        d->Quor_Query.close();
        d->Pel_Entrada_Query.close();
        d->Db_Quor.close();
        d->escritaPelImporta.close();
        d->Db_Pel_Importa.close();
    });
    if (!adquireExportacao()) {
        registra(QStringLiteral("Outra exportação para o Pelmora está em andamento (") + nomeDaExportacao() +
                 QStringLiteral("); exportação não iniciada."));
        d->report.recusada = true;
        return d->report;
    }

    progresso(0, 100, 0);
    registra(QStringLiteral("Exportando Tabelas para o Pelmora ..."));
    d->ID_Pelmora = Digitos_Data_Hora(d->hooks.now ? d->hooks.now() : QDateTime::currentDateTime());
    d->report.id = d->ID_Pelmora;

    // Shared by the normal and the error path. A step without source rows leaves maximo at 0,
    // hence the range of at least 1.
    const auto fim = [this] {
        progresso(0, std::max(d->maximo, 1), 0);
        d->report.cancelada = cancelado();
        registra(d->report.cancelada ? QStringLiteral("*** Cancelado pelo usuário!")
                                     : QStringLiteral("Final da Exportação das Tabelas para o Pelmora!"));
    };
    // An exception from a step skips the remaining steps and the closing row, so an import
    // database without that row holds an incomplete run.
    try {
        if (passos.grupos && !cancelado()) {
            Exporta_Grupos();
        }
        if (passos.produtos && !cancelado()) {
            Exporta_Produtos();
        }
        if (passos.codigosBarras && !cancelado()) {
            Exporta_Codigos_Barras();
        }
        if (passos.clientes && !cancelado()) {
            Exporta_Clientes();
        }
        if (passos.vendedores && !cancelado()) {
            Exporta_Vendedores();
        }
        if (!cancelado()) {
            Finaliza_Exportacao();
        }
    } catch (...) {
        fim();
        throw;
    }
    fim();
    return d->report;
}

// contagem is a counter kept by the caller and is updated as the step goes, so it is meaningful
// after an exception too. Errors of single rows are logged and counted; other failures end the
// step and are rethrown after the cleanup.
void ExportacaoPelmora::executaPasso(const Passo &passo, ExportCounts &contagem)
{
    registra(passo.inicio);
    contagem = ExportCounts{};
    db::Query &fonte = d->Quor_Query;
    db::Query &destino = d->Pel_Entrada_Query;
    // Stays empty until the target has been opened; the cleanup and the error path test it for a
    // step that failed earlier.
    std::optional<db::BatchInsert> escritor;

    // Must come after the last flush, which can still change both the number written and the
    // number refused.
    const auto fimDoPasso = [&] {
        if (escritor) {
            contagem.exportados = static_cast<int>(escritor->written());
        }
        if (!passo.totais.isEmpty()) {
            registra(passo.totais.arg(contagem.exportados).arg(contagem.erros));
        }
        destino.close();
        fonte.close();
        d->chavesVistas.clear();
    };

    try {
        abreErp();
        // A stream does not tell its length in advance, so the count is a query of its own,
        // finished before the stream takes up the same connection.
        const int total = static_cast<int>(conta(d->Db_Quor, QString::fromUtf8(passo.conta)));
        progresso(1, total, 0);

        destino.close();
        destino.setSql(QString::fromUtf8(sql::Abertura_Destino));
        // A table name is an identifier and cannot be bound as a parameter, so it goes in as a
        // quoted macro.
        destino.setMacro(QStringLiteral("Tabela"), db::sqltext::QuoteName(passo.destino));
        destino.open();
        if (!d->escritaPelImporta.isOpen()) {
            d->escritaPelImporta.open();
        }
        escritor.emplace(d->Db_Pel_Importa, passo.destino, passo.colunas, d->linhasPorInsert);
        escritor->addConnection(d->escritaPelImporta);
        // A row goes to the writer with its column's text, the rest of its error text is made
        // only if the server refuses it.
        escritor->setOnRefused([&](const QString &texto, const db::DbError &e) {
            registra(passo.erroDaLinha + texto + QStringLiteral(" - ") + e.message());
            ++contagem.erros;
        });

        // One stream per step, on the export's own ERP connection: the server sends the rows
        // while they are turned into the target's, and the client holds one at a time.
        db::Row linha(static_cast<qsizetype>(passo.colunas.size()));
        fonte.setSql(QString::fromUtf8(passo.fonte));
        fonte.openStreamed();
        d->chavesVistas.clear();
        const auto eventos = [this] {
            if (d->hooks.processEvents) {
                d->hooks.processEvents();
            }
        };
        int numero = 0;
        for (; !fonte.eof(); fonte.next()) {
            // The count was taken a moment before the rows: the bar never runs past its end.
            ++numero;
            progresso(1, std::max(total, numero), numero);
            // A turn of the event loop costs more than a row: one every few hundred rows keeps
            // the window as responsive, and a cancel pressed in it is seen at the next row.
            const bool vezDosEventos = (numero - 1) % d->linhasEntreEventos == 0;
            // The order decides the fate of the current row. With the cancel asked first, a click
            // handled by eventos() is seen at the next row and this one is still processed;
            // otherwise this row is already dropped. With 256 rows between turns, events run at
            // rows 1, 257, 513 and so on.
            if (passo.cancelaAntesDosEventos) {
                if (cancelado()) {
                    break;
                }
                if (vezDosEventos) {
                    eventos();
                }
            } else {
                if (vezDosEventos) {
                    eventos();
                }
                if (cancelado()) {
                    break;
                }
            }
            if (passo.umaPorChave) {
                // The key is noted before preenche runs, so later rows with it are skipped even
                // when the first was left out. Skipped rows count neither as exported nor as
                // errors.
                if (!d->chavesVistas.primeiraVez(db::GetFieldInt64(d->colunas.campo(fonte, passo.umaPorChave)))) {
                    continue;
                }
            }
            // Read while the source still stands on this row: a refusal may arrive when the stream
            // has moved on.
            const QString texto = d->colunas.texto(fonte, passo.colunaDoErro);
            try {
                // The same linha is handed over for each row, so preenche has to set all of its
                // columns.
                if (!passo.preenche(fonte, linha)) {
                    ++contagem.erros;
                    continue;
                }
            } catch (const std::exception &e) {
                registra(passo.erroDaLinha + texto + QStringLiteral(" - ") + mensagem(e));
                ++contagem.erros;
                continue;
            }
            escritor->add(linha, texto);
        }
        // A cancelled loop also arrives here, so flush still sends the partly filled batch.
        fonte.close();
        escritor->flush();
    } catch (...) {
        // The rows read before the error are written as they would have been one by one.
        try {
            // A second failure while flushing is swallowed, so that the throw below passes on the
            // error that ended the step.
            if (escritor) {
                escritor->flush();
            }
        } catch (const std::exception &) {
        }
        fimDoPasso();
        throw;
    }
    fimDoPasso();
}

// Does not throw on a database or field error: it logs the message and leaves finalizada false,
// which is how the caller learns that the closing row is absent.
void ExportacaoPelmora::Finaliza_Exportacao()
{
    registra(QStringLiteral("Finalizando exportação ..."));
    db::Query &q = d->Pel_Entrada_Query;
    try {
        q.close();
        q.setSql(QString::fromUtf8(sql::Abertura_Destino));
        q.setMacro(QStringLiteral("Tabela"), db::sqltext::QuoteName(QStringLiteral("VALIDACAODTO")));
        q.open();
        q.append();
        q.field(QStringLiteral("VALIDACAODTO_ID")).setValue(d->ID_Pelmora);
        q.field(QStringLiteral("CODLOJA")).setValue(1);
        q.field(QStringLiteral("ID")).setValue(d->ID_Pelmora);
        q.post();
        q.close();
        d->report.finalizada = true;
    } catch (const std::exception &e) {
        // Drops the row left pending by append before the query is closed.
        q.cancel();
        q.close();
        registra(QStringLiteral("Erro gravando finalização. - ") + mensagem(e));
    }
}

} // namespace qp::exp
