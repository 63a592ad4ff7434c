#include "db/IdGenerator.h"

#include "base/Errors.h"
#include "db/FieldHelpers.h"
#include "db/Transaction.h"

#include <optional>

namespace qp::db {

IdGenerator::IdGenerator(Connection &erp)
    : m_erp(erp),
      Novo_ID(erp, QStringLiteral("Novo_ID"),
              QStringLiteral("Update \n"
                             "  `sis_IDs` s\n"
                             "Set\n"
                             "   s.&Nome_Campo = s.&Nome_Campo + 1 \n"
                             "Where\n"
                             "   s.`Id_Loja` = &Id_Loja;\n"
                             "\n"
                             "Select\n"
                             "   s.&Nome_Campo As `ID`\n"
                             "From\n"
                             "  `sis_IDs` s\n"
                             "Where\n"
                             "   s.`Id_Loja` = &Id_Loja;\n"))
{
}

QString IdGenerator::counterColumn(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("Id_Nota_Entrada");
    case 2: return QStringLiteral("Id_Nota_Saida");
    case 3:
    case 6:
    case 7: return QStringLiteral("Id_Pedido_Venda");
    case 4: return QStringLiteral("Id_Pedido_Compra");
    case 5: return QStringLiteral("Id_Cotacao");
    case 8: return QStringLiteral("Id_Titulo_Pagar");
    case 9: return QStringLiteral("Id_Titulo_Receber");
    case 10: return QStringLiteral("Id_Empresa");
    case 11: return QStringLiteral("Id_Endereco");
    default: return {};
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
    Novo_ID.close();
    Novo_ID.setMacro(QStringLiteral("Id_Loja"), QStringLiteral("1"));
    Novo_ID.setMacro(QStringLiteral("Nome_Campo"), u'`' + column + u'`');

    // The raise locks the counter row until the transaction ends, so the read-back sees
    // this caller's own value. Inside a running transaction (one sale) the lock lasts
    // until that transaction commits or rolls back; a rolled-back sale gives its
    // identifier back.
    std::optional<Transaction> own;
    if (!m_erp.inTransaction()) {
        own.emplace(m_erp);
    }
    qint64 id = 0;
    try {
        Novo_ID.open();
        id = GetFieldInt64(Novo_ID.field(QStringLiteral("ID")));
        Novo_ID.close();
        if (own) {
            own->commit();
        }
    } catch (...) {
        Novo_ID.close();
        throw;
    }
    return id;
}

} // namespace qp::db
