/*
 * Checks a register's day by comparing the Z-reduction's net with the ERP's standing invoices plus
 * the sales known to be outside the ERP, then writes the result as text or JSON. Concilia does the
 * arithmetic in ten-thousandths and fills a ConciliacaoDoDia; the table, JSON and one-line writers
 * only format that struct. They share Centavos, so a figure rounds alike wherever it is shown, and
 * a day balances when its difference rounds to zero cents. Nothing is kept between calls.
 */
#include "import/RegrasConciliacao.h"

#include "base/SafeText.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace qp::import {

namespace {

QString diaEscrito(const QDate &d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// Rounds to the cent before dividing, so the JSON carries the same figure as the text reports:
// 12350 becomes 124 cents, then 1.24.
double emReais(Valor4 valor) { return static_cast<double>(Centavos(valor)) / 100.0; }

// "1200, 1203-1205" and, when the list was cut, the rest counted.
QString numeros(const QList<qint64> &lista, int total)
{
    // Runs are found by looking for neighbours one apart, so the list must be ascending, as
    // Concilia builds it.
    QStringList partes;
    for (qsizetype i = 0; i < lista.size();) {
        qsizetype j = i;
        while (j + 1 < lista.size() && lista[j + 1] == lista[j] + 1) {
            ++j;
        }
        // Three or more consecutive numbers become a range, while two are written separately:
        // 1203, 1204, 1205 gives "1203-1205", but 1203, 1204 gives "1203, 1204".
        partes << (j > i + 1
                       ? QStringLiteral("%1-%2").arg(lista[i]).arg(lista[j])
                       : QString::number(lista[i]) + (j == i + 1 ? QStringLiteral(", ") + QString::number(lista[j]) : QString()));
        i = j + 1;
    }
    if (total > lista.size()) {
        partes << QStringLiteral("e mais %1").arg(total - lista.size());
    }
    return partes.join(QStringLiteral(", "));
}

QString situacao(const ConciliacaoDoDia &c)
{
    // Tested first because confere() is also false without a Z-reduction, and such a day would
    // otherwise read as a difference.
    if (c.semReducao) {
        return QStringLiteral("sem redução Z");
    }
    if (c.confere()) {
        return QStringLiteral("confere");
    }
    // Reached only with a difference to the cent. "sem notas" looks at the ERP's invoices alone,
    // so a day whose sales are all waiting can still get it.
    return c.notas + c.canceladas == 0 ? QStringLiteral("sem notas") : QStringLiteral("diferença");
}

QString comContagem(Valor4 valor, int n) { return DinheiroErp(valor) + QStringLiteral(" (%1)").arg(n); }

} // namespace

// The difference stays 0 when there is no Z-reduction to compare with, hence the separate test. Up
// to 50 ten-thousandths either way still balances, since half a cent rounds to the even 0.
bool ConciliacaoDoDia::confere() const { return !semReducao && Centavos(diferenca) == 0; }

qint64 Centavos(Valor4 valor)
{
    // Works on the magnitude and restores the sign at the end, so negatives round as mirror images
    // of positives. With 12350, q is 123 and r is 50: odd, so it rises to 124. With 12450, q is
    // 124 and stays.
    const qint64 absoluto = valor < 0 ? -valor : valor;
    qint64 q = absoluto / 100;
    const qint64 r = absoluto % 100;
    if (r > 50 || (r == 50 && q % 2 == 1)) {
        ++q;
    }
    return valor < 0 ? -q : q;
}

QString DinheiroErp(Valor4 valor)
{
    const qint64 c = Centavos(valor);
    // The sign is kept apart because the whole part alone can lose it: -10 cents has whole part 0
    // and must read "-0,10". An amount that rounds to zero gets no minus.
    const qint64 absoluto = c < 0 ? -c : c;
    QString inteiro = QString::number(absoluto / 100);
    // Dots go in from the right, so positions still to be visited do not shift: "1234567" becomes
    // "1234.567", then "1.234.567".
    for (qsizetype i = inteiro.size() - 3; i > 0; i -= 3) {
        inteiro.insert(i, u'.');
    }
    return (c < 0 ? QStringLiteral("-") : QString()) + inteiro + u',' +
           QStringLiteral("%1").arg(absoluto % 100, 2, 10, QLatin1Char('0'));
}

ConciliacaoDoDia Concilia(const DiaDoCaixa &dia)
{
    ConciliacaoDoDia c;
    c.caixa = dia.caixa;
    c.idCaixa = dia.idCaixa;
    c.dia = dia.dia;
    c.semReducao = !dia.reducao.has_value();

    // By coupon number: the ERP's invoice standing (not cancelled), and whether any is there.
    QHash<qint64, Valor4> notaEmPe;
    // Holds cancelled invoices too, unlike notaEmPe; the difference between the two tells an
    // invoice already cancelled from a coupon the ERP never had.
    QSet<qint64> naNota;
    // Numbers that any source accounts for, whatever its effect on the totals; the coupon range is
    // later checked against this set.
    QSet<qint64> explicados;
    for (const NotaDoDia &n : dia.notas) {
        naNota.insert(n.numero);
        explicados.insert(n.numero);
        if (n.cancelada) {
            ++c.canceladas;
        } else {
            ++c.notas;
            c.totalErp += n.valor;
            notaEmPe.insert(n.numero, n.valor);
        }
    }

    // Waiting first: a coupon both waiting and put aside is one whose move was interrupted.
    QSet<std::pair<QString, qint64>> vistos;
    QHash<qint64, Valor4> vendaFora; // sales outside the ERP counted, by number
    // Adds one list to its total, taking either sales or cancellations per call. The sets and
    // hashes it captures are shared by all the calls, so the order of the calls decides which list
    // a coupon counts in.
    const auto conta = [&](const std::vector<VendaForaDoErp> &vendas, bool cancelamentos, Valor4 &total, int &quantas) {
        for (const VendaForaDoErp &v : vendas) {
            // Done before any skip, so a coupon left out of the totals is still not listed as one
            // to check.
            explicados.insert(v.numero);
            if (v.cancelada != cancelamentos) {
                continue;
            }
            const std::pair<QString, qint64> chave{v.lote, v.numero};
            // The same batch and number was already met in this pass. As the waiting list goes
            // first, a coupon in both lists counts as waiting.
            if (vistos.contains(chave)) {
                continue;
            }
            vistos.insert(chave);
            if (!v.cancelada) {
                if (naNota.contains(v.numero)) {
                    continue; // in the ERP already; its rows are still to be removed
                }
                total += v.valor;
                vendaFora.insert(v.numero, v.valor);
                ++quantas;
            } else if (notaEmPe.contains(v.numero)) {
                // The invoice is still inside totalErp, so its value is taken off here instead.
                // Removing it from notaEmPe keeps a second cancellation of that number, from
                // another batch, from subtracting it again.
                total -= notaEmPe.value(v.numero); // the invoice standing is to be cancelled
                notaEmPe.remove(v.numero);
                ++quantas;
            } else if (!naNota.contains(v.numero)) {
                // Gives 0 when no sale with this number was counted, so the total is unchanged
                // though the cancellation is still counted. A number the ERP holds as already
                // cancelled reaches neither branch.
                total -= vendaFora.value(v.numero); // the sale outside, if counted, does not count
                vendaFora.remove(v.numero);
                ++quantas;
            }
        }
    };
    // Sales of both lists go before cancellations of either, because a cancellation needs its
    // sale's value in vendaFora. A sale of 50,00 waiting whose cancellation was put aside gives
    // +50,00 in one total and -50,00 in the other, so the difference is not moved.
    for (bool cancelamentos : {false, true}) {
        vistos.clear(); // a sale and its cancellation may share a batch
        conta(dia.aguardando, cancelamentos, c.totalAguardando, c.aguardando);
        conta(dia.deLado, cancelamentos, c.totalDeLado, c.deLado);
    }

    if (dia.reducao) {
        const ReducaoDoDia &z = *dia.reducao;
        // With gross 1.000,00, cancellations 50,00 and discounts 20,00 the net is 930,00; invoices
        // of 900,00 and 30,00 waiting leave a difference of 0. A positive difference is money the
        // Z-reduction has and no other source explains.
        c.liquidoZ = z.vendaBruta - z.cancelamentos - z.descontos;
        c.diferenca = c.liquidoZ - c.totalErp - c.totalAguardando - c.totalDeLado;
        if (z.cuponsFiscais >= 0 && z.cuponsFiscais <= kFaixaMax) {
            // Last operation 1205 with a count of 5 gives 1200 to 1205. When the count is negative
            // or above kFaixaMax, faixa stays empty and no coupon is listed.
            c.faixa = std::pair{z.ordemOperacao - z.cuponsFiscais, z.ordemOperacao};
            for (qint64 n = c.faixa->first; n <= c.faixa->second; ++n) {
                if (!explicados.contains(n)) {
                    // Counted even after the list is full, so that numeros can write how many were
                    // cut.
                    ++c.aConferirTotal;
                    if (c.aConferir.size() < kAConferirMax) {
                        c.aConferir.append(n);
                    }
                }
            }
        }
    }
    return c;
}

QString TabelaDaConciliacao(const QList<ConciliacaoDoDia> &dias, const QDate &de, const QDate &ate)
{
    const QString periodo = de == ate ? diaEscrito(de) : diaEscrito(de) + QStringLiteral(" a ") + diaEscrito(ate);
    // Returns early; with no days the closing line below would claim that 0 days balance.
    if (dias.isEmpty()) {
        return QStringLiteral("Nenhuma redução Z nem nota da importação em ") + periodo + QStringLiteral(".\n");
    }
    const QStringList titulos{QStringLiteral("Caixa"),      QStringLiteral("Dia"),     QStringLiteral("Redução Z"),
                              QStringLiteral("Quorvane"),   QStringLiteral("Notas"),   QStringLiteral("Canceladas"),
                              QStringLiteral("Aguardando"), QStringLiteral("De lado"), QStringLiteral("Diferença"),
                              QStringLiteral("Situação")};
    // Texts left, figures right.
    const QList<bool> aDireita{false, false, true, true, true, true, true, true, true, false};
    // The titles are the first row, so they take part in the column widths. Rows, titulos and
    // aDireita are matched by index: a new column needs an entry in each, at the same place.
    QList<QStringList> linhas{titulos};
    for (const ConciliacaoDoDia &c : dias) {
        linhas << QStringList{EscapeControls(c.caixa),
                              diaEscrito(c.dia),
                              c.semReducao ? QStringLiteral("-") : DinheiroErp(c.liquidoZ),
                              DinheiroErp(c.totalErp),
                              QString::number(c.notas),
                              QString::number(c.canceladas),
                              comContagem(c.totalAguardando, c.aguardando),
                              comContagem(c.totalDeLado, c.deLado),
                              c.semReducao ? QStringLiteral("-") : DinheiroErp(c.diferenca),
                              situacao(c)};
    }
    QList<qsizetype> largura(titulos.size(), 0);
    for (const QStringList &l : linhas) {
        for (qsizetype i = 0; i < l.size(); ++i) {
            largura[i] = std::max(largura[i], l[i].size());
        }
    }
    QString texto = QStringLiteral("Conciliação com as reduções Z, ") + periodo + QStringLiteral(":\n\n");
    for (const QStringList &l : linhas) {
        QStringList celulas;
        for (qsizetype i = 0; i < l.size(); ++i) {
            // The last column is padded to width 0, which leaves lines without trailing blanks.
            celulas << (aDireita[i] ? l[i].rightJustified(largura[i]) : l[i].leftJustified(i + 1 == l.size() ? 0 : largura[i]));
        }
        texto += celulas.join(QStringLiteral("  ")) + u'\n';
    }
    QStringList aConferir;
    int naoConferem = 0;
    for (const ConciliacaoDoDia &c : dias) {
        // A day without a Z-reduction counts here as not balancing.
        naoConferem += c.confere() ? 0 : 1;
        if (c.aConferirTotal > 0) {
            aConferir << QStringLiteral("  ") + EscapeControls(c.caixa) + u' ' + diaEscrito(c.dia) + QStringLiteral(": ") +
                             numeros(c.aConferir, c.aConferirTotal);
        }
    }
    if (!aConferir.isEmpty()) {
        texto += QStringLiteral("\nCupons a conferir (da faixa da redução Z, sem nota, sem venda aguardando e sem venda de lado; "
                                "o contador numera também documentos que não são vendas):\n") +
                 aConferir.join(u'\n') + u'\n';
    }
    texto += u'\n';
    // Number agreement follows two different counts, the noun the days and the verb the failures:
    // "1 de 3 dias não confere", "2 de 3 dias não conferem".
    texto += naoConferem == 0 ? (dias.size() == 1 ? QStringLiteral("O dia confere.\n")
                                                  : QStringLiteral("Os %1 dias conferem.\n").arg(dias.size()))
                              : QStringLiteral("%1 de %2 %3 não %4.\n")
                                    .arg(naoConferem)
                                    .arg(dias.size())
                                    .arg(dias.size() == 1 ? QStringLiteral("dia") : QStringLiteral("dias"))
                                    .arg(naoConferem == 1 ? QStringLiteral("confere") : QStringLiteral("conferem"));
    return texto;
}

QByteArray JsonDaConciliacao(const QList<ConciliacaoDoDia> &dias)
{
    QJsonArray lista;
    for (const ConciliacaoDoDia &c : dias) {
        QJsonArray cupons;
        for (qint64 n : c.aConferir) {
            // JSON numbers are written from doubles, which hold integers exactly up to 2^53.
            cupons.append(static_cast<double>(n));
        }
        // Without a Z-reduction, z_net and difference are null rather than 0, so a script cannot
        // take them for real amounts. unexplained_coupons may be shorter than unexplained_count,
        // as the list is capped.
        QJsonObject o{{QStringLiteral("register"), c.caixa},
                      {QStringLiteral("register_id"), static_cast<double>(c.idCaixa)},
                      {QStringLiteral("day"), c.dia.toString(Qt::ISODate)},
                      {QStringLiteral("z_net"), c.semReducao ? QJsonValue() : QJsonValue(emReais(c.liquidoZ))},
                      {QStringLiteral("erp_total"), emReais(c.totalErp)},
                      {QStringLiteral("erp_count"), c.notas},
                      {QStringLiteral("cancelled_count"), c.canceladas},
                      {QStringLiteral("waiting_total"), emReais(c.totalAguardando)},
                      {QStringLiteral("waiting_count"), c.aguardando},
                      {QStringLiteral("aside_total"), emReais(c.totalDeLado)},
                      {QStringLiteral("aside_count"), c.deLado},
                      {QStringLiteral("difference"), c.semReducao ? QJsonValue() : QJsonValue(emReais(c.diferenca))},
                      {QStringLiteral("unexplained_coupons"), cupons},
                      {QStringLiteral("unexplained_count"), c.aConferirTotal},
                      {QStringLiteral("z_missing"), c.semReducao},
                      {QStringLiteral("balanced"), c.confere()}};
        // The key is left out altogether when no range was worked out.
        if (c.faixa) {
            o.insert(QStringLiteral("coupon_range"),
                     QJsonArray{static_cast<double>(c.faixa->first), static_cast<double>(c.faixa->second)});
        }
        lista.append(o);
    }
    return QJsonDocument(lista).toJson(QJsonDocument::Indented);
}

QString LinhaDaConciliacao(const ConciliacaoDoDia &c)
{
    QString linha =
        QStringLiteral("Conciliação do caixa ") + c.caixa + QStringLiteral(" de ") + diaEscrito(c.dia) + QStringLiteral(": ");
    // Same order of tests as situacao, but the amount of the difference is written, and a day
    // without invoices has no wording of its own.
    if (c.semReducao) {
        linha += QStringLiteral("sem redução Z");
    } else if (c.confere()) {
        linha += QStringLiteral("confere");
    } else {
        linha += QStringLiteral("diferença de ") + DinheiroErp(c.diferenca);
    }
    linha += QStringLiteral(" - redução Z ") + (c.semReducao ? QStringLiteral("-") : DinheiroErp(c.liquidoZ)) +
             QStringLiteral(", Quorvane ") + DinheiroErp(c.totalErp) +
             QStringLiteral(" (%1 notas, %2 canceladas)").arg(c.notas).arg(c.canceladas) +
             QStringLiteral(", aguardando no Pelmora ") + comContagem(c.totalAguardando, c.aguardando) +
             QStringLiteral(", de lado ") + comContagem(c.totalDeLado, c.deLado);
    if (c.aConferirTotal > 0) {
        linha += QStringLiteral("; cupons a conferir: ") + numeros(c.aConferir, c.aConferirTotal);
    }
    return linha + u'.';
}

} // namespace qp::import
