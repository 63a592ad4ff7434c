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

QString dataJson(const QDateTime &t) { return t.isValid() ? t.toString(Qt::ISODate) : QString(); }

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
    if (!conectado && !falha.isEmpty())
        text += QStringLiteral(" - ") + EscapeControls(falha);
    return text;
}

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

QString Duracao(qint64 segundos)
{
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

int PrazoCiclo(int importIntervalMs) { return (3 * importIntervalMs + 999) / 1000 + kCycleLimitSeconds; }

qint64 ServiceStatus::secondsWithoutCycle(const QDateTime &agora) const
{
    if (!servicoEmExecucao || !integracaoAtiva || !conectado() || reconectando)
        return -1;
    const QDateTime desde = maisRecente({ultimoCiclo, ultimoProgresso, prontoDesde});
    return desde.isValid() ? std::max<qint64>(0, desde.secsTo(agora)) : -1;
}

QStringList ServiceStatus::problems(const QDateTime &agora) const
{
    QStringList p;
    if (!servicoEmExecucao)
        p << QStringLiteral("nenhum serviço em execução");
    if (!integracaoAtiva) {
        p << QStringLiteral("integração desativada");
    } else {
        // Switched off, the connections are closed on purpose.
        if (!erpConectado)
            p << QStringLiteral("ERP desconectado");
        if (!pdvImportaConectado)
            p << QStringLiteral("Pelmora importação desconectado");
        if (!pdvExportaConectado)
            p << QStringLiteral("Pelmora exportação desconectado");
        if (reconectando && conectado())
            p << QStringLiteral("reconectando");
    }
    if (!pendencias.isEmpty())
        p << QStringLiteral("%1 aguardando por erro").arg(pendencias.size());
    const qint64 parado = secondsWithoutCycle(agora);
    if (prazoCiclo > 0 && parado > prazoCiclo)
        p << QStringLiteral("nenhum ciclo de importação terminou há %1").arg(Duracao(parado));
    if (atualizaPeloPacote && versaoEmExecucao < versaoExigida)
        p << QStringLiteral("o ERP exige a versão %1 (em execução: %2): instale o pacote da versão %1")
                 .arg(versaoExigida)
                 .arg(versaoEmExecucao);
    return p;
}

QString ServiceStatus::summary(const QDateTime &agora) const
{
    QStringList partes;
    if (!conectado() && integracaoAtiva) {
        QStringList caidas;
        if (!erpConectado)
            caidas << QStringLiteral("ERP");
        if (!pdvImportaConectado)
            caidas << QStringLiteral("Pelmora importação");
        if (!pdvExportaConectado)
            caidas << QStringLiteral("Pelmora exportação");
        partes << (reconectando ? QStringLiteral("Sem conexão, reconectando: ") : QStringLiteral("Sem conexão: ")) +
                      caidas.join(QStringLiteral(", "));
    } else if (integracaoAtiva && reconectando) {
        partes << QStringLiteral("Reconectando");
    } else if (!integracaoAtiva) {
        partes << QStringLiteral("Integração desativada");
    }
    const qint64 parado = secondsWithoutCycle(agora);
    if (prazoCiclo > 0 && parado > prazoCiclo) {
        partes << QStringLiteral("Sem ciclo há %1").arg(Duracao(parado));
    }
    if (lotesNaFila >= 0) {
        QString fila = QStringLiteral("Fila: %1").arg(lotesNaFila);
        if (lotesNaFila > 0 && loteMaisAntigo.isValid()) {
            fila += QStringLiteral(" (há %1)").arg(Duracao(loteMaisAntigo.secsTo(agora)));
        }
        partes << fila;
    }
    if (filaComOutroImportador) {
        partes << QStringLiteral("Fila com outro importador");
    }
    partes << QStringLiteral("Último ciclo: ") + (ultimoCiclo.isValid() ? ultimoCiclo.toString(QStringLiteral("hh:mm:ss"))
                                                                          : QStringLiteral("nenhum"));
    partes << QStringLiteral("Vendas: %1").arg(vendasImportadas);
    if (!pendencias.isEmpty()) {
        partes << QStringLiteral("Aguardando: %1").arg(pendencias.size());
    }
    if (erros > 0) {
        partes << QStringLiteral("Erros: %1").arg(erros);
    }
    if (exportando) {
        partes << QStringLiteral("Exportando");
    }
    return partes.join(QStringLiteral(" | "));
}

QStringList ServiceStatus::connectionLines() const
{
    return {QStringLiteral("ERP (Quorvane): ") + conexao(erpConectado, erpEndereco, erpFalha),
            QStringLiteral("Pelmora importação: ") + conexao(pdvImportaConectado, pdvImportaEndereco, pdvImportaFalha),
            QStringLiteral("Pelmora exportação: ") + conexao(pdvExportaConectado, pdvExportaEndereco, pdvExportaFalha)};
}

QString ServiceStatus::texto(const QDateTime &agora) const
{
    QStringList l;
    const QStringList erradas = problems(agora);
    l << QStringLiteral("Situação: ") +
             (erradas.isEmpty() ? QStringLiteral("OK") : QStringLiteral("ATENÇÃO - ") + erradas.join(QStringLiteral("; ")));
    l << connectionLines();
    l << QStringLiteral("Integração: ") + (integracaoAtiva ? QStringLiteral("ativa") : QStringLiteral("desativada")) +
             (reconectando ? QStringLiteral(" (reconectando)") : QString());
    if (lotesNaFila >= 0) {
        l << QStringLiteral("Lotes na fila: %1").arg(lotesNaFila) +
                 (lotesNaFila > 0 && loteMaisAntigo.isValid()
                      ? QStringLiteral(" (o mais antigo visto há %1)").arg(Duracao(loteMaisAntigo.secsTo(agora)))
                      : QString());
    } else {
        l << QStringLiteral("Lotes na fila: desconhecido");
    }
    if (filaComOutroImportador) {
        l << QStringLiteral("A fila está sendo processada por outro importador.");
    }
    if (servicoEmExecucao) {
        l << QStringLiteral("Último ciclo de importação: ") + hora(ultimoCiclo);
        const qint64 parado = secondsWithoutCycle(agora);
        if (prazoCiclo > 0 && parado > prazoCiclo) {
            l << QStringLiteral("ATENÇÃO: nenhum ciclo de importação terminou há %1 (o limite é %2).")
                     .arg(Duracao(parado), Duracao(prazoCiclo));
        }
        l << QStringLiteral("Desde o início: %1 vendas, %2 reduções Z, %3 erros")
                 .arg(vendasImportadas)
                 .arg(reducoesImportadas)
                 .arg(erros);
        l << QStringLiteral("Exportação: ") + (exportando ? QStringLiteral("em andamento") : QStringLiteral("parada"));
    }
    l << QStringLiteral("Aguardando por erro: %1").arg(pendencias.size());
    for (const import::Pendencia &p : pendencias) {
        // What the point of sale wrote is shown escaped: one line per item whatever it holds.
        l << QStringLiteral("  - ") + EscapeControls(p.item) + QStringLiteral(" (lote ") + EscapeControls(p.lote) +
                 QStringLiteral(", desde ") + hora(p.desde) + QStringLiteral("): ") + EscapeControls(p.motivo);
    }
    if (!deLado.isEmpty()) {
        l << QStringLiteral("Postas de lado: %1 (QuorPelmora --list-aside)").arg(deLado.size());
        for (const import::VendaDeLado &v : deLado)
            l << QStringLiteral("  - ") + DescricaoDeLado(v);
    }
    if (!diferencas.isEmpty() || !conciliacoes.isEmpty()) {
        l << QStringLiteral("Dias com diferença na conciliação com as reduções Z (últimos %1 dias): %2")
                 .arg(import::ConciliacaoDiaria::kDiasListados)
                 .arg(diferencas.size());
        for (const import::DiferencaDoDia &d : diferencas)
            l << QStringLiteral("  - ") + EscapeControls(d.texto);
    }
    return l.join(u'\n');
}

QString ServiceStatus::chave() const
{
    QStringList k{QString::number(erpConectado), QString::number(pdvImportaConectado), QString::number(pdvExportaConectado),
                  QString::number(integracaoAtiva), QString::number(reconectando), QString::number(filaComOutroImportador),
                  QString::number(exportando), erpFalha, pdvImportaFalha, pdvExportaFalha,
                  QString::number(atualizaPeloPacote && versaoEmExecucao < versaoExigida ? versaoExigida : 0)};
    for (const import::Pendencia &p : pendencias) {
        k << p.lote << p.item;
    }
    for (const import::VendaDeLado &v : deLado) {
        k << QString::number(v.id);
    }
    for (const import::DiferencaDoDia &d : diferencas) {
        k << d.caixa << d.dia.toString(Qt::ISODate) << QString::number(d.diferenca);
    }
    return k.join(u'|');
}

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

QString StatusFilePath(const QString &settingsPath) { return settingsPath + QStringLiteral(".status"); }

RunningStatus ReadStatusFile(const QString &path)
{
    RunningStatus r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return r;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        return r;
    }
    ServiceStatus s = ServiceStatus::fromJson(doc.object());
    // The writer must still be there, and be this program (a reused process number is not).
    bool vivo = s.pid > 0 && (::kill(s.pid, 0) == 0 || errno == EPERM);
    if (vivo) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(s.pid));
        vivo = !comm.open(QIODevice::ReadOnly) || comm.readAll().startsWith("QuorPelmora");
    }
    (vivo ? r.vivo : r.abandonado) = s;
    return r;
}

