#include "db/IdGenerator.h"

#include "base/Errors.h"

#include <algorithm>

namespace qp::db {

IdGenerator::IdGenerator(Connection &erp) : m_erp(erp) {}

QString IdGenerator::counterColumn(int kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral("Id_Nota_Entrada");
    case 2:
        return QStringLiteral("Id_Nota_Saida");
    case 3:
    case 6:
    case 7:
        return QStringLiteral("Id_Pedido_Venda");
    case 4:
        return QStringLiteral("Id_Pedido_Compra");
    case 5:
        return QStringLiteral("Id_Cotacao");
    case 8:
        return QStringLiteral("Id_Titulo_Pagar");
    case 9:
        return QStringLiteral("Id_Titulo_Receber");
    case 10:
        return QStringLiteral("Id_Empresa");
    case 11:
        return QStringLiteral("Id_Endereco");
    default:
        return {};
    }
}

qint64 IdGenerator::Gera_Id(int kind)
{
    const QString column = counterColumn(kind);
    if (column.isEmpty()) {
        throw UserMessageError(QStringLiteral("Contate o Administrador do Sistema e Reporte a Seguinte Mensagem:\n"
                                              "Identificar de ID incorreto na busca do Id da Tabela.\n"
                                              "Impossível Continuar!"),
                               QStringLiteral("Erro em Gera_Id()"));
    }
    if (const auto back = m_givenBack.find(column); back != m_givenBack.end() && !back->empty()) {
        const qint64 value = back->front();
        back->pop_front();
        return value;
    }
    Reserved &r = m_reserved[column];
    if (r.next <= r.last) {
        return r.next++;
    }
    const int block = std::min(r.block, m_reserveLimit);
    // One statement raises the counter and hands the raised value back through the
    // server's last-insert-identifier: the value is this call's own even while other
    // clients raise the same counter, and it costs a single round trip. The raise locks
    // the counter row until the transaction ends, which on an autocommit connection is
    // the end of this statement.
    const ResultSet rs =
        m_erp.execute(QStringLiteral("Update `sis_IDs` s Set s.`") + column + QStringLiteral("` = Last_Insert_Id(s.`") + column +
                          QStringLiteral("` + :Block) Where s.`Id_Loja` = 1"),
                      {{QStringLiteral("block"), block}});
    // No row for store 1: nothing was raised.
    if (rs.affectedRows == 0) {
        return 0;
    }
    const auto last = static_cast<qint64>(rs.insertId);
    r.next = last - block + 2;
    r.last = last;
    r.block = std::min(block * 2, m_reserveLimit);
    return last - block + 1;
}

void IdGenerator::setReserveLimit(int limit)
{
    m_reserveLimit = std::max(1, limit);
    forgetReserved();
}

void IdGenerator::forgetReserved()
{
    m_reserved.clear();
    m_givenBack.clear();
}

void IdGenerator::giveBack(int kind, const std::vector<qint64> &values)
{
    const QString column = counterColumn(kind);
    if (column.isEmpty()) {
        return;
    }
    std::deque<qint64> &back = m_givenBack[column];
    for (const qint64 v : values) {
        if (v > 0) {
            back.push_back(v);
        }
    }
    std::sort(back.begin(), back.end());
}

} // namespace qp::db
