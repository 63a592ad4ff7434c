/*
 * Runs one sale through the import's own classes and turns how it ended into a Resultado with its
 * text. The two checks of the batch answer first, before the group is opened. Balances, lots,
 * group and import are then built anew for this sale, with one balances object shared by the group
 * and the import, and are prepared before the sale runs. Whether the sale ends well, is refused or
 * throws, the group is undone before ensaia returns or rethrows.
 */
#include "import/EnsaioDaVenda.h"

#include "db/Databases.h"
#include "db/DbError.h"
#include "import/ConferenciaDoLote.h"
#include "import/GrupoDeVendas.h"
#include "import/ImportacaoDoCupom.h"
#include "import/LotesPdv.h"
#include "import/SaldosProdutos.h"
#include "import/TabelasDaImportacao.h"

#include <algorithm>

namespace qp::import {

EnsaioDaVenda::EnsaioDaVenda(db::Databases &databases, log::ActivityLog &log, int buildNumber, TabelasDaImportacao &tabelas)
    : m_databases(databases),
      m_log(log),
      m_buildNumber(buildNumber),
      m_tabelas(tabelas)
{
}

EnsaioDaVenda::Ensaio EnsaioDaVenda::ensaia(const QString &lote, db::Query &vendas)
{
    const QString cupom = vendas.field(QStringLiteral("NUMCUPOM")).asString();
    if (!m_tabelas.comportaLote(lote)) {
        return {Resultado::Recusada, QStringLiteral("o ID do lote tem %1 caracteres e o registro da importação "
                                                    "(QuorPelmora_Importacoes.Lote) comporta %2")
                                         .arg(lote.size())
                                         .arg(m_tabelas.tamanhoDoLote())};
    }
    ConferenciaDoLote conferencia(m_databases.Db_Pel_Exporta);
    // The whole batch is checked, since a clash needs two sales to show, but just a clash that
    // lists the current row's recNo() refuses this sale: with a clash between rows 2 and 5, a
    // rehearsal of row 3 goes on.
    for (const Ambiguidade &a : conferencia.confere(lote, vendas, nullptr)) {
        if (std::find(a.vendas.begin(), a.vendas.end(), vendas.recNo()) != a.vendas.end()) {
            return {Resultado::Recusada, a.texto};
        }
    }

    SaldosProdutos saldos(m_databases.Db_Quor);
    LotesPdv lotes(m_databases.Db_Pel_Exporta); // nothing read ahead: the sale's rows read alone
    GrupoDeVendas grupo(m_databases.Db_Quor, m_log, saldos, m_tabelas);
    ImportacaoDoCupom venda(m_databases, m_log, m_buildNumber, saldos, lotes, m_tabelas);
    venda.iniciaCiclo();
    venda.preparaSaldos();
    grupo.abre();
    Ensaio ensaio;
    try {
        grupo.iniciaVenda();
        const FimDoCupom fim = venda.importa(vendas);
        switch (fim.como) {
        case FimDoCupom::Como::Importado:
            ensaio.resultado = Resultado::Importaria;
            break;
        case FimDoCupom::Como::JaImportado:
            ensaio.resultado = Resultado::JaImportada;
            break;
        case FimDoCupom::Como::Recusado:
            ensaio = {Resultado::Recusada, fim.recusa.texto};
            break;
        }
    } catch (const std::exception &e) {
        // A refusal or a deadlock becomes an answer about this sale. Other failures, such as a
        // lost connection, say nothing about it, so the group is undone and the exception goes on
        // to the caller.
        const db::DbFailure falha = db::ClassifyFailure(e);
        if (falha != db::DbFailure::Refused && falha != db::DbFailure::Deadlock) {
            grupo.desfaz();
            throw;
        }
        const auto *erro = dynamic_cast<const Error *>(&e);
        const QString mensagem = erro ? erro->message() : QString::fromLocal8Bit(e.what());
        ensaio = falha == db::DbFailure::Deadlock ? Ensaio{Resultado::Incerta, mensagem}
                                                  : Ensaio{Resultado::Recusada, QStringLiteral("Erro Gerando NF do cupom: ") +
                                                                                    cupom + QStringLiteral(" - ") + mensagem};
    }
    grupo.desfaz(); // always: a rehearsal leaves nothing
    return ensaio;
}

} // namespace qp::import
