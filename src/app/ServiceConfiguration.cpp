/*
 * Stores the point-of-sale connection in the ERP, either from the running service's form or from a
 * one-shot command. The form's way saves, updates the mail settings and reconnects as soon as no
 * work stands in the way. The command's way opens the ERP and then tries both point-of-sale
 * databases with the new values, and stores them only when every check has passed. Both read the
 * ERP settings through readConnectionSettings(), which also renews the TLS values used for the
 * point of sale.
 */
#include "app/Service.h"
#include "app/ServiceTexts.h"

#include "base/Errors.h"
#include "db/ConnectionMessages.h"

namespace qp::app {

namespace {

// The settings an operator mends here are the command's own options.
db::ParamSources commandLineSources(const QString &databaseOption, const QString &settingsPath)
{
    return {QStringLiteral("--pos-host e --pos-port"),
            QStringLiteral("--pos-user e a senha ($QP_POS_PASSWORD ou a entrada padrão)"), databaseOption,
            QStringLiteral("TLS e TLS_CA da seção [Pelmora] de ") + settingsPath};
}

} // namespace

void Service::saveConfiguration(const db::PosConnectionFields &fields, bool ativarEmail, const QStringList &recipientLines)
{
    // An exception while saving to the ERP ends the work at once, so the e-mail settings are not
    // written and no reconnection follows.
    runHandler([&] {
        m_databases.savePosConfiguration(fields, [this] { return readConnectionSettings(); });

        m_settings.writeEmail(ativarEmail, recipientLines);
        // The file serves the next start; the running notifier has to be told separately.
        m_mail.setEnabled(ativarEmail);
        m_mail.setRecipients(recipientLines);
        m_view.showConfiguration();

        // The work may run after this method has returned, so it captures only `this` and none of
        // the reference parameters.
        m_connections.deferWhileBusy([this] {
            if (!Conecta_DB_Quor())
                return;
            m_scheduler.startImport();
            m_connections.stopReconnect();
            m_connections.setFailed(false);
            m_log.Registra_Log(kIntegrationActive);
        });
    });
}

// Works from the ERP outwards and stores last, so any check that fails returns 1 with the stored
// row untouched.
int Service::configurePos(const db::PosConnectionFields &fields)
{
    // Logs what failed, then the reason, then that nothing was saved, and supplies the exit code,
    // so each failing step is a single return.
    const auto fail = [this](const QString &first, const QString &second) {
        m_log.logAt(LogPriority::Error, first);
        m_log.logAt(LogPriority::Error, second);
        m_log.logAt(LogPriority::Error, QStringLiteral("Nada foi gravado."));
        return 1;
    };

    warnAboutFiles();
    // The ERP first: the row is stored there.
    db::ConnectionParams erp;
    try {
        // Also sets m_databases.posTls, which the point-of-sale checks below use.
        erp = readConnectionSettings();
    } catch (const Error &e) {
        return fail(QStringLiteral("Configuração do Pelmora: o ERP não pode ser lido."), e.message());
    }
    db::Connection &erpConnection = m_databases.Db_Quor;
    try {
        erpConnection.setParams(erp);
        // Compression is used only towards another host.
        erpConnection.setCompressed(!db::IsLocalHost(erp.host));
        m_log.Registra_Log(db::ConnectingLine(erp));
        erpConnection.open();
    } catch (const std::exception &e) {
        return fail(QStringLiteral("Erro conectando ao banco de dados do ERP ") + db::Address(erp),
                    db::ExplainConnectFailure(erp, e, db::ErpSources(m_settings.path())));
    }

    // Both point-of-sale databases with the new values, each with the queue table it must hold.
    struct Check {
        QString database;
        QString option;
        QString role;
    };
    const Check checks[] = {{fields.bancoImportacao, QStringLiteral("--pos-import-db"), QStringLiteral("importação")},
                            {fields.bancoExportacao, QStringLiteral("--pos-export-db"), QStringLiteral("exportação")}};
    for (const Check &c : checks) {
        const db::ConnectionParams p = db::PosConnectionParams(fields, c.database, m_databases.posTls);
        // A connection of its own for each pass, closed with it: the check leaves the service's
        // point-of-sale connections alone.
        db::Connection pos(QStringLiteral("Db_Pel_Teste"));
        pos.setParams(p);
        pos.setCompressed(!db::IsLocalHost(p.host));
        m_log.Registra_Log(db::ConnectingLine(p));
        try {
            pos.open();
        } catch (const std::exception &e) {
            return fail(QStringLiteral("Erro conectando ao banco de %1 do Pelmora ").arg(c.role) + db::Address(p),
                        db::ExplainConnectFailure(p, e, commandLineSources(c.option, m_settings.path())));
        }
        // Opening proves only that server, user and database name are accepted. Reading the queue
        // table shows that it is the right database; the count itself is ignored, only an
        // exception matters.
        try {
            import::ImportacaoDeVendas::contaLotes(pos);
        } catch (const Error &e) {
            return fail(QStringLiteral("O banco %1 não parece ser o banco de %2 do Pelmora").arg(c.database, c.role),
                        QStringLiteral("A tabela VALIDACAODTO não existe nele ou o usuário %1 não pode lê-la; confira %2: %3")
                            .arg(p.user, c.option, e.message()));
        }
    }

    try {
        m_databases.storePosFields(fields);
    } catch (const Error &e) {
        return fail(QStringLiteral("Erro gravando a conexão com o Pelmora em sis_Parametros do ERP ") + db::Address(erp),
                    QStringLiteral("O usuário %1 precisa poder ler e alterar sis_Parametros: %2").arg(erp.user, e.message()));
    }
    m_databases.closeAll();
    // The texts fill %1 to %3, the port %4 and the two databases %5 and %6: user "pel" on "loja1",
    // port 3306, gives "pel@loja1:3306".
    m_log.Registra_Log(QStringLiteral("Conexão com o Pelmora gravada em sis_Parametros do ERP %1: %2@%3:%4, bancos %5 e %6.")
                           .arg(db::Address(erp), fields.usuario, fields.servidor)
                           .arg(fields.porta)
                           .arg(fields.bancoImportacao, fields.bancoExportacao));
    m_log.Registra_Log(QStringLiteral("Um serviço já em execução passa a usá-la na próxima reconexão "
                                      "(systemctl restart quorpelmora para já)."));
    return 0;
}

} // namespace qp::app
