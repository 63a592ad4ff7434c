// The main window over a real service connected to scratch databases: its texts, the
// status bar and tray menu, the log view, the close request and the configuration tab.
#include "TestServer.h"
#include "WidgetsTestApp.h"
#include "app/Service.h"
#include "app/ui/LogView.h"
#include "app/ui/MainWindow.h"
#include "base/IniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFontInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace qp;
using qp::test::WaitUntil;

namespace {

// Runs each test against a real service that has finished its startup with its connections made
// and the integration switched off. The window is created before the service starts, so it goes
// through the startup as it does in the program.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto server = qp::test::serverParams();
        // The service finds the two point-of-sale databases through this row of the ERP, and the
        // ERP itself through the settings file below. Both must be in place before start().
        dbs.erpSql().exec(
            QString("INSERT INTO sis_Parametros (Servidor_Pelmora, Porta_Pelmora, Usuario_Pelmora,"
                    " Senha_Pelmora, DB_Importa_Pelmora, DB_Exporta_Pelmora) VALUES ('%1', %2, '%3', '%4', '%5', '%6')")
                .arg(server.host)
                .arg(server.port)
                .arg(server.user, server.password, dbs.importa, dbs.exporta));
        settingsPath = dir.filePath("QuorPelmora.ini");
        QFile ini(settingsPath);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QString("[Conexao]\nServidor=%1\nPorta=%2\nBase_Dados=%3\nUsuario=%4\nSenha=%5\n"
                          "[Servidor]\nAtivar_Servidor=0\n"
                          "[Email]\nAtivar_Email=1\nEmails=caixa@loja.example, gerente@loja.example\n")
                      .arg(server.host)
                      .arg(server.port)
                      .arg(dbs.erp, server.user, server.password)
                      .toUtf8());
        // Closing flushes the text to disk before the service reads the file.
        ini.close();

        app::ServiceOptions options;
        options.executablePath = dir.filePath("QuorPelmora");
        options.settingsPath = settingsPath;
        options.buildNumber = 7;
        options.log.directory = dir.path();
        service = std::make_unique<app::Service>(options);
        window = std::make_unique<ui::MainWindow>(*service);
        // Connected before start(), so the signal cannot be missed. Two flags are kept because
        // startup can also finish without a connection: the wait then ends at once and the second
        // assertion tells why.
        QObject::connect(service.get(), &app::Service::startupFinished, [this](bool ok) {
            started = true;
            connected = ok;
        });
        service->start();
        ASSERT_TRUE(WaitUntil([this] { return started; }));
        ASSERT_TRUE(connected);
    }
    void TearDown() override
    {
        // The window works on a reference to the service, so it has to go first. Both are gone
        // before the members dbs and dir clean up their databases and files.
        window.reset();
        service.reset();
    }

    template <class W>
    W *find(const char *name)
    {
        W *w = window->findChild<W *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Climbs from the field through its parents until a form layout yields a label for it, and
    // returns that label's text, or an empty string when none does. Labels are thus checked by the
    // row they stand in, not by their own names.
    QString labelOf(const char *field)
    {
        QWidget *w = find<QWidget>(field);
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
            if (auto *form = qobject_cast<QFormLayout *>(p->layout())) {
                QWidget *label = form->labelForField(w);
                // labelForField finds only fields added directly to the form. For the others, each
                // row's field cell is searched for a nested layout that holds the widget, and the
                // label is taken from the same row.
                if (!label) // a field that sits in a row layout of its own
                    for (int row = 0; row < form->rowCount() && !label; ++row)
                        if (QLayoutItem *item = form->itemAt(row, QFormLayout::FieldRole);
                            item && item->layout() && item->layout()->indexOf(w) >= 0)
                            label = form->itemAt(row, QFormLayout::LabelRole)->widget();
                if (auto *l = qobject_cast<QLabel *>(label))
                    return l->text();
            }
        }
        return {};
    }
    // Panels are numbered 0 to 4: switch symbol, clock, connections, panel 3, state text.
    QString panel(int i) { return find<QLabel>(qPrintable(QString("StatusBar_Panel%1").arg(i)))->text(); }
    // Splitting an empty text still gives one empty string, so last() can be called on the result
    // before anything has been logged.
    QStringList viewLines() { return find<QPlainTextEdit>("Integracao_Log")->toPlainText().split('\n'); }

    // Declared first and so destroyed last: the service keeps its settings and its log in this
    // folder.
    QTemporaryDir dir;
    qp::test::ScratchDatabases dbs;
    QString settingsPath;
    std::unique_ptr<app::Service> service;
    std::unique_ptr<ui::MainWindow> window;
    bool started = false;
    bool connected = false;
};

