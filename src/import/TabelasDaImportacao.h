#pragma once

#include "db/Query.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <vector>

namespace qp::db {
class Connection;
}
namespace qp::log {
class ActivityLog;
}

namespace qp::import {

// What the import stored, under the identity the database keeps unique (its primary key
// in QuorPelmora_Importacoes): the kind ("V" a sale's invoice, "C" a cancellation, "Z" a
// Z-reduction), the register, its series control, the coupon number, the day.
struct Importacao {
    QString tipo;
    qint64 caixa = 0;
    QVariant serie; // the register's Controle_Serie; null stored as ''
    qint64 numero = 0;
    QDate dia;
    QVariant idNota;
    QString lote;
    QDateTime em; // by the server's clock
};

// The import's own tables in the ERP database: its record of what it stored, the queues'
// leases and the memory of what waits (FalhasDaFila). Made when missing; an ERP account without the right to create them has
// the import go on with the checks that hold on one server (the invoices found again,
// the named lock), said once.
// Makes tables of the import's own in the ERP (their CREATE statements, in order). Without the
// right to, says once (`relatada`) what is missing (`quais`: "a tabela X") and what follows
// from it. A lost connection or a timeout reaches the caller. True when they were made.
bool CriaTabelasProprias(db::Connection &erp, log::ActivityLog &log, std::initializer_list<const char *> criacao,
                         const QString &quais, const QString &consequencia, bool &relatada);

class TabelasDaImportacao {
public:
    TabelasDaImportacao(db::Connection &erp, log::ActivityLog &log);
    TabelasDaImportacao(const TabelasDaImportacao &) = delete;
    TabelasDaImportacao &operator=(const TabelasDaImportacao &) = delete;

    // At each cycle's start: whether the record and the leases are there, creating what is
    // missing (and the memory of what was reported, QuorPelmora_Pendencias).
    bool prepara();
    bool disponiveis() const { return m_disponiveis; }
    bool pendenciasDisponiveis() const { return m_pendenciasDisponiveis; }

    // The longest batch ID the record holds, in characters.
    static constexpr int kLoteMax = 255;
    // Whether the record can hold this batch's ID. A record made by an earlier version holds
    // 64 characters: it is widened in place the first time (ALTER); where the ERP account
    // may not, a batch whose ID it cannot hold waits alone, reported against itself.
    bool comportaLote(const QString &id) const;
    int tamanhoDoLote() const { return m_loteMax; }

    // Writes the records of what was stored (in the transaction that stored it).
    void registra(const std::vector<Importacao> &importacoes);

private:
    void verificaLote();

    db::Connection &m_erp;
    log::ActivityLog &m_log;
    db::Query Tabelas_Importacao_Query;
    db::Query Importacoes_Lote_Query;
    db::Query Importacao_Quor_Upsert;
    bool m_disponiveis = false;
    bool m_faltaRelatada = false;
    bool m_pendenciasDisponiveis = false;
    bool m_faltaDePendenciasRelatada = false;
    // The record's batch column as last read (on this connection): length and character set.
    quint64 m_loteLidoEm = 0;
    int m_loteMax = kLoteMax;
    QString m_loteCharset;
    bool m_alteracaoRelatada = false;
};

} // namespace qp::import
