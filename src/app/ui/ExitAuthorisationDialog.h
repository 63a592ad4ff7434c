#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qp::app {
class ExitAuthorisation;
}

namespace qp::ui {

// TAutorizacao_Saida_Form: an ERP administrator's password before the service may end.
// The check itself is ExitAuthorisation's; "Cancelar" is the default button, so Enter
// and Esc both abandon the exit. After too many wrong passwords "Confirmar" stays disabled
// until the next try may be checked.
class ExitAuthorisationDialog : public QDialog {
    Q_OBJECT
public:
    // Runs one piece of the dialog's work as an event handler (errors to AppEx); false
    // when it did not complete.
    using HandlerRunner = std::function<bool(const std::function<void()> &)>;

    ExitAuthorisationDialog(app::ExitAuthorisation &authorisation, HandlerRunner runHandler, QWidget *parent = nullptr);
    ~ExitAuthorisationDialog() override;

    bool Confirmou() const;

    void Confimar_ButtonClick();
    void Cancelar_ButtonClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void holdWhileWaiting();

    app::ExitAuthorisation &m_authorisation;
    HandlerRunner m_runHandler;
    bool m_closed = false;

    QComboBox *Usuario_Edit = nullptr;
    QLineEdit *Senha_Edit = nullptr;
    QPushButton *Confimar_Button = nullptr;
    QPushButton *Cancelar_Button = nullptr;
};

} // namespace qp::ui
