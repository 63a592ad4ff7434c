// The exit dialog on a real ERP database: only an unblocked administrator's exact
// password lets the service end, and Enter or Esc always mean "Cancelar".
#include "TestServer.h"
#include "WidgetsTestApp.h"
#include "app/ExitAuthorisation.h"
#include "app/ui/BalloonHint.h"
#include "app/ui/ExitAuthorisationDialog.h"
#include "base/Errors.h"
#include "db/Connection.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace qp;

namespace {

// Gives each test its own ERP database, connection and count of wrong passwords. Every dialog made
// by dialog() shares the one authorisation object, so a wait earned in one dialog is still there
// in the next.
class ExitDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        erp.setParams(qp::test::connectionParams(dbs.erp));
        erp.open();
    }

    // A shown (not modal) dialog, so that the test can drive it.
    std::unique_ptr<ui::ExitAuthorisationDialog> dialog()
    {
        // The dialog hands its database work to this runner. An Error thrown by the work is kept
        // in errors and turned into false, so a test can check both what was reported and how the
        // dialog carried on.
        auto d = std::make_unique<ui::ExitAuthorisationDialog>(authorisation, [this](const std::function<void()> &work) {
            try {
                work();
                return true;
            } catch (const Error &e) {
                errors << e.message();
                return false;
            }
        });
        d->show();
        return d;
    }
    // Looks a widget up by type and object name. A mismatch is reported with the name and gives
    // null.
    template <class W>
    static W *child(QWidget *d, const char *name)
    {
        W *w = d->findChild<W *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Drives the dialog as a user would. An index of -1 leaves no user chosen, and click() does
    // nothing while the button is disabled, so a try made during a wait never reaches the password
    // check.
    static void confirm(ui::ExitAuthorisationDialog &d, int user, const QString &password)
    {
        child<QComboBox>(&d, "Usuario_Edit")->setCurrentIndex(user);
        child<QLineEdit>(&d, "Senha_Edit")->setText(password);
        child<QPushButton>(&d, "Confimar_Button")->click();
    }

    // Declared before the connection, and so destroyed after it: erp is gone by the time the
    // databases are dropped. In the same way erp and tries outlive authorisation, which is built
    // on them.
    qp::test::ScratchDatabases dbs;
    db::Connection erp{QStringLiteral("Db_Quor")};
    qint64 now = 0; // the clock of the wrong passwords' wait
    // Reads the member now at each call, so time moves only when a test adds to it.
    app::PasswordTries tries{[this] { return now; }};
    app::ExitAuthorisation authorisation{erp, tries};
    QStringList errors;
};

