#include "db/FieldHelpers.h"
#include "db/Query.h"
#include "export/ExportSql.h"
#include "export/Passo.h"

namespace qp::exp {

void ExportacaoPelmora::Exporta_Grupos()
{
    Passo p;
    p.inicio = QStringLiteral("Exportando Grupos de Produtos para o Pelmora ...");
    p.totais = QStringLiteral("Total de Grupos Exportados: %1 - Erros: %2");
    p.fonte = sql::Grupos_Fonte;
    p.conta = sql::Grupos_Conta;
    p.destino = QStringLiteral("GRUPOPRODUTODTO");
    p.colunas = {QStringLiteral("GRUPOPRODUTODTO_ID"),
                 QStringLiteral("CODREFER"),
                 QStringLiteral("CODRETAG"),
                 QStringLiteral("CONTREST"),
                 QStringLiteral("DESCMAXI"),
                 QStringLiteral("DIGPRECO"),
                 QStringLiteral("DIGQUANT"),
                 QStringLiteral("DIGVALOR"),
                 QStringLiteral("GUID"),
                 QStringLiteral("GUIDREFE"),
                 QStringLiteral("ID"),
                 QStringLiteral("NOMEGRUP"),
                 QStringLiteral("PLANOPAG")};
    p.erroDaLinha = QStringLiteral("Erro exportando Grupo ");
    p.colunaDoErro = "Descricao"; // whole, where NOMEGRUP takes its first 40 characters
    p.preenche = [this](db::Query &fonte, db::Row &linha) {
        const QString id = d->colunas.campo(fonte, "Id_Grupo").asString();
        linha[0] = static_cast<qint32>(db::GetFieldInt64(d->colunas.campo(fonte, "Id_Grupo")));
        linha[1] = QString();
        linha[2] = id;
        linha[3] = QStringLiteral("N");
        linha[4] = 30.0;
        linha[5] = QStringLiteral("S");
        linha[6] = QStringLiteral("S");
        linha[7] = QStringLiteral("N");
        linha[8] = id;
        linha[9] = QString();
        linha[10] = ID_Pelmora();
        linha[11] = d->colunas.campo(fonte, "Descricao").asString().left(40);
        linha[12] = 0.0;
        return true;
    };
    executaPasso(p, d->report.grupos);
}

} // namespace qp::exp
