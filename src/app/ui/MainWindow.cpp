#include "app/ui/MainWindow.h"

#include "app/ExitAuthorisation.h"
#include "app/Service.h"
#include "app/ui/ConfigurationPage.h"
#include "app/ui/ExitAuthorisationDialog.h"
#include "app/ui/Icons.h"
#include "app/ui/LogView.h"
#include "app/ui/SobreDialog.h"
#include "base/MessageBox.h"
#include "base/SafeText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace qp::ui {

namespace {

// Minimum or fixed widths in pixels, indexed by panel number. The array has five entries, like
// m_panels, and both are read with at(), so a panel count above five would throw std::out_of_range
// while the status bar is built.
constexpr std::array<int, 5> kPanelWidths{20, 100, 150, 100, 100};

// A dot in the connection panel: green open, red down, grey closed on purpose.
QString dot(bool open, bool expected)
{
    // `expected` matters just for a closed connection: dot(false, true) is red, dot(false, false)
    // grey, and dot(true, false) still green.
    const char *colour = open ? "#2e7d32" : (expected ? "#c62828" : "#9e9e9e");
    return QStringLiteral("<span style=\"color:%1\">&#9679;</span>").arg(QLatin1String(colour));
}

QMessageBox::Icon messageIcon(MessageIcon icon)
{
    // The cases have no default, so a compiler can warn when an enumerator is added. None leaves
    // the switch and shares the NoIcon return with any value not listed.
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The core's message boxes, modal over whatever window is active.
int showMessageBox(const QString &text, const QString &caption, MessageIcon icon)
{
    // A question offers Yes and No, every other kind a single OK. The caller gets the exec()
    // result, which is the value of the standard button pressed, so it has to be compared with
    // QMessageBox::Yes and not tested as a bool.
    const auto buttons = icon == MessageIcon::Question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
    QMessageBox box(messageIcon(icon), caption.isEmpty() ? MainWindow::ApplicationTitle() : caption, text, buttons,
                    QApplication::activeWindow());
    return box.exec();
}

// The object name lets an entry be found by name at run time. With an empty hint the tooltip is
// not set, and QAction then derives one from its caption.
QAction *menuEntry(QMenu *menu, const char *name, const QString &caption, const QString &hint)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    if (!hint.isEmpty())
        action->setToolTip(hint);
    return action;
}

} // namespace

// The order of the steps is fixed: both pages exist before buildButtons(), which connects signals
// of Configuracao_Tab, and the panels and the tray icon exist before connectService(), which draws
// the whole state straight away and would otherwise reach null pointers.
MainWindow::MainWindow(app::Service &service, QWidget *parent) : QMainWindow(parent), m_service(service)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(m_service.view().windowCaption());
    setWindowIcon(ProgramIcon());
    setMinimumSize(480, 360);

    auto *central = new QWidget(this);
    auto *title = new QLabel(QStringLiteral("   Atividades do Servidor    "), central);
    title->setObjectName(QStringLiteral("pnlTitulo"));
    title->setAlignment(Qt::AlignCenter);
    title->setFrameShape(QFrame::StyledPanel);
    title->setMargin(6);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);

    // The log page must stay the first tab: the logPageRequested handler and
    // btnExportarPelmoraClick() select it by index 0.
    Integracao_Pelmora_Pag = new QTabWidget(central);
    Integracao_Pelmora_Pag->setObjectName(QStringLiteral("Integracao_Pelmora_Pag"));
    Integracao_Pelmora_Pag->addTab(buildLogPage(), QStringLiteral("Log da Integração"));
    Configuracao_Tab = new ConfigurationPage(Integracao_Pelmora_Pag);
    Integracao_Pelmora_Pag->addTab(Configuracao_Tab, QStringLiteral("Configurações"));

    // pnlBotao is created without a parent and is adopted by `central` when the layout below takes
    // it in.
    buildButtons();
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addWidget(title);
    layout->addWidget(Integracao_Pelmora_Pag, 1);
    layout->addWidget(pnlBotao);
    setCentralWidget(central);

    buildStatusBar();
    buildTray();
    connectService();

    // Without a primary screen the designed size, 900 by 580, stands in for the screen size, so
    // windowPlace() still gets a usable measure.
    m_service.runHandler([this] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QSize screenSize = screen ? screen->size() : DesignedSize();
        const app::WindowPlace p = m_service.view().windowPlace(DesignedSize(), screenSize);
        // resize() sets the size without the frame and move() the position of the frame, the same
        // pair that place() reads, so a place that is read and applied again does not drift by the
        // frame's thickness.
        resize(p.width, p.height);
        move(p.left, p.top);
    });

    SetMessageBoxHandler(showMessageBox);
    TrayIcon->show();
}

