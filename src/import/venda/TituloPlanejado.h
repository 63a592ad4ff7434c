#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// The receivables a sale's rules decide; values as in NotaPlanejada.h.
namespace qp::import::venda {

// crb_Parcelas; Id_Parcela is the database's.
struct ParcelaPlanejada {
    qint32 Id_Forma_Pagamento = 0;
    qint32 Numero_Parcela = 0;
    qint32 Id_Portador = 0;
    qint32 Tipo_Documento = 0;
    qint32 Tipo_Cobranca = 9;
    double Valor_Parcela = 0;
    QDate Data_Vencimento;
    qint32 Situacao = 0; // 1 settled, 0 open
    double Valor_Juros_Dia = 0;
    double Valor_Desconto_Antecipacao = 0;
    bool Bloqueado = false;
    QString Incluido_Por;
    QDateTime Incluido_Em;
};

// crb_Pagamentos: an instalment settled at the counter.
struct PagamentoPlanejado {
    qsizetype parcela = 0; // the instalment whose Id_Parcela it carries
    qint32 Id_Forma_Pagamento = 0;
    qint32 Id_Portador_Pagamento = 0;
    qint32 Numero_Documento_Pagamento = 0;
    QDateTime Data_Pagamento;
    QDateTime Data_Baixa;
    double Valor_Pago = 0;
    qint32 Situacao = 1;
    bool Bloqueado = false;
    QString Incluido_Por;
    QDateTime Incluido_Em;
};

// crb_Cheques: a cheque handed in for an instalment.
struct ChequePlanejado {
    qsizetype parcela = 0;              // the instalment whose Id_Parcela it carries
    std::optional<qsizetype> pagamento; // the payment whose Id_Pagamento it carries; none: left alone
    qint32 Id_Portador = 0;
    qint32 Id_Endereco = 0;
    QString Numero;
    QString Comp;
    QString Banco;
    QString Agencia;
    QString Conta;
    QDate Data_Emissao;
    bool PreDatado = false;
    std::optional<QDate> BomPara; // post-dated only; else left alone
    bool AoPortador = false;
    QString Status = QStringLiteral("RC");
    bool Bloqueado = false;
    QString Incluido_Por;
    QDateTime Incluido_Em;
};

// crb_Titulos with the rows that belong to it; the instalments are written before the title.
struct TituloPlanejado {
    qint32 Id_Loja = 0;
    qint32 Tipo = -7;
    QString Serie;
    qint32 Numero_Titulo = 0;
    qint32 Id_Endereco = 0;
    qint32 Id_Vendedor_Comprador = 0;
    qint32 Id_Condicao_Pagamento = 0;
    qint32 Id_Centro_Resultado = 0;
    qint32 Id_Conta_Padrao = 0;
    qint32 Id_Conta_Debito = 0;
    qint32 Id_Conta_Credito = 0;
    QDate Data_Emissao;
    double Valor_Titulo = 0;
    QString Incluido_Por;
    QDateTime Incluido_Em;
    bool Bloqueado = false;
    qint32 Situacao = 0; // 1 settled, 2 with a cash entry, 0 open

    QList<ParcelaPlanejada> parcelas;
    QList<PagamentoPlanejado> pagamentos;
    QList<ChequePlanejado> cheques;
};

} // namespace qp::import::venda
