// The operator's one-shot commands: the check of the registers' days against their
// Z-reductions, and the sales put aside and restored.
#include "app/Service.h"

#include "base/Errors.h"
#include "base/SafeText.h"
#include "import/Conciliacao.h"
#include "import/TabelasDaImportacao.h"
#include "import/TravaDaFila.h"
#include "import/ValoresPdv.h"
#include "import/VendasDeLado.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QThread>

#include <cstdio>
#include <pwd.h>
#include <unistd.h>

namespace qp::app {

namespace {

// A running service holds the queue's lease only while a cycle runs; one that has stalled
// keeps it at most until it expires.
constexpr int kQueueWaitSeconds = import::TravaDaFila::kArrendamentoSegundos + 30;

// Test hook: QP_TEST_ASIDE_PAUSE names a step of a put-aside or restore ("guardada",
// "removida", "voltando", "recolocada"). There the process says "QP_TEST_PAUSA <step>" on
// standard output and holds for a minute, so that a test can kill it at that very step.
// Unset (always, outside the tests) it does nothing.
void pauseForTest(const char *step)
{
    // Static, so the environment is read at the first call and a later change to the variable has
    // no effect in this process.
    static const QByteArray wanted = qgetenv("QP_TEST_ASIDE_PAUSE");
    if (wanted.isEmpty() || wanted != step)
        return;
    std::printf("QP_TEST_PAUSA %s\n", step);
    // Standard output to a pipe is buffered in blocks: without the flush, the waiting test would
    // not see the line until after the minute's hold.
    std::fflush(stdout);
    QThread::sleep(60);
}

// Who ran the command, as the operating system knows them; through sudo, who asked for it.
QString operatingSystemUser()
{
    const uid_t uid = ::getuid();
    // getpwuid() gives null for a uid without an account entry, and the number then stands in for
    // the name. Its result lives in storage that the next call may overwrite, so the name is
    // copied at once.
    const passwd *pw = ::getpwuid(uid);
    const QString name = pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
    const QString sudo = qEnvironmentVariable("SUDO_USER");
    // SUDO_USER counts only when the real uid is 0. For another user it is an ordinary variable
    // they could have set, and their own account name is used instead.
    return uid == 0 && !sudo.isEmpty() ? sudo + QStringLiteral(" (sudo)") : name;
}

// The pointer form of dynamic_cast gives null for an exception that is not an Error, instead of
// throwing. Such an exception has just what(), read in the local 8-bit encoding.
QString message(const std::exception &e)
{
    const auto *err = dynamic_cast<const Error *>(&e);
    return err ? err->message() : QString::fromLocal8Bit(e.what());
}

QString when(const QDateTime &t) { return t.isValid() ? t.toString(QStringLiteral("dd/MM/yyyy hh:mm")) : QStringLiteral("-"); }

// Builds a plain-text table in two passes: the cells first, with the headings as row 0, then the
// padding, since a column's width is known once its longest cell has been seen.
QString asideTable(const QList<import::VendaDeLado> &vendas)
{
    if (vendas.isEmpty())
        return QStringLiteral("Nenhuma venda posta de lado.\n");
    QList<QStringList> rows{{QStringLiteral("Registro"), QStringLiteral("Lote"), QStringLiteral("Cupom"), QStringLiteral("Caixa"),
                             QStringLiteral("Dia"), QStringLiteral("Total"), QStringLiteral("Posta de lado"),
                             QStringLiteral("Por"), QStringLiteral("Restaurada"), QStringLiteral("Motivo")}};
    for (const import::VendaDeLado &v : vendas) {
        // Free text goes through EscapeControls() so that a line break or other control character
        // in it cannot split a row. Under "Restaurada", state 'R' shows when and by whom, 'L'
        // shows "-", and another state shows "em andamento".
        rows << QStringList{QStringLiteral("#%1").arg(v.id),
                            EscapeControls(v.lote),
                            EscapeControls(v.cupom),
                            EscapeControls(v.caixa),
                            v.dia.isValid() ? v.dia.toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("-"),
                            v.total ? import::DinheiroErp(*v.total) : QStringLiteral("-"),
                            when(v.em),
                            EscapeControls(v.usuario),
                            v.estado == u'R'
                                ? when(v.restauradaEm) + QStringLiteral(" (") + EscapeControls(v.restauradaPor) + u')'
                            : v.estado == u'L' ? QStringLiteral("-")
                                               : QStringLiteral("em andamento"),
                            EscapeControls(v.motivo)};
    }
    // Widths count QString units and include the headings: "Registro" has 8, so "#7" is padded
    // with six spaces before the two-space separator.
    QList<qsizetype> width(rows.front().size(), 0);
    for (const QStringList &r : rows)
        for (qsizetype i = 0; i < r.size(); ++i)
            width[i] = std::max(width[i], r[i].size());
    QString text;
    for (const QStringList &r : rows) {
        QStringList cells;
        // Index 5 is "Total", aligned right. The last column is left unpadded so that lines do not
        // end in blanks. Both tests go by position: inserting a column before "Total" means
        // changing the 5.
        for (qsizetype i = 0; i < r.size(); ++i)
            cells << (i == 5 ? r[i].rightJustified(width[i]) : i + 1 == r.size() ? r[i] : r[i].leftJustified(width[i]));
        text += cells.join(QStringLiteral("  ")) + u'\n';
    }
    return text;
}

// Unlike asideTable(), text goes in unescaped, since QJsonDocument does its own escaping. An
// invalid date, a missing total and an empty restorer become null, and an empty list gives an
// empty array.
QString asideJson(const QList<import::VendaDeLado> &vendas)
{
    const auto iso = [](const QDateTime &t) { return t.isValid() ? QJsonValue(t.toString(Qt::ISODate)) : QJsonValue(); };
    QJsonArray list;
    for (const import::VendaDeLado &v : vendas) {
        const std::optional<qint64> numero = import::InteiroPdv(v.cupom);
        // A coupon that reads as an integer is written as a number, otherwise as its original
        // text, so a consumer must accept both. The id passes through double, exact up to 2^53. A
        // total for which Centavos() gives 1234 is written as 12.34.
        list.append(
            QJsonObject{{QStringLiteral("id"), static_cast<double>(v.id)},
                        {QStringLiteral("batch"), v.lote},
                        {QStringLiteral("coupon"), numero ? QJsonValue(static_cast<double>(*numero)) : QJsonValue(v.cupom)},
                        {QStringLiteral("register"), v.caixa},
                        {QStringLiteral("day"), v.dia.isValid() ? QJsonValue(v.dia.toString(Qt::ISODate)) : QJsonValue()},
                        {QStringLiteral("total"),
                         v.total ? QJsonValue(static_cast<double>(import::Centavos(*v.total)) / 100.0) : QJsonValue()},
                        {QStringLiteral("reason"), v.motivo},
                        {QStringLiteral("user"), v.usuario},
                        {QStringLiteral("at"), iso(v.em)},
                        {QStringLiteral("restored_at"), iso(v.restauradaEm)},
                        {QStringLiteral("restored_by"), v.restauradaPor.isEmpty() ? QJsonValue() : QJsonValue(v.restauradaPor)},
                        {QStringLiteral("queue"), v.fila},
                        {QStringLiteral("error"), v.erro},
                        {QStringLiteral("state"), QString(v.estado)}});
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented));
}

} // namespace