// Takes back the handler set by the constructor, so showMessageBox stays registered just for the
// window's lifetime.
MainWindow::~MainWindow() { SetMessageBoxHandler({}); }

QSize MainWindow::DesignedSize() { return {900, 580}; }

QString MainWindow::ApplicationTitle() { return QStringLiteral("QuorPelmora - Integrador Quorvane/Pelmora"); }

// The vertical position comes first: a window at x 100 and y 50 with the designed size gives {50,
// 100, 900, 580}.
app::WindowPlace MainWindow::place() const { return {y(), x(), width(), height()}; }

// Replaces the exit dialog for later close requests; an empty function brings the dialog back,
// since FormCloseQuery() tests it before the call.
void MainWindow::setExitAuthoriser(ExitAuthoriser authoriser) { m_authoriser = std::move(authoriser); }

// --- Building ---------------------------------------------------------------------------

QWidget *MainWindow::buildLogPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("Integracao_Tab"));
    Integracao_Log = new LogView(page);
    Pendencias_List = new QListWidget(page);
    Pendencias_List->setObjectName(QStringLiteral("Pendencias_List"));
    Pendencias_List->setToolTip(QStringLiteral("Vendas e reduções Z que aguardam no Pelmora por causa de um erro"));
    Pendencias_List->setMaximumHeight(90);
    Pendencias_List->setWordWrap(false);
    Pendencias_List->setVisible(false);
    DeLado_List = new QListWidget(page);
    DeLado_List->setObjectName(QStringLiteral("DeLado_List"));
    DeLado_List->setToolTip(
        QStringLiteral("Vendas postas de lado pelo operador (QuorPelmora --list-aside); voltam ao Pelmora com "
                       "QuorPelmora --restore"));
    DeLado_List->setMaximumHeight(60);
    DeLado_List->setWordWrap(false);
    DeLado_List->setVisible(false);
    ProgressBar = new QProgressBar(page);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    btnCancelarPel = new QPushButton(QStringLiteral("Cancelar"), page);
    btnCancelarPel->setObjectName(QStringLiteral("btnCancelarPel"));
    btnCancelarPel->setToolTip(QStringLiteral("Cancela a exportação"));
    btnCancelarPel->setEnabled(false);
    connect(btnCancelarPel, &QPushButton::clicked, this, &MainWindow::btnCancelarPelClick);

    auto *progress = new QHBoxLayout;
    progress->addWidget(ProgressBar, 1);
    progress->addWidget(btnCancelarPel);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(Integracao_Log, 1);
    layout->addWidget(Pendencias_List);
    layout->addWidget(DeLado_List);
    layout->addLayout(progress);
    return page;
}

