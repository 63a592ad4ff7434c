#pragma once

#include "db/Query.h"
#include "import/Conciliacao.h"
#include "import/ReducaoZImport.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

namespace qp::db {
class Connection;
}
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

// A register's day as the service last checked it.
struct DiferencaDoDia {
    QString caixa; // the printer's serial number
    QDate dia;
    Valor4 diferenca = 0;
    QString texto; // the check's line, with its figures
};

// The service's own check of each register's day, run when the day's Z-reduction is
// imported: one log line with the figures; a difference is reported (log at the error
// priority, mail) once, and again only when the amount changes. What it found is kept in
// the ERP (QuorPelmora_Conciliacoes, one row per register and day), so that a difference
// is reported once across cycles, runs and restarts, `--status` lists the days with a
// difference and the metrics give each register's latest day. A day with a difference is
// checked again after a cycle that imported sales (a batch that came after its
// Z-reduction); the line then says how it stands now.
//
// Nothing here may hold up the import: an error other than a lost connection is logged
// (said once) and the import goes on.
class ConciliacaoDiaria {
public:
    // Days with a difference are listed for this many days back, today included.
    static constexpr int kDiasListados = 7;

    ConciliacaoDiaria(db::Connection &erp, db::Connection &pdv, log::ActivityLog &log);
    ConciliacaoDiaria(const ConciliacaoDiaria &) = delete;
    ConciliacaoDiaria &operator=(const ConciliacaoDiaria &) = delete;

    // The clock of the check's times (the ERP server's).
    void setRelogio(std::function<QDateTime()> relogio) { m_relogio = std::move(relogio); }

    // The days of the Z-reductions stored, each checked now.
    void confere(const std::vector<ReducaoGravada> &reducoes);
    // The days of the last kDiasListados with a difference, checked again.
    void revisa();

    // What the ERP holds of the checks (nothing without the table): the days of the last
    // kDiasListados with a difference, and each register's latest day.
    QList<DiferencaDoDia> diferencas();
    QList<DiferencaDoDia> ultimas();

    // Read for `--status` without a service (nothing without the table).
    static QList<DiferencaDoDia> leDiferencas(db::Connection &erp);
    static QList<DiferencaDoDia> leUltimas(db::Connection &erp);

private:
    bool prepara();
    void registra(const ConciliacaoDoDia &c);
    void falhou(const std::exception &e);
    QDateTime agora() const;

    db::Connection &m_erp;
    log::ActivityLog &m_log;
    Conciliacao m_leitor;
    std::function<QDateTime()> m_relogio;
    db::Query Tabela_Conciliacoes_Query;
    db::Query Conciliacao_Quor_Query;
    db::Query Conciliacao_Quor_Upsert;
    db::Query Diferencas_Quor_Query;
    db::Query Ultimas_Quor_Query;
    quint64 m_preparadaEm = 0; // the connection generation the table was found on
    bool m_tabela = false;
    bool m_falhaRelatada = false;
};

} // namespace qp::import