TEST_F(MainWindowTest, ShowsTheCaptionsAndHintsOfBothTabs)
{
    // The 7 is the build number set in the fixture's options.
    EXPECT_EQ(window->windowTitle(), "Integrador dos Sistemas Quorvane/Pelmora - V.7");
    // The caption, and under it the service's status line.
    EXPECT_TRUE(window->trayIcon()->toolTip().startsWith(window->windowTitle() + "\n"))
        << window->trayIcon()->toolTip().toStdString();
    EXPECT_EQ(find<QLabel>("pnlTitulo")->text(), "   Atividades do Servidor    ");

    auto *pages = find<QTabWidget>("Integracao_Pelmora_Pag");
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0), "Log da Integração");
    EXPECT_EQ(pages->widget(0)->objectName(), "Integracao_Tab");
    EXPECT_EQ(pages->tabText(1), "Configurações");
    EXPECT_EQ(pages->widget(1)->objectName(), "Configuracao_Tab");
    EXPECT_EQ(pages->currentIndex(), 0);

    struct Button {
        const char *name;
        QString caption, hint;
    };
    // "Desativado" is expected because the fixture's settings file has Ativar_Servidor=0.
    for (const Button &b :
         {Button{"btnSair", "Sair", "Encerrar o programa"}, Button{"btnAtivar", "Desativado", "Integração desativada"},
          Button{"btnCancelarPel", "Cancelar", "Cancela a exportação"},
          Button{"btnExportarPelmora", "Exportar para o Pelmora", "Iniciar a exportação para o Pelmora"},
          Button{"btnGravarConfigPel", "Gravar", "Salvar a configuração"}}) {
        auto *button = find<QPushButton>(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), b.caption) << b.name;
        EXPECT_EQ(button->toolTip(), b.hint) << b.name;
    }
    // There is nothing to cancel until an export runs.
    EXPECT_FALSE(find<QPushButton>("btnCancelarPel")->isEnabled());
    EXPECT_EQ(find<QPushButton>("btnAtivar")->parentWidget()->objectName(), "pnlBotao");
    EXPECT_EQ(find<QPushButton>("btnSair")->parentWidget()->objectName(), "pnlBotao");
    EXPECT_NE(find<QProgressBar>("ProgressBar"), nullptr);

    auto *log = find<QPlainTextEdit>("Integracao_Log");
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_TRUE(QFontInfo(log->font()).fixedPitch());
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    QStringList groups;
    // findChildren follows the order of the widget tree, so this comparison checks the order of
    // the groups as well as their titles.
    for (QGroupBox *g : find<QWidget>("Configuracao_Tab")->findChildren<QGroupBox *>())
        groups << g->title();
    EXPECT_EQ(groups, QStringList({"Banco de Dados da Integração:", "Notificação por email:", "Exportação:"}));

    struct Field {
        const char *name;
        QString label;
    };
    // Each label is looked up from its field, so two captions swapped between rows would be
    // noticed.
    for (const Field &f :
         {Field{"edtServidor_Pelmora", "Servidor Pelmora-Web:"}, Field{"edtPorta_Pelmora", "Porta Banco Pelmora:"},
          Field{"edtUsuario_Pelmora", "Usuário Pelmora:"}, Field{"edtSenha_Pelmora", "Senha Pelmora:"},
          Field{"edtBancoImportacao", "Banco de Importação do Pelmora:"}, Field{"edtBancoExportacao", "Exportação do Pelmora:"}})
        EXPECT_EQ(labelOf(f.name), f.label) << f.name;
    EXPECT_EQ(find<QLineEdit>("edtSenha_Pelmora")->echoMode(), QLineEdit::Password);
    // Loaded from the parameter row at the connection.
    const auto server = qp::test::serverParams();
    EXPECT_EQ(find<QLineEdit>("edtServidor_Pelmora")->text(), server.host);
    EXPECT_EQ(find<QSpinBox>("edtPorta_Pelmora")->value(), server.port);
    EXPECT_EQ(find<QLineEdit>("edtBancoImportacao")->text(), dbs.importa);
    EXPECT_EQ(find<QLineEdit>("edtBancoExportacao")->text(), dbs.exporta);

    EXPECT_EQ(find<QLabel>("lblContasEmail")->text(), "Usuários a serem notificados:");
    auto *recipients = find<QPlainTextEdit>("edtContasEmail");
    // The settings file holds the addresses on one line, separated by a comma and a space; the
    // view shows one per line with the space gone.
    EXPECT_EQ(recipients->toPlainText(), "caixa@loja.example\ngerente@loja.example");
    EXPECT_EQ(recipients->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    auto *ativar = find<QCheckBox>("chkAtivarEmail");
    EXPECT_EQ(ativar->text(), "Ativar");
    EXPECT_EQ(ativar->toolTip(), "Ativa o envio das notificações de erros por email");
    EXPECT_TRUE(ativar->isChecked());

    struct Choice {
        const char *name;
        QString caption;
    };
    for (const Choice &c : {Choice{"edtGruposProdutos", "Grupos de Produtos"}, Choice{"edtProdutos", " Produtos"},
                            Choice{"edtCodBarras", "Códigos Barras"}, Choice{"edtClientes", "Cadastro Clientes"},
                            Choice{"edtVendedores", "Cadastro Vendedores"}}) {
        auto *box = find<QCheckBox>(c.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), c.caption);
        // No export step is ticked in advance, so the user has to choose what is sent.
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(box->parentWidget()->objectName(), "grpExportacao");
    }
}

