// Who may end the service: the password check against the ERP's unblocked administrators,
// and the close request that asks for it only while the ERP is connected.
#include "QtTestApplication.h"
#include "ServiceHarness.h"
#include "app/ExitAuthorisation.h"

#include <gtest/gtest.h>

using namespace qp;
using qp::test::ServiceHarness;

void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QP_TEST_WITH_QT_CORE_APPLICATION();

class ExitAuthorisationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        erp.setParams(qp::test::connectionParams(dbs.erp));
        erp.open();
        dbs.erpSql().exec("INSERT INTO sis_Usuarios (Usuario, Senha, Administrador, Bloqueado) VALUES"
                          " ('ana', 'Segredo', 1, 0), ('bia', 'outra senha', 1, 0), ('caio', 'x', 1, 1),"
                          " ('davi', 'y', 0, 0), ('eva', NULL, 1, 0), ('fabio', '', 1, 0)");
    }

    qp::test::ScratchDatabases dbs;
    db::Connection erp;
};

TEST_F(ExitAuthorisationTest, OnlyAnUnblockedAdministratorsExactPasswordIsAccepted)
{
    app::ExitAuthorisation auth(erp);
    auth.open();
    const QStringList users = auth.users();
    EXPECT_EQ(users, QStringList({"ana", "bia", "eva", "fabio"})); // blocked and non-administrators left out
    EXPECT_FALSE(auth.Confirmou());
    // The server compares: the list holds the names only, never a password.
    EXPECT_EQ(auth.Usuarios_Query.fieldCount(), 1);

    struct Case {
        int row;
        const char *password;
        bool accepted;
    };
    const Case cases[] = {
        {-1, "segredo", false},                                           // letter case counts
        {-1, " Segredo", false},                                          // no trimming
        {-1, "Segredo ", false},  {-1, "", false}, {1, "Segredo", false}, // ana's password is not bia's
        {1, "outra senha", true}, {2, "", false},                         // no stored password: never
        {3, "", false},                                                   // an empty one: never either
        {4, "Segredo", false},                                            // no such row
        {-1, "Segredo", true},                                            // none chosen: the first row
        {0, "Segredo", true},
    };
    for (const Case &c : cases) {
        app::ExitAuthorisation fresh(erp);
        fresh.open();
        EXPECT_EQ(fresh.Confirma(c.row, c.password), c.accepted) << c.row << " " << c.password;
        EXPECT_EQ(fresh.Confirmou(), c.accepted);
    }

    ASSERT_TRUE(auth.Confirma(-1, "Segredo"));
    auth.Cancela();
    EXPECT_FALSE(auth.Confirmou());
    auth.close();
    EXPECT_FALSE(auth.Confirma(-1, "Segredo")); // closed: nothing to compare with
}

// After the third wrong password in a row each try waits longer, at most 30 s; a try made
// before its time is not checked, and does not count.
TEST_F(ExitAuthorisationTest, WrongPasswordsInARowMakeEachTryWaitLonger)
{
    qint64 now = 0;
    app::PasswordTries tries([&] { return now; });
    app::ExitAuthorisation auth(erp, tries);
    auth.open();
    EXPECT_FALSE(auth.Confirma(0, "a"));
    EXPECT_FALSE(auth.Confirma(0, "b"));
    EXPECT_EQ(auth.waitMs(), 0);
    QList<qint64> waits;
    for (int i = 0; i < 7; ++i) {
        EXPECT_FALSE(auth.Confirma(0, "errada"));
        waits << auth.waitMs();
        EXPECT_FALSE(auth.Confirma(0, "Segredo")); // too early: the right one is not even checked
        now += auth.waitMs();
    }
    EXPECT_EQ(waits, QList<qint64>({1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    EXPECT_EQ(tries.failures(), 9);
    EXPECT_TRUE(auth.Confirma(0, "Segredo"));
    EXPECT_EQ(tries.failures(), 0);
    EXPECT_FALSE(auth.Confirma(0, "errada"));
    EXPECT_EQ(auth.waitMs(), 0); // counted afresh
}

TEST_F(ExitAuthorisationTest, WithoutAnUnblockedAdministratorNoPasswordIsAccepted)
{
    dbs.erpSql().exec("UPDATE sis_Usuarios SET Bloqueado = 1 WHERE Administrador");
    app::ExitAuthorisation auth(erp);
    auth.open();
    EXPECT_TRUE(auth.users().isEmpty());
    for (const char *password : {"", "Segredo", "x"})
        EXPECT_FALSE(auth.Confirma(-1, password));
    EXPECT_FALSE(auth.Confirmou());
}

TEST(ExitRequest, AsksForThePasswordOnlyWhileTheErpIsConnected)
{
    ServiceHarness h;
    h.dbs.erpSql().exec("INSERT INTO sis_Usuarios (Usuario, Senha, Administrador) VALUES ('ana', 'Segredo', 1)");
    h.writeSettings(false);
    app::Service &s = h.make();
    const app::WindowPlace place{11, 22, 333, 444};
    int asked = 0;

    // Not connected: the window may close at once; its place is stored all the same.
    EXPECT_TRUE(s.requestExit(place, [&] { return ++asked, false; }));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(s.view().windowPlace({1, 1}, {1, 1}), place);

    s.start();
    ASSERT_TRUE(qp::test::WaitUntil([&] { return h.startupDone && h.startupConnected; }));
    const auto dialog = [&](const QString &password) {
        return [&, password] {
            ++asked;
            const auto auth = s.exitAuthorisation();
            auth->open();
            const bool ok = auth->Confirma(-1, password);
            auth->close();
            return ok;
        };
    };

    // Refused: stays open, the place is still written, nothing is logged.
    h.collect();
    const int from = static_cast<int>(h.lines.size());
    EXPECT_FALSE(s.requestExit(app::WindowPlace{1, 2, 3, 4}, dialog("segredo")));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s.view().windowPlace({1, 1}, {1, 1}), (app::WindowPlace{1, 2, 3, 4}));
    EXPECT_TRUE(s.view().buttonsEnabled());
    h.collect();
    EXPECT_EQ(h.lines.size(), from);

    // No window (headless): no place to write.
    EXPECT_TRUE(s.requestExit(std::nullopt, dialog("Segredo")));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(s.view().windowPlace({1, 1}, {1, 1}), (app::WindowPlace{1, 2, 3, 4}));
    EXPECT_FALSE(s.view().buttonsEnabled());
    EXPECT_EQ(h.lines.last(), "Enviando notificação de saída por email...");
    EXPECT_EQ(s.view().panelText(app::ServiceView::StatePanel), "Encerrando...");

    // The dialog meeting an error: the error is logged, the exit refused.
    const int before = static_cast<int>(h.lines.size());
    EXPECT_FALSE(s.requestExit(std::nullopt, [&]() -> bool {
        const auto auth = s.exitAuthorisation();
        auth->Usuarios_Query.setSql("Select `Usuario`, `Senha` From `sis_Usuarios_gone`");
        auth->open();
        return true;
    }));
    h.collect();
    ASSERT_GT(h.lines.size(), before);
    EXPECT_TRUE(h.lines[before].startsWith("* ")) << h.lines[before].toStdString();
}

} // namespace