void MainWindow::buildButtons()
{
    pnlBotao = new QFrame;
    pnlBotao->setObjectName(QStringLiteral("pnlBotao"));
    // Created without caption, hint or icon; showSwitch() fills in all three from the service's
    // view before the constructor ends.
    btnAtivar = new QPushButton(pnlBotao);
    btnAtivar->setObjectName(QStringLiteral("btnAtivar"));
    btnAtivar->setIconSize(QSize(24, 24));
    btnAtivar->setMinimumSize(130, 34);
    btnSair = new QPushButton(QStringLiteral("Sair"), pnlBotao);
    btnSair->setObjectName(QStringLiteral("btnSair"));
    btnSair->setToolTip(QStringLiteral("Encerrar o programa"));
    btnSair->setMinimumSize(100, 34);
    auto *layout = new QHBoxLayout(pnlBotao);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addStretch();
    layout->addWidget(btnAtivar);
    layout->addWidget(btnSair);

    connect(btnAtivar, &QPushButton::clicked, this, &MainWindow::btnAtivarClick);
    // The button and the tray entry share one handler, so both ways out end in close() and meet
    // the same question in closeEvent().
    connect(btnSair, &QPushButton::clicked, this, &MainWindow::mnuSairClick);
    connect(Configuracao_Tab, &ConfigurationPage::gravarClicked, this, &MainWindow::btnGravarConfigPelClick);
    connect(Configuracao_Tab, &ConfigurationPage::exportarClicked, this, &MainWindow::btnExportarPelmoraClick);
}

void MainWindow::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    for (int i = 0; i < app::ServiceView::PanelCount; ++i) {
        auto *panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("StatusBar_Panel%1").arg(i));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        const int width = kPanelWidths.at(static_cast<std::size_t>(i));
        if (i == app::ServiceView::ServerPanel) {
            // All three connections, never cut: as wide as its text needs.
            panel->setTextFormat(Qt::RichText);
            panel->setMinimumWidth(width);
            panel->setAlignment(Qt::AlignCenter);
            bar->addWidget(panel);
        } else if (i == app::ServiceView::StatePanel) {
            // The last panel runs to the window's edge, as the last panel of a status bar does,
            // and is never narrower than its longest text.
            panel->setMinimumWidth(
                std::max(width, panel->fontMetrics().horizontalAdvance(QStringLiteral("Integração ativa - reconectando")) + 12));
            panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            bar->addWidget(panel, 1);
        } else {
            panel->setFixedWidth(width);
            panel->setAlignment(Qt::AlignCenter);
            bar->addWidget(panel);
        }
        m_panels.at(static_cast<std::size_t>(i)) = panel;
    }
}

void MainWindow::buildTray()
{
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->setToolTipsVisible(true);
    QAction *visivel =
        menuEntry(PopupMenu, "mnuVisivel", QStringLiteral("&Visível"), QStringLiteral("Tornar o programa visível"));
    QAction *site = menuEntry(PopupMenu, "mnuSiteQuorvane", QStringLiteral("Site do &Quorvane"), {});
    QAction *sobre = menuEntry(PopupMenu, "mnuSobre", QStringLiteral("So&bre..."), QStringLiteral("Mostrar dados do programa"));
    QAction *sair = menuEntry(PopupMenu, "mnuSair", QStringLiteral("&Sair"), QStringLiteral("Encerrar o programa"));
    connect(visivel, &QAction::triggered, this, &MainWindow::mnuVisivelClick);
    connect(site, &QAction::triggered, this, &MainWindow::mnuSiteQuorvaneClick);
    connect(sobre, &QAction::triggered, this, &MainWindow::mnuSobreClick);
    connect(sair, &QAction::triggered, this, &MainWindow::mnuSairClick);

    TrayIcon = new QSystemTrayIcon(ProgramIcon(), this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(m_service.view().trayToolTip());
    TrayIcon->setContextMenu(PopupMenu);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            mnuVisivelClick();
    });
    connect(TrayIcon, &QSystemTrayIcon::messageClicked, this, &MainWindow::mnuVisivelClick);
}

