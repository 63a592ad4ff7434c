#include "db/FieldHelpers.h"
#include "db/Query.h"
#include "db/TextHelpers.h"
#include "export/ExportSql.h"
#include "export/Passo.h"
#include "export/ValidaCnpjCpf.h"

namespace qp::exp {

namespace {

// The address columns both targets take alike, cleaned where they carry numbers.
struct Endereco {
    // Reads every shared column by name from the current row of fonte. The statement order matters
    // in one place: documento has to be filled before cnpjCpf, which is derived from it.
    Endereco(db::Query &fonte, Colunas &colunas)
    {
        const auto texto = [&](const char *nome) { return colunas.campo(fonte, nome).asString(); };
        id = static_cast<qint32>(db::GetFieldInt64(colunas.campo(fonte, "Id_Endereco")));
        // Punctuation goes before the check, so "12.345.678/0001-95" is validated as
        // "12345678000195".
        documento = db::StripDocPunctuation(texto("CNPJ_CPF"));
        // A number whose check digits are wrong is not passed on as one.
        cnpjCpf = Valida_CNPJ_CPF(documento) ? documento : QString();
        bairro = texto("Bairro");
        celular = db::StripDocPunctuation(texto("Celular"));
        // "01310-100" becomes "01310100". Spaces and brackets are not among the characters
        // removed, here or in the telephone numbers.
        cep = db::StripDocPunctuation(texto("CEP"));
        cidade = texto("Localidade");
        razao = texto("Razao");
        fantasia = texto("Pseudo");
        dddCelular = texto("Celular_DDD");
        dddFax = texto("Fax_DDD");
        dddTelefone = texto("Telefone_DDD");
        fax = db::StripDocPunctuation(texto("Fax"));
        telefone = db::StripDocPunctuation(texto("Telefone"));
        logradouro = texto("Logradouro");
        numero = texto("Numero");
        uf = texto("Id_Estado");
    }

