// The group of sales, transition by transition: what stands after each, what the log says,
// what the balances carried forward hold, and that a transition out of turn is refused.
#include "SalesImportFixture.h"
#include "db/DbError.h"
#include "import/GrupoDeVendas.h"
#include "import/SaldosProdutos.h"
#include "import/TabelasDaImportacao.h"

#include <stdexcept>

using qp::test::SalesImportFixture;
using namespace qp;

namespace {

class GrupoDeVendas : public SalesImportFixture {
protected:
    void SetUp() override
    {
        SalesImportFixture::SetUp();
        erp().exec("INSERT INTO est_Movimentacoes (Id_Produto, Entrada_Saida, Quantidade, Estoque_F) VALUES (1001, 1, 10, 1)");
        saldos.carrega({1001, 1002});
    }

    // A sale that writes one row, logging its lines; its effects (efeitos) move one unit of
    // product 1001 out on 2016-12-n.
    void venda(int n)
    {
        grupo.iniciaVenda();
        log.Registra_Log(QString("venda %1").arg(n));
        databases.Db_Quor.execute(QString("INSERT INTO sis_Lojas (Id_Loja) VALUES (%1)").arg(100 + n));
    }
    import::VendaDoGrupo feita(int n) { return {"L", QString::number(n), n, {}, true};
} import::EfeitosDaVenda efeitos(int n, std::optional<import::Importacao> registro = std::nullopt)
{
    return {{{1001, -1, 1}}, {1001}, QDate(2016, 12, n), std::move(registro)};
}
std::optional<QString> feitaCom(int n, std::optional<import::Importacao> registro = std::nullopt)
{
    return grupo.vendaFeita(feita(n), efeitos(n, std::move(registro)));
}
QString lojas()
{
    return erpValor("SELECT IFNULL(GROUP_CONCAT(Id_Loja ORDER BY Id_Loja), '-') FROM sis_Lojas WHERE Id_Loja > 100");
}
QString saldo() { return QString::number(saldos.saldo(1001).value_or(-1)); }

import::SaldosProdutos saldos{databases.Db_Quor};
import::TabelasDaImportacao tabelas{databases.Db_Quor, log};
import::GrupoDeVendas grupo{databases.Db_Quor, log, saldos, tabelas};
}; // namespace

// abre, iniciaVenda, vendaFeita, desfazVenda, confirma: the sale undone to its savepoint
// leaves nothing; the others stand, their lines published once and in order at the commit
// with the report made meanwhile, their movements and dates carried.
TEST_F(GrupoDeVendas, ASaleUndoneToItsSavepointLeavesTheOthersToCommit)
{
    using Estado = import::GrupoDeVendas::Estado;
    EXPECT_EQ(grupo.estado(), Estado::Fechado);
    grupo.abre();
    EXPECT_EQ(grupo.estado(), Estado::Aberto);
    venda(1);
    EXPECT_EQ(grupo.estado(), Estado::NaVenda);
    feitaCom(1);
    EXPECT_EQ(saldo(), "9");
    venda(2);
    EXPECT_EQ(saldo(), "9"); // the sale under way's movement is its own until it stands
    const QList<log::ActivityLog::HeldLine> linhas = grupo.desfazVenda();
    ASSERT_EQ(linhas.size(), 1);
    EXPECT_EQ(linhas.front().text, "venda 2");
    grupo.relata({{"venda 2 recusada", true}});
    venda(3);
    feitaCom(3);
    EXPECT_EQ(saldo(), "8");
    EXPECT_TRUE(log.takePending().isEmpty()) << "nothing is shown while the transaction is open";
    EXPECT_EQ(lojas(), "-") << "nothing is seen outside the transaction before the commit";

    const import::GrupoDeVendas::Fim fim = grupo.confirma();
    EXPECT_TRUE(fim.confirmado);
    EXPECT_EQ(grupo.estado(), Estado::Fechado);
    ASSERT_EQ(fim.vendas.size(), 2u);
    EXPECT_EQ(fim.vendas[1].cupom, "3");
    EXPECT_EQ(lojas(), "101,103");
    EXPECT_EQ(linhasLog(), QStringList({"venda 1", "venda 2 recusada", "venda 3"}));
    EXPECT_EQ(erpValor("SELECT Data_Ultima_Saida FROM est_Produtos WHERE Id_Produto = 1001"), "2016-12-03");
    EXPECT_EQ(saldo(), "8");
}

// desfaz, from Aberto and from NaVenda: nothing stands, no sale's line is published (only
// reports), the sale under way's lines go back to the caller, the balances are forgotten.
TEST_F(GrupoDeVendas, AGroupUndoneAsAWholePublishesOnlyItsReports)
{
    for (const bool naVenda : {false, true}) {
        SCOPED_TRACE(naVenda ? "in a sale" : "between sales");
        grupo.abre();
        venda(1);
        feitaCom(1);
        grupo.relata({{"relato", true}});
        if (naVenda) {
            venda(2);
        }
        const import::GrupoDeVendas::Fim fim = grupo.desfaz();
        EXPECT_FALSE(fim.confirmado);
        EXPECT_EQ(fim.vendas.size(), 1u);
        EXPECT_EQ(fim.linhasDaVenda.size(), naVenda ? 1 : 0);
        EXPECT_EQ(lojas(), "-");
        EXPECT_EQ(linhasLog(), QStringList({"relato"}));
        EXPECT_FALSE(log.isHeld());
        EXPECT_FALSE(saldos.saldo(1001)) << "the balances are read again";
        EXPECT_EQ(erpValor("SELECT IFNULL(Data_Ultima_Saida, '-') FROM est_Produtos WHERE Id_Produto = 1001"), "-");
        saldos.carrega({1001});
    }
}

// confirma when the ERP refuses the group's own write: undone, handed back as a refusal of
// the group; from then on each sale writes its own dates, so that a refusal fails the sale.
TEST_F(GrupoDeVendas, ARefusedGroupWriteUndoesItAndTurnsToDatesPerSale)
{
    erp().exec(
        "CREATE TRIGGER recusa BEFORE UPDATE ON est_Produtos FOR EACH ROW"
        " IF NEW.Data_Ultima_Saida = '2016-12-02' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'data recusada'; END IF");
    grupo.abre();
    venda(1);
    feitaCom(1);
    venda(2);
    feitaCom(2);
    EXPECT_FALSE(grupo.datasPorVenda());
    import::GrupoDeVendas::Fim fim = grupo.confirma();
    EXPECT_FALSE(fim.confirmado);
    EXPECT_TRUE(fim.recusaDoGrupo);
    ASSERT_TRUE(fim.erro);
    EXPECT_THROW(std::rethrow_exception(fim.erro), db::DbError);
    EXPECT_EQ(fim.vendas.size(), 2u);
    EXPECT_EQ(lojas(), "-");
    EXPECT_TRUE(linhasLog().isEmpty());
    EXPECT_TRUE(grupo.datasPorVenda());

    saldos.carrega({1001});
    grupo.abre();
    venda(1);
    feitaCom(1);
    venda(2);
    const std::optional<QString> recusa = feitaCom(2);
    ASSERT_TRUE(recusa);
    EXPECT_TRUE(recusa->contains("data recusada")) << recusa->toStdString();
    EXPECT_EQ(grupo.estado(), import::GrupoDeVendas::Estado::NaVenda);
    grupo.desfazVenda();
    fim = grupo.confirma();
    EXPECT_TRUE(fim.confirmado);
    EXPECT_EQ(lojas(), "101");
    EXPECT_EQ(erpValor("SELECT Data_Ultima_Saida FROM est_Produtos WHERE Id_Produto = 1001"), "2016-12-01");
    // Until the cycle ends.
    grupo.iniciaCiclo();
    EXPECT_FALSE(grupo.datasPorVenda());
}

// confirma when the import's record of a sale is refused as a duplicate: another importer
// stored that sale meanwhile. The group is undone to be walked again, where the sale is
// found stored; the products' dates stay the group's.
TEST_F(GrupoDeVendas, ARecordAnotherImporterStoredMeanwhileUndoesTheGroupToBeWalkedAgain)
{
    ASSERT_TRUE(tabelas.prepara());
    const import::Importacao registro{
        "V", 1, QString("001"), 44, QDate(2016, 12, 5), 9, "L", QDateTime(QDate(2016, 12, 6), QTime(8, 0))};
    grupo.abre();
    venda(1);
    feitaCom(1, registro);
    erp().exec("INSERT INTO QuorPelmora_Importacoes VALUES ('V', 1, '001', 44, '2016-12-05', 8, 'X', NOW())");
    const import::GrupoDeVendas::Fim fim = grupo.confirma();
    EXPECT_FALSE(fim.confirmado);
    EXPECT_TRUE(fim.recusaDoGrupo);
    EXPECT_FALSE(grupo.datasPorVenda());
    EXPECT_EQ(lojas(), "-");
    EXPECT_EQ(erpValor("SELECT GROUP_CONCAT(CONCAT(Id_Nota, Lote)) FROM QuorPelmora_Importacoes"), "8X");

    // A record of a cancellation is brought up to date instead.
    grupo.abre();
    venda(2);
    feitaCom(2,
             import::Importacao{"C", 1, QVariant(), 44, QDate(2016, 12, 5), 9, "L2", QDateTime(QDate(2016, 12, 6), QTime(9, 0))});
    EXPECT_TRUE(grupo.confirma().confirmado);
    grupo.abre();
    venda(3);
    feitaCom(
        3, import::Importacao{"C", 1, QVariant(), 44, QDate(2016, 12, 5), 9, "L3", QDateTime(QDate(2016, 12, 6), QTime(10, 0))});
    EXPECT_TRUE(grupo.confirma().confirmado);
    EXPECT_EQ(erpValor("SELECT CONCAT_WS(':', Controle_Serie, Lote, Importado_Em) FROM QuorPelmora_Importacoes WHERE Tipo = 'C'"),
              ":L3:2016-12-06 10:00:00");
}

TEST_F(GrupoDeVendas, ATransitionOutOfTurnIsRefused)
{
    EXPECT_THROW(grupo.iniciaVenda(), std::logic_error);
    EXPECT_THROW(grupo.confirma(), std::logic_error);
    EXPECT_THROW(grupo.desfaz(), std::logic_error);
    grupo.abre();
    EXPECT_THROW(grupo.abre(), std::logic_error);
    EXPECT_THROW(grupo.vendaFeita(feita(1), efeitos(1)), std::logic_error);
    EXPECT_THROW(grupo.desfazVenda(), std::logic_error);
    venda(1);
    EXPECT_THROW(grupo.confirma(), std::logic_error);
    EXPECT_THROW(grupo.iniciaVenda(), std::logic_error);
    grupo.desfaz();
    EXPECT_FALSE(databases.Db_Quor.inTransaction());
}

// desfazVenda whose rollback to the savepoint fails (the connection went): nobody knows what
// the transaction holds, so nothing but desfaz is allowed, and nothing of it is published.
TEST_F(GrupoDeVendas, ASaleThatCannotGoBackToItsSavepointLeavesTheGroupInDoubt)
{
    using Estado = import::GrupoDeVendas::Estado;
    grupo.abre();
    venda(1);
    feitaCom(1);
    venda(2);
    erp().exec(QString("KILL %1").arg(databases.Db_Quor.threadId()));
    EXPECT_THROW(grupo.desfazVenda(), db::DbError);
    EXPECT_EQ(grupo.estado(), Estado::EmDuvida);
    EXPECT_THROW(grupo.iniciaVenda(), std::logic_error);
    EXPECT_THROW(grupo.confirma(), std::logic_error);
    EXPECT_THROW(grupo.vendaFeita(feita(2), efeitos(2)), std::logic_error);
    const import::GrupoDeVendas::Fim fim = grupo.desfaz();
    EXPECT_FALSE(fim.confirmado);
    EXPECT_EQ(fim.vendas.size(), 1u);
    EXPECT_EQ(grupo.estado(), Estado::Fechado);
    EXPECT_TRUE(linhasLog().isEmpty());
    EXPECT_FALSE(saldos.saldo(1001)) << "the balances are read again";
}

} // namespace