// The exit code is 0 when confere() holds for the days returned and 1 when one of them differs; an
// empty list also gives 0. If the connection or the check fails, error is filled and exitCode
// keeps its initial value.
OperatorOutput Service::reconcile(const QDate &from, const QDate &to, bool json)
{
    // Declared first, so it is destroyed last: the scope still covers closeAll() on both ways out.
    ConnectionSupervisor::BusyScope working(m_connections);
    OperatorOutput out;
    if (!connectOnce()) {
        QStringList causes;
        for (const QString &c : {m_databases.falhas.erp, m_databases.falhas.importa, m_databases.falhas.exporta})
            if (!c.isEmpty())
                causes << c;
        out.error = QStringLiteral("não foi possível conectar aos bancos de dados: ") + causes.join(QStringLiteral("; "));
        m_databases.closeAll();
        return out;
    }
    // Exceptions are turned into out.error here so that closeAll() below is reached after a
    // failure too.
    try {
        import::Conciliacao check(m_databases.Db_Quor, m_databases.Db_Pel_Exporta);
        const QList<import::ConciliacaoDoDia> days = check.confere(from, to);
        out.text = json ? QString::fromUtf8(import::JsonDaConciliacao(days)) : import::TabelaDaConciliacao(days, from, to);
        out.exitCode =
            std::all_of(days.begin(), days.end(), [](const import::ConciliacaoDoDia &d) { return d.confere(); }) ? 0 : 1;
    } catch (const std::exception &e) {
        out.error = QStringLiteral("a conciliação não pôde ser feita: ") + message(e);
    }
    m_databases.closeAll();
    return out;
}

