#include "app/ui/ExitAuthorisationDialog.h"

#include "app/ExitAuthorisation.h"
#include "app/ui/BalloonHint.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qp::ui {

ExitAuthorisationDialog::ExitAuthorisationDialog(app::ExitAuthorisation &authorisation, HandlerRunner runHandler, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_authorisation(authorisation),
      m_runHandler(std::move(runHandler))
{
    setObjectName(QStringLiteral("Autorizacao_Saida_Form"));
    setWindowTitle(QStringLiteral("Autorização para Sair"));
    setModal(true);

    Usuario_Edit = new QComboBox(this);
    Usuario_Edit->setObjectName(QStringLiteral("Usuario_Edit"));
    Usuario_Edit->setMinimumWidth(200);
    Senha_Edit = new QLineEdit(this);
    Senha_Edit->setObjectName(QStringLiteral("Senha_Edit"));
    Senha_Edit->setEchoMode(QLineEdit::Password);

    Confimar_Button = new QPushButton(QStringLiteral("Confirmar"), this);
    Confimar_Button->setObjectName(QStringLiteral("Confimar_Button"));
    Confimar_Button->setToolTip(QStringLiteral("Confirma a saída do programa"));
    Confimar_Button->setAutoDefault(false);
    Cancelar_Button = new QPushButton(QStringLiteral("Cancelar"), this);
    Cancelar_Button->setObjectName(QStringLiteral("Cancelar_Button"));
    Cancelar_Button->setToolTip(QStringLiteral("Cancela o encerramento do programa"));
    Cancelar_Button->setDefault(true);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Usuário:"), Usuario_Edit);
    fields->addRow(QStringLiteral("Senha:"), Senha_Edit);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Confimar_Button);
    buttons->addWidget(Cancelar_Button);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Confimar_Button, &QPushButton::clicked, this, &ExitAuthorisationDialog::Confimar_ButtonClick);
    connect(Cancelar_Button, &QPushButton::clicked, this, &ExitAuthorisationDialog::Cancelar_ButtonClick);

    // A failure here (the connection is gone) is reported, and the dialog still shows:
    // with no user to check against it can only be cancelled.
    m_runHandler([this] {
        m_authorisation.open();
        Usuario_Edit->addItems(m_authorisation.users());
    });
    holdWhileWaiting(); // wrong passwords of an earlier dialog count here too
}

// After too many wrong passwords, "Confirmar" comes back only once the next try is checked.
void ExitAuthorisationDialog::holdWhileWaiting()
{
    const qint64 wait = m_authorisation.waitMs();
    Confimar_Button->setEnabled(wait == 0 && !m_authorisation.Confirmou());
    if (wait > 0)
        QTimer::singleShot(static_cast<int>(wait), Qt::PreciseTimer, this, &ExitAuthorisationDialog::holdWhileWaiting);
}

ExitAuthorisationDialog::~ExitAuthorisationDialog()
{
    // Covers a dialog destroyed without done() having run; after done() the flag is set and the
    // authorisation is not closed twice.
    if (!m_closed)
        m_authorisation.close();
}

bool ExitAuthorisationDialog::Confirmou() const { return m_authorisation.Confirmou(); }

void ExitAuthorisationDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (Usuario_Edit->isEnabled() && Usuario_Edit->focusPolicy() != Qt::NoFocus)
        Usuario_Edit->setFocus();
}

void ExitAuthorisationDialog::Confimar_ButtonClick()
{
    bool accepted = false;
    m_runHandler([&] { accepted = m_authorisation.Confirma(Usuario_Edit->currentIndex(), Senha_Edit->text()); });
    if (!accepted) {
        BalloonHint::Show(Senha_Edit, QStringLiteral("Senha Inválida"), QStringLiteral("Senha não confere!"), BalloonHint::Error);
        holdWhileWaiting();
        return;
    }
    Confimar_Button->setEnabled(false);
    Cancelar_Button->setEnabled(false);
    accept();
}

void ExitAuthorisationDialog::Cancelar_ButtonClick() { reject(); }

void ExitAuthorisationDialog::done(int result)
{
    // Esc, "Cancelar" and a window-system close all end here; only an accepted password
    // leaves Confirmou set.
    if (result != QDialog::Accepted)
        m_authorisation.Cancela();
    // Set before the call, so a repeated done() or the later destructor does not close the
    // authorisation again.
    if (!m_closed) {
        m_closed = true;
        m_authorisation.close();
    }
    // The current balloon is shared by the whole user interface, so this closes whichever one is
    // showing; a refusal message would otherwise be left over when the dialog goes.
    if (BalloonHint *balloon = BalloonHint::Current())
        balloon->close();
    QDialog::done(result);
}

} // namespace qp::ui
