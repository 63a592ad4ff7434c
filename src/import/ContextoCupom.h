#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace qp::import {

// The running totals of one invoice, gathered item by item by Acumula_Totais_Nota and
// read by Grava_Nota (header columns) and the pre-sale settlement (quantities).
struct TotaisNota {
    double Total_Quantidade_Vendida = 0;
    double Total_Quantidade_Pedida = 0;
    double Total_Volumes = 0;
    double Total_Peso_Bruto = 0;
    double Total_Valor_Desconto_Item = 0;
    double Total_Valor_Acrescimo_Item = 0;

    double Total_Valor_Base_IPI = 0;
    double Total_Valor_Isento_IPI = 0;
    double Total_Valor_Outras_IPI = 0;
    double Total_Valor_IPI = 0;
    double Total_Valor_Base_PIS = 0;
    double Total_Valor_Isento_PIS = 0;
    double Total_Valor_Outras_PIS = 0;
    double Total_Valor_PIS = 0;
    double Total_Valor_Base_COFINS = 0;
    double Total_Valor_Isento_COFINS = 0;
    double Total_Valor_Outras_COFINS = 0;
    double Total_Valor_COFINS = 0;
    double Total_Valor_Base_ICMS = 0;
    double Total_Valor_Isento_ICMS = 0;
    double Total_Valor_Outras_ICMS = 0;
    double Total_Valor_ICMS = 0;
    double Total_Valor_Base_ICMS_Substituto = 0;
    double Total_Valor_ICMS_Substituto = 0;
};

// What the steps of one coupon hand each other. Lives for one call of Gera_NF_Cupom;
// every field starts empty, zero or false.
struct Contexto_Cupom {
    QString Tipo_Geracao; // "CP" a sale, "SP" the invoice of a cancelled coupon
    QString Truncar_Arredondar; // the register's rounding mode: "T" truncates
    QDate Data_Venda;
    QDateTime Data_Hora_Inclusao;
    qint32 Qtde_Itens = 0;
    QString CFOP;

    bool Venda_A_Prazo = false;
    double Total_Recebido_A_Vista = 0;
    qint32 Situacao_Titulo = 0;

    double Total_Desconto_Rateado = 0;
    double Maior_Desconto_Rateado = 0;
    qint64 Produto_Maior_Desconto = 0;
    double Total_Acrescimo_Rateado = 0;
    double Maior_Acrescimo_Rateado = 0;
    qint64 Produto_Maior_Acrescimo = 0;

    TotaisNota totais;
};

} // namespace qp::import