QJsonObject ServiceStatus::toJson() const
{
    QJsonArray lista;
    for (const import::Pendencia &p : pendencias) {
        lista.append(QJsonObject{{QStringLiteral("lote"), p.lote},
                                 {QStringLiteral("item"), p.item},
                                 {QStringLiteral("motivo"), p.motivo},
                                 {QStringLiteral("desde"), dataJson(p.desde)},
                                 {QStringLiteral("tipo"), QString(p.tipo)}});
    }
    QJsonArray aside;
    for (const import::VendaDeLado &v : deLado) {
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
                       {QStringLiteral("diferencas"), dias(diferencas)},
                       {QStringLiteral("conciliacoes"), dias(conciliacoes)},
                       {QStringLiteral("erp"), erpConectado},
                       {QStringLiteral("pdvImporta"), pdvImportaConectado},
                       {QStringLiteral("pdvExporta"), pdvExportaConectado},
                       {QStringLiteral("erpEndereco"), erpEndereco},
                       {QStringLiteral("pdvImportaEndereco"), pdvImportaEndereco},
                       {QStringLiteral("pdvExportaEndereco"), pdvExportaEndereco},
                       {QStringLiteral("erpFalha"), erpFalha},
                       {QStringLiteral("pdvImportaFalha"), pdvImportaFalha},
                       {QStringLiteral("pdvExportaFalha"), pdvExportaFalha},
                       {QStringLiteral("integracaoAtiva"), integracaoAtiva},
                       {QStringLiteral("reconectando"), reconectando},
                       {QStringLiteral("lotesNaFila"), lotesNaFila},
                       {QStringLiteral("loteMaisAntigo"), dataJson(loteMaisAntigo)},
                       {QStringLiteral("ultimoCiclo"), dataJson(ultimoCiclo)},
                       {QStringLiteral("prontoDesde"), dataJson(prontoDesde)},
                       {QStringLiteral("ultimoProgresso"), dataJson(ultimoProgresso)},
                       {QStringLiteral("prazoCiclo"), prazoCiclo},
                       {QStringLiteral("duracaoUltimoCiclo"), duracaoUltimoCiclo},
                       {QStringLiteral("filaComOutroImportador"), filaComOutroImportador},
                       {QStringLiteral("vendasImportadas"), vendasImportadas},
                       {QStringLiteral("reducoesImportadas"), reducoesImportadas},
                       {QStringLiteral("erros"), erros},
                       {QStringLiteral("pendencias"), lista},
                       {QStringLiteral("exportando"), exportando},
                       {QStringLiteral("versaoEmExecucao"), versaoEmExecucao},
                       {QStringLiteral("versaoExigida"), versaoExigida},
                       {QStringLiteral("atualizaPeloPacote"), atualizaPeloPacote},
                       {QStringLiteral("pid"), pid},
                       {QStringLiteral("atualizadoEm"), dataJson(atualizadoEm)}};
}