    qint32 id;
    QString documento, cnpjCpf, bairro, celular, cep, cidade, razao, fantasia, dddCelular, dddFax, dddTelefone, fax, telefone,
        logradouro, numero, uf;
};

} // namespace

void ExportacaoPelmora::Exporta_Clientes()
{
    Passo p;
    p.inicio = QStringLiteral("Exportando Clientes para o Pelmora ...");
    p.totais = QStringLiteral("Total de Clientes Exportados: %1 - Erros: %2");
    p.fonte = sql::Clientes_Fonte;
    p.conta = sql::Clientes_Conta;
    p.umaPorChave = "Id_Empresa"; // one row per company, whichever of its addresses comes first
    p.destino = QStringLiteral("CLIENTEDTO");
    p.colunas = {
        QStringLiteral("CLIENTEDTO_ID"), QStringLiteral("BAIRRO"),   QStringLiteral("CELULAR"),  QStringLiteral("CEP"),
        QStringLiteral("CIDADE"),        QStringLiteral("CLFATURA"), QStringLiteral("CLIENTE"),  QStringLiteral("CNPJCPF"),
        QStringLiteral("CODRETAG"),      QStringLiteral("COMPLEM"),  QStringLiteral("DDD_CEL"),  QStringLiteral("DDD_FAX"),
        QStringLiteral("DDD_TEL"),       QStringLiteral("DIAVENCI"), QStringLiteral("ENDERECO"), QStringLiteral("FANTASIA"),
        QStringLiteral("GUID"),          QStringLiteral("ID"),       QStringLiteral("LIMCREDI"), QStringLiteral("NUMERO"),
        QStringLiteral("NUM_FAX"),       QStringLiteral("OBSERVA"),  QStringLiteral("PRORURAL"), QStringLiteral("SITUACAO"),
        QStringLiteral("TELEFONE"),      QStringLiteral("TPLOGRAD"), QStringLiteral("UF")};
    p.erroDaLinha = QStringLiteral("Erro exportando Cliente ");
    p.colunaDoErro = "Cli_Codigo";
    p.preenche = [this](db::Query &fonte, db::Row &linha) {
        const Endereco e(fonte, d->colunas);
        linha[0] = e.id;
        linha[1] = e.bairro;
        linha[2] = e.celular;
        linha[3] = e.cep;
        linha[4] = e.cidade;
        linha[5] = QString();
        linha[6] = e.razao;
        linha[7] = e.cnpjCpf;
        linha[8] = d->colunas.campo(fonte, "Cli_Codigo").asString();
        linha[9] = e.documento;
        linha[10] = e.dddCelular;
        linha[11] = e.dddFax;
        linha[12] = e.dddTelefone;
        linha[13] = 5;
        linha[14] = e.logradouro;
        linha[15] = e.fantasia;
        linha[16] = d->colunas.campo(fonte, "Id_Endereco").asString();
        linha[17] = ID_Pelmora();
        linha[18] = db::GetFieldFloat(d->colunas.campo(fonte, "Cli_Limite_Credito"));
        linha[19] = e.numero;
        linha[20] = e.fax;
        linha[21] = QString();
        linha[22] = 0;
        linha[23] = QStringLiteral("A");
        linha[24] = e.telefone;
        linha[25] = QStringLiteral("Rua");
        linha[26] = e.uf;
        return true;
    };
    executaPasso(p, d->report.clientes);
}

void ExportacaoPelmora::Exporta_Vendedores()
{
    Passo p;
    p.inicio = QStringLiteral("Exportando Vendedores para o Pelmora ...");
    p.fonte = sql::Vendedores_Fonte;
    p.conta = sql::Vendedores_Conta;
    p.umaPorChave = "Id_Empresa"; // one row per company, whichever of its addresses comes first
    p.destino = QStringLiteral("VENDEDORDTO");
    p.colunas = {
        QStringLiteral("VENDEDORDTO_ID"), QStringLiteral("BAIRRO"),   QStringLiteral("CELULAR"),  QStringLiteral("CEP"),
        QStringLiteral("CIDADE"),         QStringLiteral("CNPJCPF"),  QStringLiteral("CODRETAG"), QStringLiteral("COMPLEM"),
        QStringLiteral("DDD_CEL"),        QStringLiteral("DDD_FAX"),  QStringLiteral("DDD_TEL"),  QStringLiteral("ENDERECO"),
        QStringLiteral("FANTASIA"),       QStringLiteral("ID"),       QStringLiteral("NUMERO"),   QStringLiteral("NUM_FAX"),
        QStringLiteral("OBSERVA"),        QStringLiteral("SITUACAO"), QStringLiteral("TELEFONE"), QStringLiteral("TIPOVEND"),
        QStringLiteral("TPLOGRAD"),       QStringLiteral("UF"),       QStringLiteral("VENDEDOR")};
    p.erroDaLinha = QStringLiteral("Erro exportando Vendedor ");
    p.colunaDoErro = "Ven_Codigo";
    p.preenche = [this](db::Query &fonte, db::Row &linha) {
        const Endereco e(fonte, d->colunas);
        linha[0] = e.id;
        linha[1] = e.bairro;
        linha[2] = e.celular;
        linha[3] = e.cep;
        linha[4] = e.cidade;
        linha[5] = e.cnpjCpf;
        linha[6] = d->colunas.campo(fonte, "Ven_Codigo").asString();
        linha[7] = e.documento;
        linha[8] = e.dddCelular;
        linha[9] = e.dddFax;
        linha[10] = e.dddTelefone;
        linha[11] = e.logradouro;
        linha[12] = e.fantasia;
        linha[13] = ID_Pelmora();
        linha[14] = e.numero;
        linha[15] = e.fax;
        linha[16] = QString();
        linha[17] = QStringLiteral("A");
        linha[18] = e.telefone;
        linha[19] = QStringLiteral("V");
        linha[20] = QStringLiteral("Rua");
        linha[21] = e.uf;
        linha[22] = e.razao;
        return true;
    };
    executaPasso(p, d->report.vendedores);
}

} // namespace qp::exp