// Does not go through underLease(), so listing neither waits for another importer nor completes
// what an earlier run left half done.
OperatorOutput Service::listAside(bool json)
{
    ConnectionSupervisor::BusyScope working(m_connections);
    OperatorOutput out;
    if (!connectOnce()) {
        out.error = QStringLiteral("não foi possível conectar aos bancos de dados: ") + m_databases.falhas.erp;
        m_databases.closeAll();
        return out;
    }
    try {
        import::TabelasDaImportacao tables(m_databases.Db_Quor, m_log);
        import::VendasDeLado aside(m_databases, m_log, m_state.Versao_QuorPelmora, tables);
        const QList<import::VendaDeLado> list = aside.lista();
        out.text = json ? asideJson(list) : asideTable(list);
        out.exitCode = 0;
    } catch (const std::exception &e) {
        out.error = message(e);
    }
    m_databases.closeAll();
    return out;
}

// The work of a put-aside or a restore: connected, the import's tables there, the queue's
// lease held (waited for while another importer has it), what an earlier run left half done
// completed first. True when the work ran and returned true.
namespace {

// An exception from the preparation, the completion or the work passes through to the caller,
// which is why putAside() and restoreAside() call this inside runHandler().
bool underLease(db::Databases &databases, log::ActivityLog &activity, int build,
                const std::function<bool(import::VendasDeLado &)> &work)
{
    import::TabelasDaImportacao tables(databases.Db_Quor, activity);
    // The lease is built on these tables, so they are prepared before the first attempt to take
    // it.
    tables.prepara();
    // The lease's own line speaks of a cycle; this command says what it waits for itself.
    log::ActivityLog quiet;
    quiet.setScreenQueue(false);
    quiet.setProcessEvents(false);
    import::TravaDaFila lease(databases, quiet, tables);
    // The limit runs from here, in milliseconds. Being 30 seconds longer than a lease, it outlasts
    // one left behind by a stalled importer: a 60-second lease would give a wait of 90 seconds.
    const QDeadlineTimer limit(kQueueWaitSeconds * 1000);
    bool said = false;
    // The first attempt comes before the limit is looked at, so a free queue is taken without a
    // wait or a message.
    while (!lease.adquire()) {
        if (limit.hasExpired()) {
            activity.Registra_Erro(QStringLiteral("A fila de vendas do Pelmora (") + lease.nome() +
                                   QStringLiteral(") continua com outro importador; nada foi feito. Tente de novo."));
            return false;
        }
        // The loop tries about five times a second; the flag keeps the notice to one line.
        if (!said) {
            said = true;
            activity.Registra_Log(QStringLiteral("A fila de vendas do Pelmora (") + lease.nome() +
                                  QStringLiteral(") está com outro importador; aguardando que ele termine o seu ciclo."));
        }
        QThread::msleep(200);
    }
    // Set up after the lease is held, so that giving up above does not release another importer's
    // lease. It also runs when the completion or the work throws.
    const auto release = qScopeGuard([&lease] { lease.libera(); });
    import::VendasDeLado aside(databases, activity, build, tables);
    // Installed before completaPendentes(), so the pause can also stop the completion of an
    // earlier run.
    aside.setPasso(pauseForTest);
    aside.completaPendentes();
    return work(aside);
}

} // namespace

// Returns 0 when the work ran and no result was refused. A failed connection, a queue that stayed
// busy, an exception or one refused sale gives 1.
int Service::putAside(const QString &batch, std::optional<qint64> coupon, const QString &reason)
{
    ConnectionSupervisor::BusyScope working(m_connections);
    if (!connectOnce())
        return 1;
    bool done = false;
    runHandler([&] {
        done = underLease(m_databases, m_log, m_state.Versao_QuorPelmora, [&](import::VendasDeLado &aside) {
            bool all = true;
            // A refusal does not end the loop: with three results and the second refused, its text
            // is logged, the third is still looked at and the command returns 1. Nothing here
            // undoes the other two.
            for (const import::ResultadoDeLado &r : aside.poeDeLado(batch, coupon, reason, operatingSystemUser())) {
                if (!r.feito) {
                    all = false;
                    m_log.Registra_Log(r.texto);
                }
            }
            return all;
        });
    });
    // underLease() has released the lease by now; closing the connections earlier would take them
    // away from that release.
    m_databases.closeAll();
    return done ? 0 : 1;
}

// Takes the record number that listAside() prints after "#". One record is restored per call, so
// its single result decides the exit code.
int Service::restoreAside(qint64 id)
{
    ConnectionSupervisor::BusyScope working(m_connections);
    if (!connectOnce())
        return 1;
    bool done = false;
    runHandler([&] {
        done = underLease(m_databases, m_log, m_state.Versao_QuorPelmora, [&](import::VendasDeLado &aside) {
            const import::ResultadoDeLado r = aside.restaura(id, operatingSystemUser());
            if (!r.feito)
                m_log.Registra_Log(r.texto);
            return r.feito;
        });
    });
    m_databases.closeAll();
    return done ? 0 : 1;
}

} // namespace qp::app
