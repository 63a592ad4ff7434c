#include "import/venda/Valores.h"

#include "db/Numbers.h"
#include "db/TextHelpers.h"
#include "import/DatasPdv.h"
#include "import/venda/CadastroDoCiclo.h"

#include <cmath>
#include <limits>

namespace qp::import::venda {

double valor4(double x) { return db::RoundDecimals(4, x); }

qint32 inteiroDoTexto(const QString &texto)
{
    bool ok = false;
    qint64 n = texto.toLongLong(&ok);
    if (!ok) {
        const double d = texto.toDouble(&ok);
        if (!ok || !std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) {
            return 0;
        }
        n = static_cast<qint64>(std::nearbyint(d));
    }
    if (n > std::numeric_limits<qint32>::max() || n < std::numeric_limits<qint32>::min()) {
        return 0;
    }
    return static_cast<qint32>(n);
}

QDate Converte_Data_Pre_Venda(const QString &texto, const QDate &hoje, QList<LinhaDoLog> &linhas)
{
    if (const auto data = DataPdv(texto)) {
        return *data;
    }
    linhas.append({QStringLiteral("Data da Pré-Venda Inválida: ") + texto, false});
    return hoje;
}

QString codigoDaEspecie(const QString &CODESPEC) { return db::PadLeft(CODESPEC, 2, u'0'); }

qsizetype formaDoCodigo(const QList<FormaPagamento> &formas, const QString &CODESPEC)
{
    const QString codigo = codigoDaEspecie(CODESPEC);
    for (qsizetype i = 0; i < formas.size(); ++i) {
        if (formas[i].Indice_Cupom == codigo) {
            return i;
        }
    }
    return -1;
}

} // namespace qp::import::venda