TEST_F(MainWindowTest, StatusBarFollowsTheSwitch)
{
    const int widths[] = {20, 100, 150, 100};
    // Panels 0, 1 and 3 have a fixed width, so minimum and maximum are equal. Panels 2 and 4 fit
    // their text and are checked apart, which leaves the 150 in the table unused by this loop.
    for (int i : {0, 1, 3}) {
        auto *p = find<QLabel>(qPrintable(QString("StatusBar_Panel%1").arg(i)));
        EXPECT_EQ(p->minimumWidth(), widths[i]);
        EXPECT_EQ(p->maximumWidth(), widths[i]);
        EXPECT_EQ(p->alignment(), Qt::AlignCenter);
    }
    // The connection panel is as wide as its text: never cut.
    auto *connections = find<QLabel>("StatusBar_Panel2");
    EXPECT_GE(connections->minimumWidth(), 150);
    EXPECT_GT(connections->maximumWidth(), 150);
    auto *state = find<QLabel>("StatusBar_Panel4");
    EXPECT_GE(state->minimumWidth(), 100); // and never narrower than its longest text
    EXPECT_TRUE(state->alignment() & Qt::AlignLeft);
    // Counts every label whose name starts with the prefix, so a panel added or lost is noticed.
    EXPECT_EQ(window->statusBar()->findChildren<QLabel *>(QRegularExpression("^StatusBar_Panel")).size(), 5);

    EXPECT_EQ(panel(0), QString(QChar(0x25B7))); // hollow: switched off
    EXPECT_TRUE(find<QLabel>("StatusBar_Panel0")->toolTip().startsWith("Integração desativada"));
    // The clock shows two pairs of digits with a slash, a space, then two pairs with a colon, as
    // in "05/11 09:30".
    EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d \\d\\d:\\d\\d$").match(panel(1)).hasMatch()) << panel(1).toStdString();
    EXPECT_TRUE(panel(2).contains(" ERP " + qp::test::serverParams().host + "/" + dbs.erp)) << panel(2).toStdString();
    EXPECT_TRUE(panel(2).contains(" Importação") && panel(2).contains(" Exportação")) << panel(2).toStdString();
    EXPECT_EQ(panel(4), "Integração desativada");

    int asked = 0;
    // Stands in for the password dialog: it counts the questions and agrees to each one.
    window->setExitAuthoriser([&] { return ++asked, true; });
    auto *ativar = find<QPushButton>("btnAtivar");
    ativar->click();
    // Switching on asks for nothing; only switching off does.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(ativar->text(), "Ativo");
    EXPECT_EQ(ativar->toolTip(), "Integração ativa");
    EXPECT_EQ(panel(0), QString(QChar(0x25B6))); // filled: switched on
    EXPECT_TRUE(find<QLabel>("StatusBar_Panel0")->toolTip().startsWith("Integração ativa"));
    EXPECT_EQ(panel(4), "Integração ativa");
    ativar->click();
    EXPECT_EQ(asked, 1); // off while connected: the exit's authorisation
    EXPECT_EQ(ativar->text(), "Desativado");
    EXPECT_EQ(panel(0), QString(QChar(0x25B7)));
    EXPECT_EQ(panel(4), "Integração desativada");
    // Log lines reach the view some time after the action, so the last one is waited for, while
    // the button and the panels are checked at once.
    ASSERT_TRUE(WaitUntil([this] { return viewLines().last().endsWith(" -> Integração desativada"); }));
}

