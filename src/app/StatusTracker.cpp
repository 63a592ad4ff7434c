#include "app/StatusTracker.h"

#include "base/SafeFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

namespace qp::app {

StatusTracker::StatusTracker(QString statusFilePath) : m_filePath(std::move(statusFilePath)) {}

void StatusTracker::noteCycle(const import::CycleReport &report, double seconds)
{
    m_status.duracaoUltimoCiclo = seconds;
    m_status.vendasImportadas += report.imported;
    m_status.reducoesImportadas += report.reductions;
    m_status.filaComOutroImportador = report.busy;
    if (!report.busy)
        m_status.ultimoCiclo = QDateTime::currentDateTime();
}

void StatusTracker::noteProgress() { m_status.ultimoProgresso = QDateTime::currentDateTime(); }

void StatusTracker::setImportInterval(int ms) { m_status.prazoCiclo = PrazoCiclo(ms); }

void StatusTracker::update(const StatusFacts &facts)
{
    ServiceStatus &s = m_status;
    s.erpConectado = facts.erpConectado;
    s.pdvImportaConectado = facts.pdvImportaConectado;
    s.pdvExportaConectado = facts.pdvExportaConectado;
    s.erpEndereco = facts.erpEndereco;
    s.pdvImportaEndereco = facts.pdvImportaEndereco;
    s.pdvExportaEndereco = facts.pdvExportaEndereco;
    s.erpFalha = facts.erpFalha;
    s.pdvImportaFalha = facts.pdvImportaFalha;
    s.pdvExportaFalha = facts.pdvExportaFalha;
    s.integracaoAtiva = facts.integracaoAtiva;
    s.reconectando = facts.reconectando;
    // The import is expected to move from the moment it can.
    const bool pronto = s.integracaoAtiva && s.conectado() && !s.reconectando;
    if (!pronto)
        s.prontoDesde = {};
    else if (!s.prontoDesde.isValid())
        s.prontoDesde = QDateTime::currentDateTime();
    s.exportando = facts.exportando;
    s.versaoEmExecucao = facts.versaoEmExecucao;
    s.versaoExigida = facts.versaoExigida;
    s.atualizaPeloPacote = facts.atualizaPeloPacote;
    // The queue's figures mean something only once a cycle has read the queue.
    if (s.ultimoCiclo.isValid()) {
        s.lotesNaFila = facts.fila.lotes;
        s.loteMaisAntigo = facts.fila.maisAntigo;
    }
    s.pendencias = facts.fila.pendencias;
    s.deLado = facts.fila.deLado;
    s.diferencas = facts.fila.diferencas;
    s.conciliacoes = facts.fila.conciliacoes;
    s.erros = facts.errosRegistrados + m_handledErrors;
    s.pid = static_cast<int>(QCoreApplication::applicationPid());
    s.atualizadoEm = QDateTime::currentDateTime();
    writeFile();
}

QString StatusTracker::panelText() const
{
    if (!m_status.pendencias.isEmpty())
        return QStringLiteral("Aguardando: %1").arg(m_status.pendencias.size());
    if (m_status.lotesNaFila >= 0)
        return QStringLiteral("Fila: %1").arg(m_status.lotesNaFila);
    return {};
}

void StatusTracker::setFileEnabled(bool on)
{
    m_fileEnabled = on;
    if (!on)
        QFile::remove(m_filePath);
}

// Written whole and renamed into place, so that `--status` never reads half a file; never
// through a link planted under its name, and owner-only.
void StatusTracker::writeFile() const
{
    if (!m_fileEnabled)
        return;
    ReplaceFileNoFollow(m_filePath, QJsonDocument(m_status.toJson()).toJson(QJsonDocument::Indented));
}

} // namespace qp::app