ServiceStatus ServiceStatus::fromJson(const QJsonObject &json)
{
    ServiceStatus s;
    s.erpConectado = json.value(QStringLiteral("erp")).toBool();
    s.pdvImportaConectado = json.value(QStringLiteral("pdvImporta")).toBool();
    s.pdvExportaConectado = json.value(QStringLiteral("pdvExporta")).toBool();
    s.erpEndereco = json.value(QStringLiteral("erpEndereco")).toString();
    s.pdvImportaEndereco = json.value(QStringLiteral("pdvImportaEndereco")).toString();
    s.pdvExportaEndereco = json.value(QStringLiteral("pdvExportaEndereco")).toString();
    s.erpFalha = json.value(QStringLiteral("erpFalha")).toString();
    s.pdvImportaFalha = json.value(QStringLiteral("pdvImportaFalha")).toString();
    s.pdvExportaFalha = json.value(QStringLiteral("pdvExportaFalha")).toString();
    s.integracaoAtiva = json.value(QStringLiteral("integracaoAtiva")).toBool();
    s.reconectando = json.value(QStringLiteral("reconectando")).toBool();
    s.lotesNaFila = json.value(QStringLiteral("lotesNaFila")).toInt(-1);
    s.loteMaisAntigo = deJson(json.value(QStringLiteral("loteMaisAntigo")));
    s.ultimoCiclo = deJson(json.value(QStringLiteral("ultimoCiclo")));
    s.prontoDesde = deJson(json.value(QStringLiteral("prontoDesde")));
    s.ultimoProgresso = deJson(json.value(QStringLiteral("ultimoProgresso")));
    s.prazoCiclo = json.value(QStringLiteral("prazoCiclo")).toInt();
    s.duracaoUltimoCiclo = json.value(QStringLiteral("duracaoUltimoCiclo")).toDouble();
    s.filaComOutroImportador = json.value(QStringLiteral("filaComOutroImportador")).toBool();
    s.vendasImportadas = json.value(QStringLiteral("vendasImportadas")).toInt();
    s.reducoesImportadas = json.value(QStringLiteral("reducoesImportadas")).toInt();
    s.erros = json.value(QStringLiteral("erros")).toInt();
    for (const QJsonValue &v : json.value(QStringLiteral("pendencias")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString tipo = o.value(QStringLiteral("tipo")).toString();
        s.pendencias.append({o.value(QStringLiteral("lote")).toString(), o.value(QStringLiteral("item")).toString(),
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
        if (o.value(QStringLiteral("total")).isString())
            d.total = o.value(QStringLiteral("total")).toString().toLongLong();
        d.motivo = o.value(QStringLiteral("motivo")).toString();
        d.usuario = o.value(QStringLiteral("usuario")).toString();
        d.em = deJson(o.value(QStringLiteral("em")));
        d.estado = u'L';
        s.deLado.append(d);
    }
    const auto dias = [&json](const char *nome) {
        QList<import::DiferencaDoDia> out;
        for (const QJsonValue &v : json.value(QLatin1String(nome)).toArray()) {
            const QJsonObject o = v.toObject();
            out.append({o.value(QStringLiteral("caixa")).toString(), QDate::fromString(o.value(QStringLiteral("dia")).toString(), Qt::ISODate),
                        o.value(QStringLiteral("diferenca")).toString().toLongLong(), o.value(QStringLiteral("texto")).toString()});
        }
        return out;
    };
    s.diferencas = dias("diferencas");
    s.conciliacoes = dias("conciliacoes");
    s.exportando = json.value(QStringLiteral("exportando")).toBool();
    s.versaoEmExecucao = json.value(QStringLiteral("versaoEmExecucao")).toInt();
    s.versaoExigida = json.value(QStringLiteral("versaoExigida")).toInt();
    s.atualizaPeloPacote = json.value(QStringLiteral("atualizaPeloPacote")).toBool();
    s.pid = json.value(QStringLiteral("pid")).toInt();
    s.atualizadoEm = deJson(json.value(QStringLiteral("atualizadoEm")));
    return s;
}

} // namespace qp::app
