#include "db/FieldHelpers.h"
#include "db/Query.h"
#include "export/ExportSql.h"
#include "export/Passo.h"

namespace qp::exp {

void ExportacaoPelmora::Exporta_Codigos_Barras()
{
    Passo p;
    p.inicio = QStringLiteral("Exportando Códigos de Barras para o Pelmora ...");
    p.fonte = sql::Codigos_Barras_Fonte;
    p.conta = sql::Codigos_Barras_Conta;
    p.destino = QStringLiteral("OUTROSCODIGOSBARRASDTO");
    p.colunas = {QStringLiteral("OUTROSCODIGOSBARRASDTO_ID"),
                 QStringLiteral("CODBARRA"),
                 QStringLiteral("CODRETAG"),
                 QStringLiteral("GUIDPROD"),
                 QStringLiteral("ID"),
                 QStringLiteral("SITBARRA")};
    p.erroDaLinha = QStringLiteral("Erro exportando CodBarra ");
    p.colunaDoErro = "Codigo_Barras";
    p.preenche = [this](db::Query &fonte, db::Row &linha) {
        const QString codigo = d->colunas.campo(fonte, "Codigo_Barras").asString();
        linha[0] = static_cast<qint32>(db::GetFieldInt64(d->colunas.campo(fonte, "Id_Codigo_Barras")));
        linha[1] = codigo;
        linha[2] = codigo;
        // The product's GUID in PRODUTODTO.
        linha[3] = d->colunas.campo(fonte, "Id_Produto").asString();
        linha[4] = ID_Pelmora();
        linha[5] = QStringLiteral("0");
        return true;
    };
    executaPasso(p, d->report.codigosBarras);
}

} // namespace qp::exp
