#include "db/FieldHelpers.h"
#include "db/Query.h"
#include "export/ExportSql.h"
#include "export/Passo.h"
#include "export/RegrasProduto.h"

namespace qp::exp {

void ExportacaoPelmora::Exporta_Produtos()
{
    const QDate hoje = (d->hooks.now ? d->hooks.now() : QDateTime::currentDateTime()).date();

    Passo p;
    p.inicio = QStringLiteral("Exportando Produtos para o Pelmora ...");
    p.totais = QStringLiteral("Total de Produtos Exportados: %1 - Erros: %2");
    p.fonte = sql::Produtos_Fonte;
    p.conta = sql::Produtos_Conta;
    p.destino = QStringLiteral("PRODUTODTO");
    p.colunas = {
        QStringLiteral("PRODUTODTO_ID"), QStringLiteral("ALIQREDU"), QStringLiteral("ALIQUOTA"), QStringLiteral("ALIQUIPI"),
        QStringLiteral("ALIQUPIS"),      QStringLiteral("ALCOFINS"), QStringLiteral("CODBARRA"), QStringLiteral("CODGRUPO"),
        QStringLiteral("CODREFER"),      QStringLiteral("CODRETAG"), QStringLiteral("COMP1MOD"), QStringLiteral("COMP2MOD"),
        QStringLiteral("DESCMAXI"),      QStringLiteral("ESTQMAXI"), QStringLiteral("ESTQMINI"), QStringLiteral("GUID"),
        QStringLiteral("GUIDGRUP"),      QStringLiteral("GUIDPROD"), QStringLiteral("GUIDREF"),  QStringLiteral("ID"),
        QStringLiteral("NOMEPROD"),      QStringLiteral("NUMDECQT"), QStringLiteral("NUMDECVL"), QStringLiteral("PRAZGARA"),
        QStringLiteral("PRECOVDA"),      QStringLiteral("PRODPESO"), QStringLiteral("QTDEMBAL"), QStringLiteral("REFERPRO"),
        QStringLiteral("SITMODEL"),      QStringLiteral("SITPRODU"), QStringLiteral("SITTRIBU"), QStringLiteral("SITTRIPI"),
        QStringLiteral("SITTRPIS"),      QStringLiteral("STCOFINS"), QStringLiteral("TIPOALIQ"), QStringLiteral("UNIDMEDI"),
        QStringLiteral("UNIDREFE")};
    p.cancelaAntesDosEventos = true;
    p.erroDaLinha = QStringLiteral("Erro exportando Produto ");
    p.colunaDoErro = "Id_Produto";
    p.preenche = [this, hoje](db::Query &fonte, db::Row &linha) {
        const auto campo = [this, &fonte](const char *nome) { return d->colunas.campo(fonte, nome); };
        const QString id = campo("Id_Produto").asString();
        const QString cst = campo("CST_ICMS").asString();
        const int situacao = db::GetFieldInt(campo("CST_ICMS"));
        const QString tipo = TipoAliquota(situacao);
        const int garantia = PrazoGarantiaMeses(db::GetFieldInt(campo("Garantia_Dias")));
        const double aliquotaCupom = db::GetFieldFloat(campo("Aliquota_ICMS_Cupom"));
        const double reduzida = TemAliquotaReduzida(situacao) ? aliquotaCupom : 0.0;
        const double preco = EmPromocao(db::GetFieldBool(campo("Promocao")), campo("Data_Prom_Inicio").value(),
                                        campo("Data_Prom_Fim").value(), hoje)
                                 ? db::GetFieldFloat(campo("Preco_Promocao"))
                                 : db::GetFieldFloat(campo("Preco_Loja"));
        const double embalagem = db::GetFieldFloat(campo("Qtde_Por_Embalagem"));
        const QString unidade = campo("Id_Unidade_Venda").asString();
        const QString grupo = campo("Id_Grupo").asString();

        // Every check runs, so that one product can say all that it lacks.
        bool valido = true;
        const auto falta = [&](const QString &texto) {
            registra(QStringLiteral("Produto: ") + id + texto);
            valido = false;
        };
        if (campo("Id_Origem_CST").asString().trimmed().isEmpty()) {
            falta(QStringLiteral(" - Origem CST Inválida."));
        }
        if (cst.trimmed().isEmpty()) {
            falta(QStringLiteral(" - CST Inválida."));
        }
        if (preco == 0.0) {
            falta(QStringLiteral(" - Sem preço de venda."));
        }
        if (embalagem == 0.0) {
            falta(QStringLiteral(" - Sem quantidade por embalagem."));
        }
        if (unidade.trimmed().isEmpty()) {
            falta(QStringLiteral(" - Sem embalagem de venda."));
        }
        if (db::GetFieldInt64(campo("Id_Grupo")) <= 0) {
            falta(QStringLiteral(" - Sem grupo."));
        }
        if (aliquotaCupom == 0.0 && tipo == QLatin1String("T")) {
            falta(QStringLiteral(" - CST: ") + cst + QStringLiteral(" - Sem Alíquota ICMS Cupom."));
        }
        if (!valido) {
            return false;
        }

        const QString codigoBarras = campo("Codigo_Barras").asString();
        linha[0] = static_cast<qint32>(db::GetFieldInt64(campo("Id_Produto")));
        linha[1] = reduzida;
        linha[2] = aliquotaCupom;
        linha[3] = db::GetFieldFloat(campo("Aliquota_IPI"));
        linha[4] = db::GetFieldFloat(campo("Aliquota_PIS"));
        linha[5] = db::GetFieldFloat(campo("Aliquota_COFINS"));
        linha[6] = codigoBarras.trimmed().isEmpty() ? id : codigoBarras;
        linha[7] = grupo;
        linha[8] = id;
        linha[9] = id;
        linha[10] = QString();
        linha[11] = QString();
        linha[12] = 30.0;
        linha[13] = db::GetFieldFloat(campo("Estoque_Maximo"));
        linha[14] = db::GetFieldFloat(campo("Estoque_Minimo"));
        linha[15] = id;
        linha[16] = grupo; // the group's GUID in GRUPOPRODUTODTO
        linha[17] = id;
        linha[18] = QString();
        linha[19] = ID_Pelmora();
        linha[20] = campo("Descricao").asString().left(60);
        linha[21] = 3;
        linha[22] = 3.0;
        linha[23] = static_cast<double>(garantia);
        linha[24] = preco;
        linha[25] = QStringLiteral("N");
        linha[26] = embalagem;
        linha[27] = campo("Referencia").asString();
        linha[28] = QStringLiteral("0");
        linha[29] = QStringLiteral("0");
        linha[30] = QStringLiteral("0") + cst.trimmed();
        linha[31] = campo("CST_IPI").asString();
        linha[32] = campo("CST_PIS").asString();
        linha[33] = campo("CST_COFINS").asString();
        linha[34] = tipo;
        linha[35] = unidade;
        linha[36] = unidade;
        return true;
    };
    executaPasso(p, d->report.produtos);
}

} // namespace qp::exp
