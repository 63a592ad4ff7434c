#pragma once

#include "db/Databases.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace qp::ui {

// Configuracao_Tab: the point-of-sale connection, the e-mail notification, the export
// choices and "Gravar". It only shows values and hands them back; saving is the service's.
class ConfigurationPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigurationPage(QWidget *parent = nullptr);

    void showPosFields(const db::PosConnectionFields &fields);
    db::PosConnectionFields posFields() const;

    void showEmail(bool ativar, const QStringList &recipients);
    bool ativarEmail() const;
    QStringList recipientLines() const; // edtContasEmail as typed, one line each
    // The export steps ticked, named as --export names them.
    QStringList exportSteps() const;

signals:
    void gravarClicked();   // btnGravarConfigPel
    void exportarClicked(); // btnExportarPelmora

private:
    QLineEdit *edtServidor_Pelmora = nullptr;
    QSpinBox *edtPorta_Pelmora = nullptr;
    QLineEdit *edtUsuario_Pelmora = nullptr;
    QLineEdit *edtSenha_Pelmora = nullptr;
    QLineEdit *edtBancoImportacao = nullptr;
    QLineEdit *edtBancoExportacao = nullptr;
    QPlainTextEdit *edtContasEmail = nullptr;
    QCheckBox *chkAtivarEmail = nullptr;
    QCheckBox *edtGruposProdutos = nullptr;
    QCheckBox *edtProdutos = nullptr;
    QCheckBox *edtCodBarras = nullptr;
    QCheckBox *edtClientes = nullptr;
    QCheckBox *edtVendedores = nullptr;
    QPushButton *btnExportarPelmora = nullptr;
    QPushButton *btnGravarConfigPel = nullptr;
};

} // namespace qp::ui