// A point-of-sale database that is missing: the switch says the integration is on, the
// state panel that it reconnects, the connection panel which connection is down, and its
// tooltip where each goes and why the one is down.
TEST(MainWindowTruth, AReconnectionIsShownAsSuch)
{
    // Set up by hand because the fixture insists on a startup with its connections made, while
    // here one of them has to fail. The integration starts switched on (Ativar_Servidor=1).
    QTemporaryDir dir;
    qp::test::ScratchDatabases dbs;
    const auto server = qp::test::serverParams();
    // 'nao_existe' is the export database and is never created; ERP and import point to real
    // scratch databases.
    dbs.erpSql().exec(QString("INSERT INTO sis_Parametros (Servidor_Pelmora, Porta_Pelmora, Usuario_Pelmora, Senha_Pelmora,"
                              " DB_Importa_Pelmora, DB_Exporta_Pelmora) VALUES ('%1', %2, '%3', '%4', '%5', 'nao_existe')")
                          .arg(server.host)
                          .arg(server.port)
                          .arg(server.user, server.password, dbs.importa));
    QFile ini(dir.filePath("QuorPelmora.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QString("[Conexao]\nServidor=%1\nPorta=%2\nBase_Dados=%3\nUsuario=%4\nSenha=%5\n[Servidor]\nAtivar_Servidor=1\n")
                  .arg(server.host)
                  .arg(server.port)
                  .arg(dbs.erp, server.user, server.password)
                  .toUtf8());
    ini.close();
    app::ServiceOptions options;
    options.executablePath = dir.filePath("QuorPelmora");
    options.settingsPath = ini.fileName();
    options.buildNumber = 7;
    options.log.directory = dir.path();
    app::Service service(options);
    ui::MainWindow window(service);
    bool started = false;
    // The result is ignored: the test only needs the startup to be over, whatever came of it.
    QObject::connect(&service, &app::Service::startupFinished, [&](bool) { started = true; });
    service.start();
    ASSERT_TRUE(WaitUntil([&] { return started; }));

    const auto label = [&](int i) { return window.findChild<QLabel *>(QString("StatusBar_Panel%1").arg(i)); };
    EXPECT_EQ(window.findChild<QPushButton *>("btnAtivar")->text(), "Ativo");
    EXPECT_EQ(label(4)->text(), "Integração ativa - reconectando");
    // Export red, the other two green.
    const QString connections = label(2)->text();
    // One colour code per connection: two green and one red. The red one must come after the word
    // "Importação", which places it on the export, the last of the three.
    EXPECT_EQ(connections.count("#2e7d32"), 2) << connections.toStdString();
    EXPECT_EQ(connections.count("#c62828"), 1) << connections.toStdString();
    EXPECT_TRUE(connections.indexOf("#c62828") > connections.indexOf("Importação")) << connections.toStdString();
    const QString tip = label(2)->toolTip();
    // The common start of all three addresses, user@host:port/, since the ERP and the
    // point-of-sale databases share one server here. Only the database name after it differs.
    const QString at = server.user + "@" + server.host + ":" + QString::number(server.port) + "/";
    EXPECT_TRUE(tip.contains("ERP (Quorvane): conectado (" + at + dbs.erp + ")")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Pelmora importação: conectado (" + at + dbs.importa + ")")) << tip.toStdString();
    // The missing database keeps its address in the tooltip and adds the reason after a dash.
    EXPECT_TRUE(tip.contains("Pelmora exportação: desconectado (" + at + "nao_existe) - O banco de dados nao_existe não existe"))
        << tip.toStdString();
    EXPECT_TRUE(window.trayIcon()->toolTip().contains("Sem conexão, reconectando")) << window.trayIcon()->toolTip().toStdString();
}

TEST_F(MainWindowTest, TrayMenuInItsOrder)
{
    auto *menu = find<QMenu>("PopupMenu");
    ASSERT_EQ(window->trayIcon()->contextMenu(), menu);
    QStringList entries;
    // Name, text and hint are joined into one string per entry, so a single comparison covers the
    // order as well. The "&" marks the letter that works as keyboard shortcut.
    for (QAction *a : menu->actions())
        entries << a->objectName() + "|" + a->text() + "|" + a->toolTip();
    EXPECT_EQ(entries,
              QStringList({"mnuVisivel|&Visível|Tornar o programa visível", "mnuSiteQuorvane|Site do &Quorvane|Site do Quorvane",
                           "mnuSobre|So&bre...|Mostrar dados do programa", "mnuSair|&Sair|Encerrar o programa"}));

    // Starts from a hidden window, so that being visible afterwards is the work of the menu entry.
    window->hide();
    find<QAction>("mnuVisivel")->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

// A hidden window with no notification area could never come back: it is minimised instead.
TEST_F(MainWindowTest, WithoutATrayTheStartupHideMinimises)
{
    // A precondition of the test: on a desktop with a notification area the window would be hidden
    // rather than minimised, so the test stops here.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    window->show();
    // Calls the service's view directly, the way the service itself asks for the window to be put
    // away.
    service->view().hideToTray();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
}

TEST_F(MainWindowTest, RefusedExitStillStoresThePlace)
{
    int asked = 0;
    bool answer = false;
    // Reads answer at each call, so the same authoriser first refuses and later agrees.
    window->setExitAuthoriser([&] {
        ++asked;
        return answer;
    });
    bool closed = false;
    QObject::connect(window.get(), &ui::MainWindow::closed, [&] { closed = true; });
    window->resize(700, 500);
    window->move(33, 44);

    // close() gives false when the window turns the close request down.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(closed);
    IniFile ini(settingsPath);
    // The position is compared with what the window reports, not with 33 and 44, since the window
    // system may place it elsewhere. The default of -1 tells a missing key from a stored value.
    EXPECT_EQ(ini.readInteger("Display", "Top", -1), window->place().top);
    EXPECT_EQ(ini.readInteger("Display", "Left", -1), window->place().left);
    EXPECT_EQ(ini.readInteger("Display", "Width", -1), 700);
    EXPECT_EQ(ini.readInteger("Display", "Height", -1), 500);
    // A refused exit leaves the state as it was, with no trace of the shutdown in the panel.
    EXPECT_EQ(panel(4), "Integração desativada");

    answer = true;
    window->move(10, 20);
    // "Sair" takes the same path as closing the window: the authoriser is asked again and the
    // place is stored again.
    find<QPushButton>("btnSair")->click();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(closed);
    // The object still holds the values of its first reading, so the file has to be read again to
    // see the new place.
    ini.reload();
    EXPECT_EQ(ini.readInteger("Display", "Left", -1), window->place().left);
    EXPECT_EQ(panel(4), "Encerrando...");
    // Once the exit is under way neither button can be used, so it can be neither requested twice
    // nor crossed by a switch.
    EXPECT_FALSE(find<QPushButton>("btnSair")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("btnAtivar")->isEnabled());
    ASSERT_TRUE(WaitUntil([this] { return viewLines().last().endsWith("Enviando notificação de saída por email..."); }));
}

// Switching off closes the connections, after which "Sair" asks for nothing: while the ERP
// is connected, the switch itself shows the exit dialog.
TEST_F(MainWindowTest, SwitchingOffWhileConnectedTakesTheExitPassword)
{
    dbs.erpSql().exec("INSERT INTO sis_Usuarios (Usuario, Senha, Administrador, Bloqueado) VALUES ('ADMIN', 'Segredo', 1, 0)");
    auto *ativar = find<QPushButton>("btnAtivar");
    // No authoriser is set in this test, so the switch shows the real dialog when it is turned off
    // further down.
    ativar->click(); // on: nothing asked
    ASSERT_EQ(ativar->text(), "Ativo");

    // Answers the dialog the switch shows (modal: it runs inside the click) with `password`,
    // then cancels it if it is still up.
    QStringList shown;
    // Has to be called before the click it answers: the click does not return while the modal
    // dialog is up, and only a timer already running can act inside the dialog's own event loop.
    const auto answer = [&](const QString &password) {
        auto *poll = new QTimer(window.get());
        // poll and password are captured by value because they belong to a call that has returned
        // by the time the timer fires. shown is captured by reference and lives as long as the
        // test.
        QObject::connect(poll, &QTimer::timeout, [&, poll, password] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!d)
                return;
            // The timer removes itself with the first dialog it meets, so one call of answer()
            // serves one click.
            poll->deleteLater();
            shown << d->windowTitle();
            d->findChild<QLineEdit *>("Senha_Edit")->setText(password);
            d->findChild<QPushButton *>("Confimar_Button")->click();
            // A wrong password leaves the dialog open. Without the cancel the click in the test
            // would never return.
            if (d->isVisible())
                d->findChild<QPushButton *>("Cancelar_Button")->click();
        });
        poll->start(10);
    };
    // Wrong only in its first letter's case. The switch must stay on and the ERP connection open.
    answer("segredo");
    ativar->click();
    EXPECT_EQ(shown, QStringList({"Autorização para Sair"}));
    EXPECT_EQ(ativar->text(), "Ativo");
    EXPECT_TRUE(service->connections().databases().Db_Quor.isOpen());

    // The exact password switches the integration off, and with it every connection is closed.
    answer("Segredo");
    ativar->click();
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(ativar->text(), "Desativado");
    EXPECT_TRUE(service->connections().databases().allClosed());

    // Now the exit closes at once.
    bool closed = false;
    QObject::connect(window.get(), &ui::MainWindow::closed, [&] { closed = true; });
    // Any question from here on fails the test, and the false would also keep the window open.
    window->setExitAuthoriser([] {
        ADD_FAILURE() << "asked for a password";
        return false;
    });
    find<QPushButton>("btnSair")->click();
    EXPECT_TRUE(closed);
}

TEST_F(MainWindowTest, GravarHandsEveryFieldToTheService)
{
    // Holds an empty line, a line of blanks and a final line break, none of which may become a
    // recipient. The two addresses are stored with a comma and no space.
    find<QPlainTextEdit>("edtContasEmail")->setPlainText("a@loja.example\n\n  \nb@loja.example\n");
    find<QCheckBox>("chkAtivarEmail")->setChecked(false);
    // Set to the value it already has, so the saved row still leads to a working connection. The
    // other connection fields keep what was loaded at startup.
    find<QLineEdit>("edtUsuario_Pelmora")->setText(qp::test::serverParams().user);
    find<QPushButton>("btnGravarConfigPel")->click();

    IniFile ini(settingsPath);
    EXPECT_EQ(ini.readString("Email", "Emails"), "a@loja.example,b@loja.example");
    // The default is true, so false proves that the cleared tick was written.
    EXPECT_FALSE(ini.readBool("Email", "Ativar_Email", true));
    const auto server = qp::test::serverParams();
    const auto row = dbs.erpSql().rows("SELECT Servidor_Pelmora, Porta_Pelmora, Usuario_Pelmora, Senha_Pelmora,"
                                       " DB_Importa_Pelmora, DB_Exporta_Pelmora FROM sis_Parametros");
    ASSERT_EQ(row.size(), 1u);
    // The cells are optional texts, so a NULL column would differ from any of the expected values.
    EXPECT_EQ(row[0][0], server.host);
    EXPECT_EQ(row[0][1], QString::number(server.port));
    EXPECT_EQ(row[0][2], server.user);
    EXPECT_EQ(row[0][3], server.password);
    EXPECT_EQ(row[0][4], dbs.importa);
    EXPECT_EQ(row[0][5], dbs.exporta);
    // The line is expected at the end of the log once the settings are saved, and it arrives later
    // than the click returns.
    ASSERT_TRUE(WaitUntil([this] { return viewLines().last().endsWith(" -> Integração com Pelmora ativa!"); }));
}

TEST_F(MainWindowTest, ExportButtonRunsTheTickedStepsWithProgressAndCancel)
{
    // Three groups make three steps of progress, which is where the 3 expected as maximum and as
    // row count comes from.
    dbs.erpSql().exec("INSERT INTO est_Grupos (Id_Grupo, Descricao) VALUES (1, 'Um'), (2, 'Dois'), (3, 'Tres')");
    auto *pages = find<QTabWidget>("Integracao_Pelmora_Pag");
    auto *bar = find<QProgressBar>("ProgressBar");
    auto *cancelar = find<QPushButton>("btnCancelarPel");
    pages->setCurrentIndex(1);
    find<QCheckBox>("edtGruposProdutos")->setChecked(true);
    int maximo = 0;
    bool habilitado = false;
    // The export runs inside the click, and the bar and the button are back at rest when it
    // returns. What happened in between is therefore recorded here: the highest maximum seen, and
    // whether "Cancelar" was enabled at some value above 0.
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
        maximo = std::max(maximo, bar->maximum());
        habilitado = habilitado || (value > 0 && cancelar->isEnabled());
    });
    find<QPushButton>("btnExportarPelmora")->click();
    // Starting the export from the configuration tab brings the log page to the front.
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(maximo, 3);
    EXPECT_TRUE(habilitado);
    // The click returns with everything reset: no export marked as running, nothing to cancel and
    // an empty bar.
    EXPECT_FALSE(service->state().Exportando_Dados);
    EXPECT_FALSE(cancelar->isEnabled());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(dbs.importaSql().value("SELECT COUNT(*) FROM GRUPOPRODUTODTO"), "3");
    ASSERT_TRUE(WaitUntil([this] { return viewLines().last().endsWith(" -> Final da Exportação das Tabelas para o Pelmora!"); }));

    // "Cancelar" pressed at the first group: nothing more, no closing row.
    dbs.importaSql().exec("DELETE FROM GRUPOPRODUTODTO; DELETE FROM VALIDACAODTO");
    // Removes the recorder of the first run; the new connection then only presses "Cancelar".
    QObject::disconnect(bar, &QProgressBar::valueChanged, bar, nullptr);
    // Runs in the middle of the export, at the first step of three. The cancel takes effect before
    // that group is written, so the table is expected to stay empty rather than hold one row.
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
        if (value == 1 && cancelar->isEnabled())
            cancelar->click();
    });
    find<QPushButton>("btnExportarPelmora")->click();
    EXPECT_EQ(dbs.importaSql().value("SELECT COUNT(*) FROM GRUPOPRODUTODTO"), "0");
    EXPECT_EQ(dbs.importaSql().value("SELECT COUNT(*) FROM VALIDACAODTO"), "0");
    // The cancelled run ends with its own line in place of the "Final da Exportação" of a complete
    // one.
    ASSERT_TRUE(WaitUntil([this] { return viewLines().last().endsWith(" -> *** Cancelado pelo usuário!"); }));
}

