#include "app/ui/ConfigurationPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qp::ui {

namespace {

// Returns the widget with its own type, so a widget can be created, named and assigned to a typed
// member in one expression.
template <class W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLineEdit *lineEdit(const char *name, QWidget *parent) { return named(new QLineEdit(parent), name); }

QCheckBox *exportChoice(const char *name, const QString &caption, QWidget *parent)
{
    return named(new QCheckBox(caption, parent), name);
}

} // namespace

ConfigurationPage::ConfigurationPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Configuracao_Tab"));

    // --- "Banco de Dados da Integração:" ---------------------------------------------
    auto *posGroup = named(new QGroupBox(QStringLiteral("Banco de Dados da Integração:"), this), "grpBancoDados");
    edtServidor_Pelmora = lineEdit("edtServidor_Pelmora", posGroup);
    edtPorta_Pelmora = named(new QSpinBox(posGroup), "edtPorta_Pelmora");
    edtPorta_Pelmora->setRange(0, 65535);
    edtPorta_Pelmora->setMinimumWidth(90);
    edtUsuario_Pelmora = lineEdit("edtUsuario_Pelmora", posGroup);
    edtSenha_Pelmora = lineEdit("edtSenha_Pelmora", posGroup);
    edtSenha_Pelmora->setEchoMode(QLineEdit::Password);
    edtBancoImportacao = lineEdit("edtBancoImportacao", posGroup);
    edtBancoExportacao = lineEdit("edtBancoExportacao", posGroup);
    auto *posForm = new QFormLayout(posGroup);
    posForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    posForm->addRow(QStringLiteral("Servidor Pelmora-Web:"), edtServidor_Pelmora);
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(edtPorta_Pelmora);
    portRow->addStretch();
    posForm->addRow(QStringLiteral("Porta Banco Pelmora:"), portRow);
    posForm->addRow(QStringLiteral("Usuário Pelmora:"), edtUsuario_Pelmora);
    posForm->addRow(QStringLiteral("Senha Pelmora:"), edtSenha_Pelmora);
    posForm->addRow(QStringLiteral("Banco de Importação do Pelmora:"), edtBancoImportacao);
    posForm->addRow(QStringLiteral("Exportação do Pelmora:"), edtBancoExportacao);

    // --- "Notificação por email:" ----------------------------------------------------
    auto *mailGroup = named(new QGroupBox(QStringLiteral("Notificação por email:"), this), "grpNotificacao");
    auto *recipientsLabel = named(new QLabel(QStringLiteral("Usuários a serem notificados:"), mailGroup), "lblContasEmail");
    edtContasEmail = named(new QPlainTextEdit(mailGroup), "edtContasEmail");
    edtContasEmail->setLineWrapMode(QPlainTextEdit::NoWrap);
    edtContasEmail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edtContasEmail->setTabChangesFocus(true);
    recipientsLabel->setBuddy(edtContasEmail);
    chkAtivarEmail = named(new QCheckBox(QStringLiteral("Ativar"), mailGroup), "chkAtivarEmail");
    chkAtivarEmail->setToolTip(QStringLiteral("Ativa o envio das notificações de erros por email"));
    auto *mailLayout = new QVBoxLayout(mailGroup);
    mailLayout->addWidget(recipientsLabel);
    mailLayout->addWidget(edtContasEmail, 1);
    mailLayout->addWidget(chkAtivarEmail);

    // --- "Exportação:" ---------------------------------------------------------------
    auto *exportGroup = named(new QGroupBox(QStringLiteral("Exportação:"), this), "grpExportacao");
    auto *exportLayout = new QGridLayout(exportGroup);
    edtGruposProdutos = exportChoice("edtGruposProdutos", QStringLiteral("Grupos de Produtos"), exportGroup);
    edtProdutos = exportChoice("edtProdutos", QStringLiteral(" Produtos"), exportGroup);
    edtCodBarras = exportChoice("edtCodBarras", QStringLiteral("Códigos Barras"), exportGroup);
    edtClientes = exportChoice("edtClientes", QStringLiteral("Cadastro Clientes"), exportGroup);
    edtVendedores = exportChoice("edtVendedores", QStringLiteral("Cadastro Vendedores"), exportGroup);
    exportLayout->addWidget(edtGruposProdutos, 0, 0);
    exportLayout->addWidget(edtProdutos, 0, 1);
    exportLayout->addWidget(edtCodBarras, 0, 2);
    exportLayout->addWidget(edtClientes, 1, 0);
    exportLayout->addWidget(edtVendedores, 1, 1);
    btnExportarPelmora = named(new QPushButton(QStringLiteral("Exportar para o Pelmora"), exportGroup), "btnExportarPelmora");
    btnExportarPelmora->setToolTip(QStringLiteral("Iniciar a exportação para o Pelmora"));
    exportLayout->addWidget(btnExportarPelmora, 0, 3, 2, 1, Qt::AlignVCenter);
    exportLayout->setColumnStretch(3, 1);
    exportLayout->setAlignment(btnExportarPelmora, Qt::AlignRight | Qt::AlignVCenter);

    // --- "Gravar" --------------------------------------------------------------------
    btnGravarConfigPel = named(new QPushButton(QStringLiteral("Gravar"), this), "btnGravarConfigPel");
    btnGravarConfigPel->setToolTip(QStringLiteral("Salvar a configuração"));
    btnGravarConfigPel->setMinimumWidth(100);

    auto *groups = new QHBoxLayout;
    groups->addWidget(posGroup, 3);
    groups->addWidget(mailGroup, 2);
    auto *save = new QHBoxLayout;
    save->addStretch();
    save->addWidget(btnGravarConfigPel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(groups, 1);
    layout->addWidget(exportGroup);
    layout->addLayout(save);

    connect(btnGravarConfigPel, &QPushButton::clicked, this, &ConfigurationPage::gravarClicked);
    connect(btnExportarPelmora, &QPushButton::clicked, this, &ConfigurationPage::exportarClicked);
}

