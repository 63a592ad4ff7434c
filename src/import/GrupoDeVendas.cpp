#include "import/GrupoDeVendas.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/SqlHelpers.h"
#include "db/Transaction.h"
#include "import/ImportSql.h"
#include "import/SaldosProdutos.h"

#include <stdexcept>

namespace qp::import {

namespace {

void Exige(bool condicao, const char *transicao)
{
    if (!condicao) {
        throw std::logic_error(std::string("GrupoDeVendas: ") + transicao + " out of turn");
    }
}

} // namespace

GrupoDeVendas::GrupoDeVendas(db::Connection &erp, log::ActivityLog &log, SaldosProdutos &saldos)
    : m_erp(erp),
      m_log(log),
      m_saldos(saldos),
      Produtos_Quor_Query(erp, QStringLiteral("Produtos_Quor_Query"), QString::fromUtf8(sql::Produtos_Quor_Query)),
      Importacoes_Quor_Query(erp, QStringLiteral("Importacoes_Quor_Query"), QString::fromUtf8(sql::Importacoes_Quor_Query)),
      Importacao_Quor_Upsert(erp, QStringLiteral("Importacao_Quor_Upsert"), QString::fromUtf8(sql::Importacao_Quor_Upsert))
{
    Importacoes_Quor_Query.setCachedUpdates(true);
}

GrupoDeVendas::~GrupoDeVendas()
{
    if (aberto()) {
        desfaz();
    }
}

void GrupoDeVendas::abre()
{
    Exige(m_estado == Estado::Fechado, "abre");
    m_transacao = std::make_unique<db::Transaction>(m_erp);
    m_estado = Estado::Aberto;
    m_desde.start();
    m_tentadas = 0;
}

void GrupoDeVendas::iniciaVenda()
{
    Exige(m_estado == Estado::Aberto, "iniciaVenda");
    ++m_tentadas;
    m_erp.execute(QStringLiteral("Savepoint venda"));
    m_log.hold();
    m_estado = Estado::NaVenda;
}

void GrupoDeVendas::ultimaSaida(const QList<qint64> &produtos, const QVariant &data)
{
    Exige(m_estado == Estado::NaVenda, "ultimaSaida");
    if (m_datasPorVenda) {
        QHash<qint64, QVariant> daVenda;
        for (qint64 produto : produtos) {
            daVenda.insert(produto, data);
        }
        gravaDatas(daVenda);
        return;
    }
    for (qint64 produto : produtos) {
        m_datasDaVenda.insert(produto, data);
    }
}

void GrupoDeVendas::importada(const Importacao &importacao)
{
    Exige(m_estado == Estado::NaVenda, "importada");
    m_importacoesDaVenda.push_back(importacao);
}

void GrupoDeVendas::vendaFeita(VendaDoGrupo venda)
{
    Exige(m_estado == Estado::NaVenda, "vendaFeita");
    m_datas.insert(std::exchange(m_datasDaVenda, {}));
    for (Importacao &i : std::exchange(m_importacoesDaVenda, {})) {
        m_importacoes.push_back(std::move(i));
    }
    m_saldos.confirma();
    if (venda.soComARemocao) {
        venda.linhasDaRemocao = m_log.release();
    } else {
        for (const log::ActivityLog::HeldLine &linha : m_log.release()) {
            m_linhas.append({linha, false});
        }
    }
    m_vendas.push_back(std::move(venda));
    m_estado = Estado::Aberto;
}

QList<log::ActivityLog::HeldLine> GrupoDeVendas::desfazVenda()
{
    Exige(m_estado == Estado::NaVenda, "desfazVenda");
    QList<log::ActivityLog::HeldLine> linhas = m_log.release();
    m_saldos.descarta();
    m_datasDaVenda.clear();
    m_importacoesDaVenda.clear();
    m_estado = Estado::Aberto;
    m_erp.execute(QStringLiteral("Rollback To Savepoint venda"));
    return linhas;
}

GrupoDeVendas::Fim GrupoDeVendas::confirma()
{
    Exige(m_estado == Estado::Aberto, "confirma");
    try {
        gravaImportacoes();
    } catch (const std::exception &e) {
        Fim fim = termina(false, std::current_exception());
        fim.recusaDoGrupo = db::ClassifyFailure(e) == db::DbFailure::Refused;
        return fim;
    }
    try {
        gravaDatas(std::exchange(m_datas, {}));
    } catch (const std::exception &e) {
        Fim fim = termina(false, std::current_exception());
        if (db::ClassifyFailure(e) == db::DbFailure::Refused) {
            fim.recusaDoGrupo = true;
            m_datasPorVenda = true;
        }
        return fim;
    }
    try {
        m_transacao->commit();
    } catch (const std::exception &) {
        return termina(false, std::current_exception());
    }
    return termina(true, nullptr);
}

GrupoDeVendas::Fim GrupoDeVendas::desfaz()
{
    Exige(aberto(), "desfaz");
    return termina(false, nullptr);
}

GrupoDeVendas::Fim GrupoDeVendas::termina(bool confirmado, std::exception_ptr erro)
{
    Fim fim;
    fim.confirmado = confirmado;
    fim.erro = std::move(erro);
    if (m_estado == Estado::NaVenda) {
        fim.linhasDaVenda = m_log.release();
        m_saldos.descarta();
        m_datasDaVenda.clear();
        m_importacoesDaVenda.clear();
    }
    m_importacoes.clear();
    const std::unique_ptr<db::Transaction> transacao = std::move(m_transacao);
    if (!confirmado) {
        transacao->rollback();
        // The balances carried forward held the undone sales' movements.
        m_saldos.esquece();
        // A connection that has gone may come back on another database: its columns are
        // read again.
        Importacoes_Quor_Query.close();
    }
    m_estado = Estado::Fechado;
    m_datas.clear();
    fim.vendas = std::exchange(m_vendas, {});
    QList<log::ActivityLog::HeldLine> publicar;
    for (const Linha &l : std::exchange(m_linhas, {})) {
        if (confirmado || l.sempre) {
            publicar.append(l.linha);
        }
    }
    m_log.publish(publicar);
    return fim;
}

void GrupoDeVendas::relata(const QList<log::ActivityLog::HeldLine> &linhas)
{
    if (!aberto()) {
        m_log.publish(linhas);
        return;
    }
    for (const log::ActivityLog::HeldLine &linha : linhas) {
        m_linhas.append({linha, true});
    }
}

bool GrupoDeVendas::cheio(int vendasPorGrupo, qint64 tempoMs) const
{
    return aberto() && (m_tentadas >= vendasPorGrupo || m_desde.hasExpired(tempoMs));
}

// The sales' records in one statement; the others (cancellations), brought up to date one
// by one.
void GrupoDeVendas::gravaImportacoes()
{
    const std::vector<Importacao> importacoes = std::exchange(m_importacoes, {});
    if (importacoes.empty()) {
        return;
    }
    db::Query &vendas = Importacoes_Quor_Query;
    if (!vendas.isOpen()) {
        vendas.open();
    }
    vendas.clearRows();
    for (const Importacao &i : importacoes) {
        if (i.tipo == QLatin1String("V")) {
            vendas.append();
            PreencheImportacao(vendas, i);
            vendas.post();
        } else {
            ParametrosDaImportacao(Importacao_Quor_Upsert, i);
            Importacao_Quor_Upsert.execute();
        }
    }
    vendas.applyUpdates();
}

// A statement per date, with the products that date is the last of.
void GrupoDeVendas::gravaDatas(const QHash<qint64, QVariant> &datas)
{
    QHash<QString, std::pair<QVariant, QList<qint64>>> porData;
    for (auto it = datas.cbegin(); it != datas.cend(); ++it) {
        auto &[data, produtos] = porData[it.value().isNull() ? QString() : it.value().toString()];
        data = it.value();
        produtos.append(it.key());
    }
    for (const auto &[data, produtos] : std::as_const(porData)) {
        db::ForEachSlice(produtos, [&](const QList<qint64> &parte) {
            Produtos_Quor_Query.setParam(QStringLiteral("Data_Ultima_Saida"), data);
            BindProdutos(Produtos_Quor_Query, parte);
            Produtos_Quor_Query.execute();
        });
    }
}

} // namespace qp::import