// The view's own trimming: more than 200 lines when new ones come means the 50 oldest go.
TEST(LogViewTest, TrimsBeforeAppending)
{
    struct Case {
        int shown, pending, expected;
    };
    // The trimming looks at the lines already shown, not at the total. 230 lines lose 50 and gain
    // 10, which makes 190; 150 are within the limit and grow to 250. 201 lose 50 even when nothing
    // new comes, leaving 151, while exactly 200 are kept and become 205.
    for (const Case c : {Case{230, 10, 190}, Case{150, 100, 250}, Case{201, 0, 151}, Case{200, 5, 205}}) {
        ui::LogView view;
        QStringList first;
        for (int i = 0; i < c.shown; ++i)
            first << QString("linha %1").arg(i);
        // The view is empty at this first call, so all the lines stay, even 230 of them; only the
        // second call can trim.
        view.flush(first);
        QStringList more;
        for (int i = 0; i < c.pending; ++i)
            more << QString("nova %1").arg(i);
        view.flush(more);

        const QStringList shown = view.toPlainText().split('\n');
        EXPECT_EQ(view.document()->blockCount(), c.expected) << c.shown << "+" << c.pending;
        // lines() must agree with the text on screen after a trim as well.
        EXPECT_EQ(shown, view.lines());
        // With 50 lines dropped from the top, the first one left is "linha 50".
        const int dropped = c.shown > 200 ? 50 : 0;
        EXPECT_EQ(shown.first(), QString("linha %1").arg(dropped));
        // Without new lines the last one is still an old one, so there is no "nova" to look for.
        if (c.pending > 0) {
            EXPECT_EQ(shown.last(), QString("nova %1").arg(c.pending - 1));
        }
    }
}

TEST(LogViewTest, ScrollsToTheNewestLine)
{
    ui::LogView view;
    // Small enough that 62 lines cannot fit, and shown, so that the scroll bar gets a real range.
    view.resize(300, 120);
    view.show();
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines << QString("linha %1").arg(i);
    view.flush(lines);
    // One entry with a line break inside counts as two lines, at positions 60 and 61 after the
    // first sixty.
    view.flush({"com\nduas linhas"});
    EXPECT_EQ(view.lines().mid(60), QStringList({"com", "duas linhas"}));
    // Without a range the next check would compare 0 with 0 and pass for nothing.
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
}

} // namespace
