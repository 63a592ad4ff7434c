/*
 * Turns a snapshot of the service into what people and other processes read: a one-line summary, a
 * full report, a list of problems, a comparison key and a JSON object. The problem list gives the
 * report its opening verdict, and both it and the two texts rely on the same calculation of how
 * long the import has gone without a sign of life. That calculation takes the current time as an
 * argument, so one call works with a single moment throughout. The JSON form goes out through
 * toJson() and comes back through fromJson(), whose keys must match. ReadStatusFile() loads it
 * from disk and uses the recorded process number to tell a live writer's snapshot from one left
 * behind.
 */
#include "app/ServiceStatus.h"

#include "base/SafeText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <csignal>

namespace qp::app {

namespace {

QString hora(const QDateTime &t) { return t.isValid() ? t.toString(QStringLiteral("dd/MM hh:mm:ss")) : QStringLiteral("nunca"); }

// An invalid time becomes an empty string, which deJson() turns back into an invalid time.
// Qt::ISODate keeps whole seconds, so milliseconds are lost on the way.
QString dataJson(const QDateTime &t) { return t.isValid() ? t.toString(Qt::ISODate) : QString(); }

// A missing key arrives as an undefined value whose toString() is empty, so it gives an invalid
// time just as an empty string does. Text that is not an ISO date does too.
QDateTime deJson(const QJsonValue &v)
{
    const QString text = v.toString();
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODate);
}

// "conectado (root@erp:3306/quorvane)", or "desconectado" with where and why.
QString conexao(bool conectado, const QString &endereco, const QString &falha)
{
    QString text = conectado ? QStringLiteral("conectado") : QStringLiteral("desconectado");
    if (!endereco.isEmpty())
        text += QStringLiteral(" (") + endereco + u')';
    // The failure text is shown only while disconnected, so one remembered from before a
    // successful reconnection does not appear beside "conectado". It is escaped to keep the
    // description on one line.
    if (!conectado && !falha.isEmpty())
        text += QStringLiteral(" - ") + EscapeControls(falha);
    return text;
}

// Invalid times are passed over, so one valid time is enough for a result; with none, the result
// is itself invalid.
QDateTime maisRecente(std::initializer_list<QDateTime> momentos)
{
    QDateTime r;
    for (const QDateTime &m : momentos) {
        if (m.isValid() && (!r.isValid() || m > r))
            r = m;
    }
    return r;
}

} // namespace