TEST_F(ExitDialogTest, TextsAndButtons)
{
    auto d = dialog();
    EXPECT_EQ(d->windowTitle(), "Autorização para Sair");
    EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(d->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(d->isModal());
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    QStringList labels;
    // The labels are sorted before the comparison, so the order in which the dialog creates them
    // does not matter.
    for (QLabel *l : d->findChildren<QLabel *>())
        labels << l->text();
    labels.sort();
    EXPECT_EQ(labels, QStringList({"Senha:", "Usuário:"}));
    EXPECT_EQ(child<QLineEdit>(d.get(), "Senha_Edit")->echoMode(), QLineEdit::Password);
    auto *confirmar = child<QPushButton>(d.get(), "Confimar_Button");
    EXPECT_EQ(confirmar->text(), "Confirmar");
    EXPECT_EQ(confirmar->toolTip(), "Confirma a saída do programa");
    auto *cancelar = child<QPushButton>(d.get(), "Cancelar_Button");
    EXPECT_EQ(cancelar->text(), "Cancelar");
    EXPECT_EQ(cancelar->toolTip(), "Cancela o encerramento do programa");
    EXPECT_TRUE(cancelar->isDefault());
    EXPECT_FALSE(confirmar->isDefault());
}

TEST_F(ExitDialogTest, OnlyTheChosenAdministratorsExactPasswordIsAccepted)
{
    // Two of the four users may authorise: ADMIN at index 0 and CHEFE at index 1. BLOQUEADO is an
    // administrator but blocked, and CAIXA is no administrator.
    dbs.erpSql().exec("INSERT INTO sis_Usuarios (Usuario, Senha, Administrador, Bloqueado) VALUES"
                      " ('ADMIN', 'Segredo', 1, 0), ('CHEFE', 'Outra', 1, 0), ('BLOQUEADO', 'Livre', 1, 1),"
                      " ('CAIXA', 'Caixa', 0, 0)");
    struct Case {
        int user;
        QString password;
        bool accepted;
    };
    // Besides the right passwords, the cases try another letter case, a trailing space, an empty
    // text, the other administrator's password, and those of the two users who are not offered.
    for (const Case &c : {Case{0, "Segredo", true}, Case{0, "segredo", false}, Case{0, "SEGREDO", false},
                          Case{0, "Segredo ", false}, Case{0, "", false}, Case{1, "Outra", true}, Case{1, "Segredo", false},
                          Case{0, "Livre", false}, Case{0, "Caixa", false}}) {
        // The count of wrong passwords carries over from case to case. Without this step the third
        // wrong one in a row, "Segredo ", would leave the button disabled for the next case and no
        // balloon would come.
        now += app::PasswordTries::kMaxWaitMs; // past any wait
        auto d = dialog();
        EXPECT_EQ(child<QComboBox>(d.get(), "Usuario_Edit")->count(), 2);
        confirm(*d, c.user, c.password);
        EXPECT_EQ(d->Confirmou(), c.accepted) << c.user << " " << c.password.toStdString();
        EXPECT_EQ(d->isVisible(), !c.accepted);
        if (c.accepted) {
            // An accepted dialog is closed and both its buttons are off, so it cannot be answered
            // twice.
            EXPECT_EQ(d->result(), QDialog::Accepted);
            EXPECT_FALSE(child<QPushButton>(d.get(), "Confimar_Button")->isEnabled());
            EXPECT_FALSE(child<QPushButton>(d.get(), "Cancelar_Button")->isEnabled());
        } else {
            ui::BalloonHint *balloon = ui::BalloonHint::Current();
            ASSERT_NE(balloon, nullptr);
            EXPECT_EQ(balloon->caption(), "Senha Inválida");
            EXPECT_EQ(balloon->text(), "Senha não confere!");
            EXPECT_EQ(balloon->control(), child<QLineEdit>(d.get(), "Senha_Edit"));
        }
    }
    // A wrong password is an ordinary answer and must not go through the error path.
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Wrong passwords in a row, across dialogs: after the third, "Confirmar" waits 1 s, then
// 2 s, ... before the next try.
TEST_F(ExitDialogTest, AfterThreeWrongPasswordsEachTryWaitsLonger)
{
    dbs.erpSql().exec("INSERT INTO sis_Usuarios (Usuario, Senha, Administrador, Bloqueado) VALUES ('ADMIN', 'Segredo', 1, 0)");
    auto d = dialog();
    auto *confirmar = child<QPushButton>(d.get(), "Confimar_Button");
    // The button stays enabled after tries 1 and 2 and is disabled by try 3.
    for (int i = 1; i <= 3; ++i) {
        confirm(*d, 0, "errada");
        EXPECT_EQ(confirmar->isEnabled(), i < 3) << i;
    }
    EXPECT_EQ(authorisation.waitMs(), 1000);
    d->reject();

    // A new dialog does not get round the wait: it opens with the button already disabled.
    auto again = dialog();
    confirmar = child<QPushButton>(again.get(), "Confimar_Button");
    EXPECT_FALSE(confirmar->isEnabled());
    // The test's clock stands still until this line, so the wait cannot have ended early. The
    // dialog takes up the new time by itself a moment later, which is why the button is polled.
    now += 1000;
    ASSERT_TRUE(qp::test::WaitUntil([&] { return confirmar->isEnabled(); }));
    confirm(*again, 0, "errada");
    EXPECT_FALSE(confirmar->isEnabled());
    EXPECT_EQ(authorisation.waitMs(), 2000);
    now += 2000;
    ASSERT_TRUE(qp::test::WaitUntil([&] { return confirmar->isEnabled(); }));
    confirm(*again, 0, "Segredo");
    EXPECT_TRUE(again->Confirmou());
    // The right password also clears the wait.
    EXPECT_EQ(authorisation.waitMs(), 0);
}

TEST_F(ExitDialogTest, EnterAndEscCancelWhereverTheFocusIs)
{
    dbs.erpSql().exec("INSERT INTO sis_Usuarios (Usuario, Senha, Administrador, Bloqueado) VALUES ('ADMIN', 'Segredo', 1, 0)");
    for (const char *focus : {"Senha_Edit", "Usuario_Edit", "Confimar_Button"}) {
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
            auto d = dialog();
            // The right password is filled in, so a key that confirmed by mistake would show up as
            // an accepted exit.
            child<QLineEdit>(d.get(), "Senha_Edit")->setText("Segredo");
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            // The event goes straight to the widget, without needing real keyboard focus. The
            // "Confirmar" case matters because a Qt push button can take Enter as a click on
            // itself.
            QApplication::sendEvent(child<QWidget>(d.get(), focus), &press);
            EXPECT_FALSE(d->isVisible()) << focus << " " << key;
            EXPECT_EQ(d->result(), QDialog::Rejected) << focus << " " << key;
            EXPECT_FALSE(d->Confirmou()) << focus << " " << key;
        }
    }
}

TEST_F(ExitDialogTest, NoAdministratorMeansNoExit)
{
    dbs.erpSql().exec("INSERT INTO sis_Usuarios (Usuario, Senha, Administrador, Bloqueado) VALUES"
                      " ('CAIXA', 'Caixa', 0, 0), ('BLOQUEADO', 'Livre', 1, 1)");
    auto d = dialog();
    EXPECT_EQ(child<QComboBox>(d.get(), "Usuario_Edit")->count(), 0);
    // With an empty list nothing can be chosen (index -1), and neither the passwords of the users
    // left out nor an empty one may pass.
    for (const char *password : {"Caixa", "Livre", ""}) {
        confirm(*d, -1, password);
        EXPECT_FALSE(d->Confirmou());
        EXPECT_TRUE(d->isVisible());
    }
    child<QPushButton>(d.get(), "Cancelar_Button")->click();
    EXPECT_FALSE(d->isVisible());
}

TEST_F(ExitDialogTest, LostConnectionIsReportedAndOnlyCancelRemains)
{
    dbs.erpSql().exec("INSERT INTO sis_Usuarios (Usuario, Senha, Administrador, Bloqueado) VALUES ('ADMIN', 'Segredo', 1, 0)");
    // Closed before the dialog is made, so loading the users is what fails. The row above went in
    // through the separate connection of erpSql().
    erp.close();
    auto d = dialog();
    // Counted before confirm(), so this one error comes from opening the dialog.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(d->isVisible());
    confirm(*d, 0, "Segredo");
    EXPECT_FALSE(d->Confirmou());
    EXPECT_TRUE(d->isVisible());
}

} // namespace