void ConfigurationPage::showPosFields(const db::PosConnectionFields &fields)
{
    edtServidor_Pelmora->setText(fields.servidor);
    // A port outside the spin box's range is clamped: 70000 would show as 65535, and posFields()
    // would then return 65535 and not the original number.
    edtPorta_Pelmora->setValue(fields.porta);
    edtUsuario_Pelmora->setText(fields.usuario);
    edtSenha_Pelmora->setText(fields.senha);
    edtBancoImportacao->setText(fields.bancoImportacao);
    edtBancoExportacao->setText(fields.bancoExportacao);
}

// Returns the fields exactly as typed, without trimming or checks, so the receiver must expect
// empty strings and a port of 0.
db::PosConnectionFields ConfigurationPage::posFields() const
{
    db::PosConnectionFields f;
    f.servidor = edtServidor_Pelmora->text();
    f.porta = edtPorta_Pelmora->value();
    f.usuario = edtUsuario_Pelmora->text();
    f.senha = edtSenha_Pelmora->text();
    f.bancoImportacao = edtBancoImportacao->text();
    f.bancoExportacao = edtBancoExportacao->text();
    return f;
}

void ConfigurationPage::showEmail(bool ativar, const QStringList &recipients)
{
    chkAtivarEmail->setChecked(ativar);
    // One recipient per line, the form that recipientLines() takes apart again. An entry that
    // itself contained a line break would come back as two.
    edtContasEmail->setPlainText(recipients.join(QLatin1Char('\n')));
}

bool ConfigurationPage::ativarEmail() const { return chkAtivarEmail->isChecked(); }

QStringList ConfigurationPage::recipientLines() const { return edtContasEmail->toPlainText().split(QLatin1Char('\n')); }

QStringList ConfigurationPage::exportSteps() const
{
    QStringList steps;
    const std::pair<QCheckBox *, const char *> choices[] = {{edtGruposProdutos, "groups"},
                                                            {edtProdutos, "products"},
                                                            {edtCodBarras, "barcodes"},
                                                            {edtClientes, "customers"},
                                                            {edtVendedores, "salespersons"}};
    for (const auto &[box, name] : choices) {
        if (box->isChecked())
            steps << QLatin1String(name);
    }
    return steps;
}

} // namespace qp::ui