// Shows at most two units and cuts off the rest instead of rounding: 59 gives "59 s", 3599 gives
// "59 min", 7500 gives "2 h 05 min" and 93600 gives "1 d 02 h".
QString Duration(qint64 segundos)
{
    // A moment later than "now", as after the clock is set back, gives a negative number; it is
    // shown as "0 s".
    segundos = std::max<qint64>(0, segundos);
    if (segundos < 60) {
        return QStringLiteral("%1 s").arg(segundos);
    }
    const qint64 minutos = segundos / 60;
    if (minutos < 60) {
        return QStringLiteral("%1 min").arg(minutos);
    }
    const qint64 horas = minutos / 60;
    if (horas < 24) {
        return QStringLiteral("%1 h %2 min").arg(horas).arg(minutos % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1 d %2 h").arg(horas / 24).arg(horas % 24, 2, 10, QLatin1Char('0'));
}

int CycleDeadline(int importIntervalMs) { return (3 * importIntervalMs + 999) / 1000 + kCycleLimitSeconds; }

// Gives -1 when the question does not apply: no service running, integration off, a connection
// missing or a reconnection under way. Callers compare with a positive deadline, so -1 does not
// raise the alarm.
qint64 ServiceStatus::secondsWithoutCycle(const QDateTime &agora) const
{
    if (!serviceRunning || !integrationOn || !connected() || reconnecting)
        return -1;
    // Counts from the latest sign of life, not just from the last finished cycle. With a cycle
    // ended at 10:00, progress at 10:04 and now 10:05, the answer is 60 seconds, so a long cycle
    // that keeps advancing is not taken for a stalled one. readySince likewise keeps the time
    // before the service was ready out of the count.
    const QDateTime desde = maisRecente({lastCycle, lastProgress, readySince});
    // Clamped at 0 so that a clock set back cannot produce a negative age, which would be mistaken
    // for the -1 of "does not apply".
    return desde.isValid() ? std::max<qint64>(0, desde.secsTo(agora)) : -1;
}

// An empty list is what text() reports as "OK", so adding an entry here also changes the report's
// first line to "ATENÇÃO".
QStringList ServiceStatus::problems(const QDateTime &agora) const
{
    QStringList p;
    if (!serviceRunning)
        p << QStringLiteral("nenhum serviço em execução");
    if (!integrationOn) {
        p << QStringLiteral("integração desativada");
    } else {
        // Switched off, the connections are closed on purpose.
        if (!erpConnected)
            p << QStringLiteral("ERP desconectado");
        if (!posImportConnected)
            p << QStringLiteral("Pelmora importação desconectado");
        if (!posExportConnected)
            p << QStringLiteral("Pelmora exportação desconectado");
        // Listed when the connections are otherwise up; with one down, the lines above already
        // name it.
        if (reconnecting && connected())
            p << QStringLiteral("reconectando");
    }
    if (!waiting.isEmpty())
        p << QStringLiteral("%1 aguardando por erro").arg(waiting.size());
    const qint64 parado = secondsWithoutCycle(agora);
    // A deadline of 0, which is also what fromJson() gives for a missing key, turns this check
    // off. The comparison is strict: being exactly at the limit is not yet a problem.
    if (cycleDeadline > 0 && parado > cycleDeadline)
        p << QStringLiteral("nenhum ciclo de importação terminou há %1").arg(Duration(parado));
    // Applies just where updates come by package, since the operator then has to install it. The
    // text holds %1 twice and the first arg() fills both, so two calls are enough. Running 7 with
    // 8 required names 8 twice and 7 once.
    if (updateByPackage && runningBuild < requiredBuild)
        p << QStringLiteral("o ERP exige a versão %1 (em execução: %2): instale o pacote da versão %1")
                 .arg(requiredBuild)
                 .arg(runningBuild);
    return p;
}

// Joins the parts with " | " and leaves out what has nothing to say. A quiet service could read
// "Fila: 2 (há 5 min) | Último ciclo: 14:03:10 | Vendas: 41".
QString ServiceStatus::summary(const QDateTime &agora) const
{
    QStringList partes;
    // At most one of these three branches speaks. With the integration off, closed connections are
    // expected, so the last branch reports the switch instead of a lost connection.
    if (!connected() && integrationOn) {
        QStringList caidas;
        if (!erpConnected)
            caidas << QStringLiteral("ERP");
        if (!posImportConnected)
            caidas << QStringLiteral("Pelmora importação");
        if (!posExportConnected)
            caidas << QStringLiteral("Pelmora exportação");
        partes << (reconnecting ? QStringLiteral("Sem conexão, reconectando: ") : QStringLiteral("Sem conexão: ")) +
                      caidas.join(QStringLiteral(", "));
    } else if (integrationOn && reconnecting) {
        partes << QStringLiteral("Reconectando");
    } else if (!integrationOn) {
        partes << QStringLiteral("Integração desativada");
    }
    const qint64 parado = secondsWithoutCycle(agora);
    if (cycleDeadline > 0 && parado > cycleDeadline) {
        partes << QStringLiteral("Sem ciclo há %1").arg(Duration(parado));
    }
    // A negative count means the queue's size is not known, and the part is left out; 0 is a real
    // answer and is shown. The age is added when there are batches and the time of the oldest is
    // valid.
    if (queuedBatches >= 0) {
        QString fila = QStringLiteral("Fila: %1").arg(queuedBatches);
        if (queuedBatches > 0 && oldestBatch.isValid()) {
            fila += QStringLiteral(" (há %1)").arg(Duration(oldestBatch.secsTo(agora)));
        }
        partes << fila;
    }
    if (queueHeldElsewhere) {
        partes << QStringLiteral("Fila com outro importador");
    }
    // The last cycle and the number of sales are shown even when there are none, while the counts
    // below appear from 1 up.
    partes << QStringLiteral("Último ciclo: ") +
                  (lastCycle.isValid() ? lastCycle.toString(QStringLiteral("hh:mm:ss")) : QStringLiteral("nenhum"));
    partes << QStringLiteral("Vendas: %1").arg(salesImported);
    if (!waiting.isEmpty()) {
        partes << QStringLiteral("Aguardando: %1").arg(waiting.size());
    }
    if (errors > 0) {
        partes << QStringLiteral("Erros: %1").arg(errors);
    }
    if (exporting) {
        partes << QStringLiteral("Exportando");
    }
    return partes.join(QStringLiteral(" | "));
}

// The order is fixed (ERP, import, export), and a line is present for a closed connection as well,
// with its address and failure when they are known.
QStringList ServiceStatus::connectionLines() const
{
    return {QStringLiteral("ERP (Quorvane): ") + conexao(erpConnected, erpAddress, erpFailure),
            QStringLiteral("Pelmora importação: ") + conexao(posImportConnected, posImportAddress, posImportFailure),
            QStringLiteral("Pelmora exportação: ") + conexao(posExportConnected, posExportAddress, posExportFailure)};
}

// The long report, one fact per line. The verdict comes first, from problems(); the lines after it
// give the details, including some that are not problems.
QString ServiceStatus::text(const QDateTime &agora) const
{
    QStringList l;
    const QStringList erradas = problems(agora);
    l << QStringLiteral("Situação: ") +
             (erradas.isEmpty() ? QStringLiteral("OK") : QStringLiteral("ATENÇÃO - ") + erradas.join(QStringLiteral("; ")));
    l << connectionLines();
    l << QStringLiteral("Integração: ") + (integrationOn ? QStringLiteral("ativa") : QStringLiteral("desativada")) +
             (reconnecting ? QStringLiteral(" (reconectando)") : QString());
    // Here an unknown queue is stated as "desconhecido", whereas summary() leaves it out.
    if (queuedBatches >= 0) {
        l << QStringLiteral("Lotes na fila: %1").arg(queuedBatches) +
                 (queuedBatches > 0 && oldestBatch.isValid()
                      ? QStringLiteral(" (o mais antigo visto há %1)").arg(Duration(oldestBatch.secsTo(agora)))
                      : QString());
    } else {
        l << QStringLiteral("Lotes na fila: desconhecido");
    }
    if (queueHeldElsewhere) {
        l << QStringLiteral("A fila está sendo processada por outro importador.");
    }
    // These lines describe a running process. Service::readQueueStatus() sets serviceRunning to
    // false for a snapshot it reads from the databases, so the report then omits them instead of
    // showing counters that nobody kept.
    if (serviceRunning) {
        l << QStringLiteral("Último ciclo de importação: ") + hora(lastCycle);
        const qint64 parado = secondsWithoutCycle(agora);
        // Repeats the finding of problems() with the limit beside it, using the same test so that
        // the two agree.
        if (cycleDeadline > 0 && parado > cycleDeadline) {
            l << QStringLiteral("ATENÇÃO: nenhum ciclo de importação terminou há %1 (o limite é %2).")
                     .arg(Duration(parado), Duration(cycleDeadline));
        }
        l << QStringLiteral("Desde o início: %1 vendas, %2 reduções Z, %3 erros")
                 .arg(salesImported)
                 .arg(reductionsImported)
                 .arg(errors);
        l << QStringLiteral("Exportação: ") + (exporting ? QStringLiteral("em andamento") : QStringLiteral("parada"));
    }
    // The count is shown even at 0, unlike the sales put aside, whose section appears when there
    // is at least one.
    l << QStringLiteral("Aguardando por erro: %1").arg(waiting.size());
    for (const import::Pendencia &p : waiting) {
        // What the point of sale wrote is shown escaped: one line per item whatever it holds.
        l << QStringLiteral("  - ") + EscapeControls(p.item) + QStringLiteral(" (lote ") + EscapeControls(p.lote) +
                 QStringLiteral(", desde ") + hora(p.desde) + QStringLiteral("): ") + EscapeControls(p.motivo);
    }
    if (!putAside.isEmpty()) {
        l << QStringLiteral("Postas de lado: %1 (QuorPelmora --list-aside)").arg(putAside.size());
        for (const import::VendaDeLado &v : putAside)
            l << QStringLiteral("  - ") + DescricaoDeLado(v);
    }
    // Either list brings up the heading. With reconciliations recorded but no differences it shows
    // 0, which tells days that were checked and agreed from no check at all.
    if (!differences.isEmpty() || !reconciliations.isEmpty()) {
        l << QStringLiteral("Dias com diferença na conciliação com as reduções Z (últimos %1 dias): %2")
                 .arg(import::ConciliacaoDiaria::kDiasListados)
                 .arg(differences.size());
        for (const import::DiferencaDoDia &d : differences)
            l << QStringLiteral("  - ") + EscapeControls(d.texto);
    }
    return l.join(u'\n');
}

// Two snapshots with the same key are in the same condition. Times and the counts of batches,
// sales and errors are left out, since they change in normal work and would make nearly every key
// different. A new field belongs here only if its change means a new condition.
QString ServiceStatus::key() const
{
    // The flags become "0" or "1". The last entry is the required build while a package must be
    // installed and 0 otherwise, so a build number changing without that need leaves the key
    // alone.
    QStringList k{QString::number(erpConnected),
                  QString::number(posImportConnected),
                  QString::number(posExportConnected),
                  QString::number(integrationOn),
                  QString::number(reconnecting),
                  QString::number(queueHeldElsewhere),
                  QString::number(exporting),
                  erpFailure,
                  posImportFailure,
                  posExportFailure,
                  QString::number(updateByPackage && runningBuild < requiredBuild ? requiredBuild : 0)};
    // A waiting item is identified by batch and item. Its reason is not part of the key, so the
    // same item failing in another way does not change it.
    for (const import::Pendencia &p : waiting) {
        k << p.lote << p.item;
    }
    for (const import::VendaDeLado &v : putAside) {
        k << QString::number(v.id);
    }
    // The amount is included beside the register and the day, so a difference that grows or
    // shrinks on the same day does change the key.
    for (const import::DiferencaDoDia &d : differences) {
        k << d.caixa << d.dia.toString(Qt::ISODate) << QString::number(d.diferenca);
    }
    return k.join(u'|');
}

// One line for one sale put aside. The bracket opened with the batch closes after the optional day
// and total, so a sale lacking both still reads correctly: "Cupom 123 (lote 9, caixa 2) posta de
// lado por ...".
QString DescricaoDeLado(const import::VendaDeLado &v)
{
    QString texto = QStringLiteral("Cupom ") + EscapeControls(v.cupom) + QStringLiteral(" (lote ") + EscapeControls(v.lote) +
                    QStringLiteral(", caixa ") + EscapeControls(v.caixa);
    if (v.dia.isValid())
        texto += QStringLiteral(", dia ") + v.dia.toString(QStringLiteral("dd/MM/yyyy"));
    if (v.total)
        texto += QStringLiteral(", ") + import::DinheiroErp(*v.total);
    return texto + QStringLiteral(") posta de lado por ") + EscapeControls(v.usuario) + QStringLiteral(" em ") + hora(v.em) +
           QStringLiteral(": ") + EscapeControls(v.motivo) + QStringLiteral(" (registro #%1)").arg(v.id);
}

// The suffix is added to the whole name, so "a.ini" gives "a.ini.status" and services with
// different settings files do not share a status file.
QString StatusFilePath(const QString &settingsPath) { return settingsPath + QStringLiteral(".status"); }

// Fills at most one of the two results: running when the writer is still there, stale when it is
// gone. Both stay unset when the file cannot be opened or does not hold a JSON object.
RunningStatus ReadStatusFile(const QString &path)
{
    RunningStatus r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return r;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // Incomplete or damaged text gives a null document, which is not an object, so it is treated
    // like a missing file.
    if (!doc.isObject()) {
        return r;
    }
    // A missing process number is read as 0. The test below asks for a positive one because kill()
    // takes 0 and negative numbers as process groups. Signal 0 delivers nothing and just checks
    // existence; EPERM means that the process exists but belongs to another user.
    ServiceStatus s = ServiceStatus::fromJson(doc.object());
    // The writer must still be there, and be this program (a reused process number is not).
    bool alive = s.pid > 0 && (::kill(s.pid, 0) == 0 || errno == EPERM);
    if (alive) {
        // The kernel cuts this name to 15 characters and ends it with a newline; the 11 letters
        // compared here fit, and startsWith() ignores what follows. If the entry cannot be opened,
        // the answer from kill() stands.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(s.pid));
        alive = !comm.open(QIODevice::ReadOnly) || comm.readAll().startsWith("QuorPelmora");
    }
    (alive ? r.running : r.stale) = s;
    return r;
}

// The keys are a contract with fromJson(): one renamed on a single side comes back as its default,
// without an error. serviceRunning is not written.
QJsonObject ServiceStatus::toJson() const
{
    QJsonArray lista;
    for (const import::Pendencia &p : waiting) {
        // The type is a single character, written as a one-character string because JSON has no
        // character type.
        lista.append(QJsonObject{{QStringLiteral("lote"), p.lote},
                                 {QStringLiteral("item"), p.item},
                                 {QStringLiteral("motivo"), p.motivo},
                                 {QStringLiteral("desde"), dataJson(p.desde)},
                                 {QStringLiteral("tipo"), QString(p.tipo)}});
    }
    QJsonArray aside;
    for (const import::VendaDeLado &v : putAside) {
        // Only what DescricaoDeLado() and key() need is kept; the restoration, the state, the
        // queue and the error are not. The total is written as a string to keep every digit of an
        // integer that a JSON double might round, and null marks a sale without one.
        aside.append(QJsonObject{{QStringLiteral("id"), static_cast<double>(v.id)},
                                 {QStringLiteral("lote"), v.lote},
                                 {QStringLiteral("cupom"), v.cupom},
                                 {QStringLiteral("caixa"), v.caixa},
                                 {QStringLiteral("dia"), v.dia.toString(Qt::ISODate)},
                                 {QStringLiteral("total"), v.total ? QJsonValue(QString::number(*v.total)) : QJsonValue()},
                                 {QStringLiteral("motivo"), v.motivo},
                                 {QStringLiteral("usuario"), v.usuario},
                                 {QStringLiteral("em"), dataJson(v.em)}});
    }
    // Differences and reconciliations have the same record type, so one function writes both
    // lists. The amount is a string for the same reason as the total above.
    const auto dias = [](const QList<import::DiferencaDoDia> &registros) {
        QJsonArray out;
        for (const import::DiferencaDoDia &d : registros)
            out.append(QJsonObject{{QStringLiteral("caixa"), d.caixa},
                                   {QStringLiteral("dia"), d.dia.toString(Qt::ISODate)},
                                   {QStringLiteral("diferenca"), QString::number(d.diferenca)},
                                   {QStringLiteral("texto"), d.texto}});
        return out;
    };
    return QJsonObject{{QStringLiteral("deLado"), aside},
                       {QStringLiteral("diferencas"), dias(differences)},
                       {QStringLiteral("conciliacoes"), dias(reconciliations)},
                       {QStringLiteral("erp"), erpConnected},
                       {QStringLiteral("pdvImporta"), posImportConnected},
                       {QStringLiteral("pdvExporta"), posExportConnected},
                       {QStringLiteral("erpEndereco"), erpAddress},
                       {QStringLiteral("pdvImportaEndereco"), posImportAddress},
                       {QStringLiteral("pdvExportaEndereco"), posExportAddress},
                       {QStringLiteral("erpFalha"), erpFailure},
                       {QStringLiteral("pdvImportaFalha"), posImportFailure},
                       {QStringLiteral("pdvExportaFalha"), posExportFailure},
                       {QStringLiteral("integracaoAtiva"), integrationOn},
                       {QStringLiteral("reconectando"), reconnecting},
                       {QStringLiteral("lotesNaFila"), queuedBatches},
                       {QStringLiteral("loteMaisAntigo"), dataJson(oldestBatch)},
                       {QStringLiteral("ultimoCiclo"), dataJson(lastCycle)},
                       {QStringLiteral("prontoDesde"), dataJson(readySince)},
                       {QStringLiteral("ultimoProgresso"), dataJson(lastProgress)},
                       {QStringLiteral("prazoCiclo"), cycleDeadline},
                       {QStringLiteral("duracaoUltimoCiclo"), lastCycleSeconds},
                       {QStringLiteral("filaComOutroImportador"), queueHeldElsewhere},
                       {QStringLiteral("vendasImportadas"), salesImported},
                       {QStringLiteral("reducoesImportadas"), reductionsImported},
                       {QStringLiteral("erros"), errors},
                       {QStringLiteral("pendencias"), lista},
                       {QStringLiteral("exportando"), exporting},
                       {QStringLiteral("versaoEmExecucao"), runningBuild},
                       {QStringLiteral("versaoExigida"), requiredBuild},
                       {QStringLiteral("atualizaPeloPacote"), updateByPackage},
                       {QStringLiteral("pid"), pid},
                       {QStringLiteral("atualizadoEm"), dataJson(updatedAt)}};
}

// Missing keys and values of the wrong type do not fail: they become false, 0, an empty text or an
// invalid time. A status file written by a build with fewer fields can therefore still be read.
ServiceStatus ServiceStatus::fromJson(const QJsonObject &json)
{
    ServiceStatus s;
    s.erpConnected = json.value(QStringLiteral("erp")).toBool();
    s.posImportConnected = json.value(QStringLiteral("pdvImporta")).toBool();
    s.posExportConnected = json.value(QStringLiteral("pdvExporta")).toBool();
    s.erpAddress = json.value(QStringLiteral("erpEndereco")).toString();
    s.posImportAddress = json.value(QStringLiteral("pdvImportaEndereco")).toString();
    s.posExportAddress = json.value(QStringLiteral("pdvExportaEndereco")).toString();
    s.erpFailure = json.value(QStringLiteral("erpFalha")).toString();
    s.posImportFailure = json.value(QStringLiteral("pdvImportaFalha")).toString();
    s.posExportFailure = json.value(QStringLiteral("pdvExportaFalha")).toString();
    s.integrationOn = json.value(QStringLiteral("integracaoAtiva")).toBool();
    s.reconnecting = json.value(QStringLiteral("reconectando")).toBool();
    // The default here is -1, not 0, so that a file without this key reads as an unknown queue and
    // not as an empty one.
    s.queuedBatches = json.value(QStringLiteral("lotesNaFila")).toInt(-1);
    s.oldestBatch = deJson(json.value(QStringLiteral("loteMaisAntigo")));
    s.lastCycle = deJson(json.value(QStringLiteral("ultimoCiclo")));
    s.readySince = deJson(json.value(QStringLiteral("prontoDesde")));
    s.lastProgress = deJson(json.value(QStringLiteral("ultimoProgresso")));
    s.cycleDeadline = json.value(QStringLiteral("prazoCiclo")).toInt();
    s.lastCycleSeconds = json.value(QStringLiteral("duracaoUltimoCiclo")).toDouble();
    s.queueHeldElsewhere = json.value(QStringLiteral("filaComOutroImportador")).toBool();
    s.salesImported = json.value(QStringLiteral("vendasImportadas")).toInt();
    s.reductionsImported = json.value(QStringLiteral("reducoesImportadas")).toInt();
    s.errors = json.value(QStringLiteral("erros")).toInt();
    for (const QJsonValue &v : json.value(QStringLiteral("pendencias")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString tipo = o.value(QStringLiteral("tipo")).toString();
        // front() must not be called on an empty string, so a missing type becomes a null
        // character. The values follow the order of the members of Pendencia.
        s.waiting.append({o.value(QStringLiteral("lote")).toString(), o.value(QStringLiteral("item")).toString(),
                          o.value(QStringLiteral("motivo")).toString(), deJson(o.value(QStringLiteral("desde"))),
                          tipo.isEmpty() ? QChar() : tipo.front()});
    }
    for (const QJsonValue &v : json.value(QStringLiteral("deLado")).toArray()) {
        const QJsonObject o = v.toObject();
        import::VendaDeLado d;
        d.id = o.value(QStringLiteral("id")).toInteger();
        d.lote = o.value(QStringLiteral("lote")).toString();
        d.cupom = o.value(QStringLiteral("cupom")).toString();
        d.caixa = o.value(QStringLiteral("caixa")).toString();
        d.dia = QDate::fromString(o.value(QStringLiteral("dia")).toString(), Qt::ISODate);
        // Tests the type, not the value: "0" restores a total of zero, while null or a missing key
        // leaves the total unset.
        if (o.value(QStringLiteral("total")).isString())
            d.total = o.value(QStringLiteral("total")).toString().toLongLong();
        d.motivo = o.value(QStringLiteral("motivo")).toString();
        d.usuario = o.value(QStringLiteral("usuario")).toString();
        d.em = deJson(o.value(QStringLiteral("em")));
        // The file does not carry the state. 'L' is the one asideTable() shows with "-" under
        // "Restaurada", that is, put aside and not restored.
        d.estado = u'L';
        s.putAside.append(d);
    }
    // The reverse of the function of the same name in toJson(). A key that is missing, or is not
    // an array, gives an empty list.
    const auto dias = [&json](const char *nome) {
        QList<import::DiferencaDoDia> out;
        for (const QJsonValue &v : json.value(QLatin1String(nome)).toArray()) {
            const QJsonObject o = v.toObject();
            out.append({o.value(QStringLiteral("caixa")).toString(),
                        QDate::fromString(o.value(QStringLiteral("dia")).toString(), Qt::ISODate),
                        o.value(QStringLiteral("diferenca")).toString().toLongLong(),
                        o.value(QStringLiteral("texto")).toString()});
        }
        return out;
    };
    s.differences = dias("diferencas");
    s.reconciliations = dias("conciliacoes");
    s.exporting = json.value(QStringLiteral("exportando")).toBool();
    s.runningBuild = json.value(QStringLiteral("versaoEmExecucao")).toInt();
    s.requiredBuild = json.value(QStringLiteral("versaoExigida")).toInt();
    s.updateByPackage = json.value(QStringLiteral("atualizaPeloPacote")).toBool();
    s.pid = json.value(QStringLiteral("pid")).toInt();
    s.updatedAt = deJson(json.value(QStringLiteral("atualizadoEm")));
    // serviceRunning has not been set from the file and keeps its initial value; whether the
    // writer is still alive is for ReadStatusFile() to find out.
    return s;
}

} // namespace qp::app