// Connects first and then draws everything once, since signals emitted before this point had no
// receiver here. After that each part is redrawn when its signal arrives.
void MainWindow::connectService()
{
    using app::Service;
    using app::ServiceView;
    app::ServiceView &view = m_service.view();
    // The signal carries no lines; they are taken from the log when the request is handled.
    // Integracao_Log as the context object ends the connection when the log view is destroyed.
    connect(&m_service.log(), &log::ActivityLog::flushRequested, Integracao_Log,
            [this] { Integracao_Log->flush(m_service.log().takePending()); });
    // The range check guards the at() call in showPanel(): an index of -1 would be converted to a
    // huge unsigned number and throw.
    connect(&view, &ServiceView::panelTextChanged, this, [this](int panel, const QString &text) {
        if (panel >= 0 && panel < ServiceView::PanelCount)
            showPanel(panel, text);
    });
    connect(&view, &ServiceView::switchChanged, this, &MainWindow::showSwitch);
    connect(&view, &ServiceView::controlsChanged, this, &MainWindow::showControls);
    connect(&view, &ServiceView::configurationChanged, this, &MainWindow::showConfiguration);
    connect(&view, &ServiceView::hideToTrayRequested, this, &MainWindow::hideToTray);
    connect(&view, &ServiceView::logPageRequested, this, [this] { Integracao_Pelmora_Pag->setCurrentIndex(0); });
    connect(&view, &ServiceView::openUrlRequested, this, &MainWindow::openUrl);
    // The range has to come first, because QProgressBar ignores a value outside its current range.
    // Going from 0..100 to 0..250 with value 180, the reverse order would drop the 180.
    connect(&view, &ServiceView::progressChanged, this, [this](int minimum, int maximum, int value) {
        ProgressBar->setRange(minimum, maximum);
        ProgressBar->setValue(value);
    });
    connect(&view, &ServiceView::balloonRequested, this, [this](const QString &title, const QString &text) {
        // An emptied balloon is the end of one; there is nothing to show.
        if (!title.isEmpty() || !text.isEmpty())
            TrayIcon->showMessage(title, text, QSystemTrayIcon::Information);
    });

    connect(&m_service, &Service::statusChanged, this, &MainWindow::showStatus);

    for (int i = 0; i < ServiceView::PanelCount; ++i)
        showPanel(i, view.panelText(i));
    showStatus();
    showSwitch();
    showControls();
    showConfiguration();
}

// --- Showing the service's state ------------------------------------------------------

void MainWindow::showStatus()
{
    const app::ServiceStatus &status = m_service.status();
    TrayIcon->setToolTip(m_service.view().trayToolTip());
    showConnections();
    showHeartbeat();
    QStringList itens;
    for (const import::Pendencia &p : status.waiting)
        itens << EscapeControls(p.item) + QStringLiteral(" (lote ") + EscapeControls(p.lote) + QStringLiteral("): ") +
                     EscapeControls(p.motivo);
    QStringList atuais;
    for (int i = 0; i < Pendencias_List->count(); ++i)
        atuais << Pendencias_List->item(i)->text();
    if (atuais != itens) {
        Pendencias_List->clear();
        Pendencias_List->addItems(itens);
    }
    Pendencias_List->setVisible(!itens.isEmpty());
    QStringList deLado;
    for (const import::VendaDeLado &v : status.putAside)
        deLado << QStringLiteral("De lado: ") + app::DescricaoDeLado(v);
    QStringList mostradas;
    for (int i = 0; i < DeLado_List->count(); ++i)
        mostradas << DeLado_List->item(i)->text();
    if (mostradas != deLado) {
        DeLado_List->clear();
        DeLado_List->addItems(deLado);
    }
    DeLado_List->setVisible(!deLado.isEmpty());
}

// For the heartbeat and server panels the passed text is just a trigger: their own functions read
// the panel text again from the view and draw more than that text.
void MainWindow::showPanel(int panel, const QString &text)
{
    if (panel == app::ServiceView::HeartbeatPanel) {
        showHeartbeat();
        return;
    }
    if (panel == app::ServiceView::ServerPanel) {
        showConnections();
        return;
    }
    QLabel *label = m_panels.at(static_cast<std::size_t>(panel));
    label->setText(text);
    label->setToolTip(text);
}

