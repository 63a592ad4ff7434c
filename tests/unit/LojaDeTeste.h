#pragma once

// The store of the database tests (tests/support/StoreSeed) as values, so that a sale's
// rules are tried on the same data without a server: customer 1, register ECF001 of series
// 001, forms 01 cash (settles at once), 02 card on credit, 03 cheque, conditions 1 to 5
// (2 the store's for cash, 3 for terms, 4 the customer's), products 1001 and 1002 of a
// group that credits salesperson 300 and 1003 of a group that credits the sale's, all
// taxed 00 with PIS 1.65 and COFINS 7.6.
#include "db/Numbers.h"
#include "import/venda/CadastroDoCiclo.h"
#include "import/venda/EntradaDaVenda.h"
#include "import/venda/NotaPlanejada.h"
#include "import/venda/Recusa.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <variant>

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &list, std::ostream *os) { *os << '"' << list.join(u',').toStdString() << '"'; }

namespace qp::test {

using namespace qp::import::venda;

inline ProdutoTributado produtoDeTeste(qint64 id, const QString &descricao, bool doGrupoDaVenda)
{
    ProdutoTributado p;
    p.Id_Produto = id;
    p.Descricao_Produto = descricao;
    p.Preco_Loja = 10;
    p.Preco_Promocao = 8;
    p.Preco_Medio_Compra = 4;
    p.Preco_Unitario_Reposicao = 5;
    p.Custo_Medio = 4.5;
    p.Origem_CST_ICMS = QStringLiteral("0");
    p.Id_Tributacao = 1;
    p.NCM = QStringLiteral("1111");
    p.CST_ICMS_Saida = QStringLiteral("00");
    p.Aliquota_PIS = 1.65;
    p.CST_PIS_Saida = QStringLiteral("01");
    p.Pedir_Aliquota_PIS = true;
    p.Aliquota_COFINS = 7.6;
    p.CST_COFINS_Saida = QStringLiteral("01");
    p.Pedir_Aliquota_COFINS = true;
    p.Tipo_Incidencia_Comissao = doGrupoDaVenda ? QStringLiteral("T") : QStringLiteral("G");
    p.Id_Vendedor_Grupo = doGrupoDaVenda ? 0 : 300;
    return p;
}

inline CadastroDoCiclo lojaDeTeste()
{
    CadastroDoCiclo c;
    c.caixas.insert(QStringLiteral("ECF001"), {1, QStringLiteral("001"), QStringLiteral("A")});
    Cliente cliente;
    cliente.Id_Endereco = 100;
    cliente.Id_Empresa = 10;
    cliente.Id_Tipo_Inscricao = 1;
    cliente.Cli_Id_Condicao_Pagamento = 4;
    cliente.Razao = QStringLiteral("Cliente Um");
    cliente.Logradouro = QStringLiteral("Rua A");
    cliente.Numero = QStringLiteral("12");
    cliente.Complemento = QStringLiteral("sala 2");
    cliente.Bairro = QStringLiteral("Centro");
    cliente.Localidade = QStringLiteral("São Paulo");
    cliente.Id_Estado = QStringLiteral("SP");
    cliente.CEP = QStringLiteral("01000-000");
    cliente.Telefone = QStringLiteral("5555-0000");
    cliente.Telefone_DDD = QStringLiteral("11");
    cliente.Id_Pais = QStringLiteral("Brasil");
    cliente.CNPJ_CPF = QStringLiteral("123.456.789-09");
    cliente.Inscricao_Estadual = QStringLiteral("ISENTO");
    cliente.Email = QStringLiteral("c@cliente");
    c.clientes.insert(1, cliente);
    c.formas = {{QStringLiteral("01"), false, 1, true, 1, 11},
                {QStringLiteral("02"), true, 3, false, 2, 12},
                {QStringLiteral("03"), false, 4, false, 3, 13}};
    c.loja = {2, 3};
    for (qint64 id = 1; id <= 5; ++id) {
        c.condicoes.insert(id, {id, {}});
    }
    c.contasPadrao.insert(QStringLiteral("5.102"), {1, 41, 51, 61});
    c.contasPadrao.insert(QStringLiteral("5.405"), {2, 42, 52, 62});
    c.produtos[{1, 1001}] = produtoDeTeste(1001, QStringLiteral("Caneta"), false);
    c.produtos[{1, 1002}] = produtoDeTeste(1002, QStringLiteral("Lápis"), false);
    c.produtos[{1, 1003}] = produtoDeTeste(1003, QStringLiteral("Borracha"), true);
    c.vendedores.insert(QStringLiteral("7"), 200);
    return c;
}

inline NumeroPdv numero(qint64 n) { return {n, QString::number(n)}; }

// A sale of customer 1 on register ECF001, 5 December 2016, of 10.00, without pre-sale order.
inline EntradaDaVenda vendaDeTeste(int cupom, double total = 10)
{
    EntradaDaVenda e;
    e.venda.ID = QStringLiteral("L1");
    e.venda.NUMCUPOM = numero(cupom);
    e.venda.CANCELADA = QStringLiteral("N");
    e.venda.CLIENTE = numero(1);
    e.venda.NUMSERIE = QStringLiteral("ECF001");
    e.venda.NUMPRE = numero(0);
    e.venda.DATAMOVI = QStringLiteral("05122016");
    e.venda.OPERADOR = QStringLiteral("caixa1");
    e.venda.TOTVENDA = total;
    e.Data_Hora_Inclusao = QDateTime(QDate(2016, 12, 7), QTime(9, 30));
    e.hoje = QDate(2016, 12, 7);
    e.Quorvane_Building = 4321;
    return e;
}

// One line of 1 x 10.00 of the product, taxed ("T", 18 %).
inline ItemVendaPdv linhaDeTeste(qint64 produto, double pcoVenda = 10, double qtdVenda = 1)
{
    ItemVendaPdv l;
    l.PRODUTO = numero(produto);
    l.UNIDMEDI = QStringLiteral("UN");
    l.ALIQUOTA = 18;
    l.TIPOALIQ = QStringLiteral("T");
    l.QTDVENDA = qtdVenda;
    l.QTDEMBAL = 1;
    l.PCOVENDA = pcoVenda;
    return l;
}

inline PagamentoPdv pagamentoDeTeste(const QString &codespec, double recebido, double troco = 0,
                                     std::optional<QString> guid = std::nullopt)
{
    return {codespec, recebido, troco, std::move(guid)};
}

// A value as its four-decimal column shows it ("3.3400"), as the database tests read it.
inline QString f4(double x) { return db::FormatFixed4(x); }

// The plan, or a failure that says why there is none.
inline NotaPlanejada planoDe(const std::variant<NotaPlanejada, Recusa> &resultado)
{
    if (const auto *recusa = std::get_if<Recusa>(&resultado)) {
        ADD_FAILURE() << "refused: " << recusa->texto.toStdString();
        return {};
    }
    return std::get<NotaPlanejada>(resultado);
}

inline Recusa recusaDe(const std::variant<NotaPlanejada, Recusa> &resultado)
{
    if (const auto *recusa = std::get_if<Recusa>(&resultado)) {
        return *recusa;
    }
    ADD_FAILURE() << "not refused";
    return {};
}

inline QStringList textos(const QList<LinhaDoLog> &linhas)
{
    QStringList out;
    for (const LinhaDoLog &l : linhas) {
        out << l.texto;
    }
    return out;
}

} // namespace qp::test