// "1"/"0" mean nothing to a reader: a filled and a hollow triangle do, the filled one
// blinking with every import cycle, and the tooltip says so.
void MainWindow::showHeartbeat()
{
    QLabel *label = m_panels.at(app::ServiceView::HeartbeatPanel);
    const bool on = m_service.state().Server_Ativo;
    label->setText(m_service.view().panelText(app::ServiceView::HeartbeatPanel) == QLatin1String("1") ? QStringLiteral("\u25B6")
                                                                                                      : QStringLiteral("\u25B7"));
    label->setToolTip(on ? QStringLiteral("Integração ativa: o indicador alterna a cada ciclo de importação")
                         : QStringLiteral("Integração desativada: nenhum ciclo de importação roda"));
}

// The ERP's server and database, and whether each of the three connections is open; the
// addresses and, for a connection that is down, the cause in the tooltip.
void MainWindow::showConnections()
{
    QLabel *label = m_panels.at(app::ServiceView::ServerPanel);
    const app::ServiceStatus &s = m_service.status();
    const bool expected = s.integrationOn;
    const QString erp = m_service.view().panelText(app::ServiceView::ServerPanel);
    label->setText(dot(s.erpConnected, expected) + QStringLiteral(" ERP ") + erp.toHtmlEscaped() +
                   QStringLiteral("&nbsp;&nbsp;") + dot(s.posImportConnected, expected) +
                   QStringLiteral(" Importação&nbsp;&nbsp;") + dot(s.posExportConnected, expected) +
                   QStringLiteral(" Exportação"));
    label->setToolTip(s.connectionLines().join(u'\n'));
}

void MainWindow::showSwitch()
{
    const app::ServiceView::SwitchView &view = m_service.view().switchView();
    btnAtivar->setText(view.caption);
    btnAtivar->setToolTip(view.hint);
    btnAtivar->setIcon(SwitchImage(view.image));
    // repaint() draws at once, whereas a normal update waits for the event loop; the new caption
    // is thus visible even if the service goes on working in the same call.
    btnAtivar->repaint();
    // The heartbeat's tooltip tells whether the integration is on, so it is refreshed together
    // with the switch.
    showHeartbeat();
}

// Disabling a parent widget disables its children whatever their own flags say. The two buttons
// therefore need both buttonsEnabled() and pagesEnabled(), and the cancel button, which sits on a
// page of the tab widget, needs pagesEnabled() as well as cancelExportEnabled().
void MainWindow::showControls()
{
    btnAtivar->setEnabled(m_service.view().buttonsEnabled());
    btnSair->setEnabled(m_service.view().buttonsEnabled());
    pnlBotao->setEnabled(m_service.view().pagesEnabled());
    Integracao_Pelmora_Pag->setEnabled(m_service.view().pagesEnabled());
    btnCancelarPel->setEnabled(m_service.view().cancelExportEnabled());
}

void MainWindow::showConfiguration()
{
    // The point-of-sale fields follow every load from the ERP; the e-mail fields change
    // only when the service's values do, so a reconnection never wipes what is being typed.
    Configuracao_Tab->showPosFields(m_service.view().posFields());
    const bool ativar = m_service.view().emailEnabled();
    const QStringList recipients = m_service.view().emailRecipients();
    // The comparison is with the values last shown, not with what the page now holds, so unsaved
    // typing does not count as a change. m_emailShown forces the first pass: a service starting
    // with e-mail off and no recipients equals the members' initial values and would never be
    // shown.
    if (!m_emailShown || ativar != m_shownAtivarEmail || recipients != m_shownRecipients) {
        m_emailShown = true;
        m_shownAtivarEmail = ativar;
        m_shownRecipients = recipients;
        Configuracao_Tab->showEmail(ativar, recipients);
    }
}

void MainWindow::hideToTray()
{
    // Without a notification area a hidden window could never be brought back.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else if (!isMinimized())
        showMinimized();
}

// --- Handlers ---------------------------------------------------------------------------

void MainWindow::mnuVisivelClick()
{
    m_service.runHandler([this] {
        show();
        // Clears just the minimised bit, so a window that was maximised comes back maximised;
        // show() alone would leave a minimised window minimised.
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        raise();
        activateWindow();
    });
}

void MainWindow::mnuSairClick()
{
    // close() does not end the program directly; it sends a close event, and closeEvent() may
    // refuse it.
    m_service.runHandler([this] { close(); });
}

void MainWindow::mnuSobreClick()
{
    m_service.runHandler([this] {
        const app::InstallSettings &install = m_service.installation();
        SobreDialog about(
            install.aboutNotice, install.makerWebAddress, install.aboutWebAddress, [this](const QString &url) { openUrl(url); },
            this);
        about.exec();
    });
}

// Whether the window may close: the service asks for an administrator's password.
bool MainWindow::FormCloseQuery()
{
    // place() is evaluated before the service is called, so it records the window as it was before
    // any dialog opened. The callback leaves it to the service whether and when the question is
    // asked.
    return m_service.requestExit(place(), [this] { return m_authoriser ? m_authoriser() : showExitDialog(); });
}

// Switching off while the ERP is connected asks for the same password as the exit.
void MainWindow::btnAtivarClick()
{
    m_service.toggleIntegration([this] { return m_authoriser ? m_authoriser() : showExitDialog(); });
}

void MainWindow::btnGravarConfigPelClick()
{
    m_service.saveConfiguration(Configuracao_Tab->posFields(), Configuracao_Tab->ativarEmail(),
                                Configuracao_Tab->recipientLines());
}

void MainWindow::btnCancelarPelClick()
{
    m_service.runHandler([this] { m_service.cancelExport(); });
}

void MainWindow::mnuSiteQuorvaneClick()
{
    m_service.runHandler([this] { m_service.view().openMakerSite(); });
}

void MainWindow::btnExportarPelmoraClick()
{
    // The log page comes forward before the export starts, because the progress bar and the cancel
    // button are on it.
    Integracao_Pelmora_Pag->setCurrentIndex(0);
    m_service.runExport(Configuracao_Tab->exportSteps());
}

void MainWindow::openUrl(const QString &url)
{
    // `url` is captured by reference, so the work has to finish before runHandler() returns.
    // fromUserInput() also accepts an address written without a scheme and supplies one.
    m_service.runHandler([&url] { QDesktopServices::openUrl(QUrl::fromUserInput(url)); });
}

bool MainWindow::showExitDialog()
{
    // The dialog works on a reference to this object, so it is declared first and, as locals are
    // destroyed in reverse order, outlives the dialog.
    const std::unique_ptr<app::ExitAuthorisation> authorisation = m_service.exitAuthorisation();
    ExitAuthorisationDialog dialog(
        *authorisation, [this](const std::function<void()> &work) { return m_service.runHandler(work); }, this);
    dialog.exec();
    // The answer comes from Confirmou() and not from the result of exec(), so the way the dialog
    // was closed does not decide by itself.
    return dialog.Confirmou();
}

// --- Window events --------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Once granted, the permission stays: a later close event is accepted without another question
    // and without emitting closed() again.
    if (m_closeAllowed) {
        event->accept();
        return;
    }
    // A second request while the exit dialog is up waits for the first.
    if (m_inCloseQuery) {
        event->ignore();
        return;
    }
    // The exit dialog runs its own event loop inside FormCloseQuery(), so another close event can
    // arrive before this call returns. The flag makes that one be ignored instead of opening a
    // second dialog.
    m_inCloseQuery = true;
    const bool allowed = FormCloseQuery();
    m_inCloseQuery = false;
    if (!allowed) {
        event->ignore();
        return;
    }
    // Set before closed() is emitted, so a receiver that closes the window again passes straight
    // through the first test.
    m_closeAllowed = true;
    event->accept();
    TrayIcon->hide();
    emit closed();
}

// With a notification area, minimising becomes hiding. The zero timer lets the state change finish
// before the window is hidden, and the state is tested again because the window may have been
// restored in between. Without a notification area the window just stays minimised.
void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && QSystemTrayIcon::isSystemTrayAvailable())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
}

} // namespace qp::ui
