/*
 * Turns the program's arguments into one validated command, and that command plus the environment
 * into the options the service starts with. ParseCommandLine reads the arguments through the
 * option set in Options, settles a single run mode, and then checks the dependent options against
 * that mode, so the mode must be known before operatorOptions runs. Parsing problems come back as
 * a Portuguese message in the result, while a malformed interval list in MakeServiceOptions throws
 * Error. HelpText builds its parser from the same Options, which keeps the help and the accepted
 * arguments in step. MakeServiceOptions expects the paths that parsing left in the command, where
 * an empty path means the option was not given.
 */
#include "app/CommandLine.h"

#include "app/Settings.h"
#include "base/Errors.h"
#include "base/VersionInfo.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <limits>

namespace qp::app {

namespace {

// Serves both as the set of accepted table names and as the order in which exportSteps returns
// them. The names are written out again in the --export description and in the error message of
// exportSteps, so a change here has to be repeated there.
const QStringList kExportSteps = {QStringLiteral("groups"), QStringLiteral("products"), QStringLiteral("barcodes"),
                                  QStringLiteral("customers"), QStringLiteral("salespersons")};

// One instance describes every option the parser accepts. The checks below refer to these members
// instead of repeating option names, and build their messages from the first name of each option.
// An option declared with a value name takes a value; operatorOptions relies on that to tell flags
// from options that must not be repeated.
struct Options {
    QCommandLineOption headless{QStringLiteral("headless"),
                                QStringLiteral("Executa o serviço sem janela (servidores, systemd); as linhas do log vão "
                                               "também para a saída padrão; SIGTERM ou SIGINT o encerram.")};
    QCommandLineOption importOnce{QStringLiteral("import-once"),
                                  QStringLiteral("Conecta, importa a fila do Pelmora até esvaziá-la e termina: 0 quando "
                                                 "todos os lotes foram importados, outro valor em caso de erro.")};
    QCommandLineOption exportList{QStringLiteral("export"),
                                  QStringLiteral("Executa uma exportação das tabelas da lista (separadas por vírgula: groups, "
                                                 "products, barcodes, customers, salespersons, ou all) e termina."),
                                  QStringLiteral("LIST")};
    QCommandLineOption status{QStringLiteral("status"),
                              QStringLiteral("Mostra a situação do serviço em execução com estas configurações (ou, sem "
                                             "nenhum, a fila lida dos bancos) e termina: 0 quando tudo está bem; 1 quando "
                                             "nenhum serviço está em execução, a integração está desativada, uma conexão "
                                             "caiu, algo aguarda por erro ou nenhum ciclo de importação termina.")};
    QCommandLineOption configurePos{QStringLiteral("configure-pos"),
                                    QStringLiteral("Grava a conexão com o Pelmora (--pos-host, --pos-port, --pos-user, "
                                                   "--pos-import-db, --pos-export-db; a senha em $QP_POS_PASSWORD ou numa "
                                                   "linha da entrada padrão) em sis_Parametros do ERP, como o botão Gravar, "
                                                   "depois de conectar aos dois bancos com ela, e termina: 0 gravada, 1 uma "
                                                   "conexão falhou (nada é gravado).")};
    QCommandLineOption posHost{QStringLiteral("pos-host"), QStringLiteral("Servidor dos bancos do Pelmora."),
                               QStringLiteral("HOST")};
    QCommandLineOption posPort{QStringLiteral("pos-port"), QStringLiteral("Porta dos bancos do Pelmora (padrão 3306)."),
                               QStringLiteral("PORT")};
    QCommandLineOption posUser{QStringLiteral("pos-user"), QStringLiteral("Usuário dos bancos do Pelmora."),
                               QStringLiteral("USER")};
    QCommandLineOption posImportDb{QStringLiteral("pos-import-db"), QStringLiteral("Banco de importação do Pelmora."),
                                   QStringLiteral("NAME")};
    QCommandLineOption posExportDb{QStringLiteral("pos-export-db"), QStringLiteral("Banco de exportação do Pelmora."),
                                   QStringLiteral("NAME")};
    QCommandLineOption reconcile{QStringLiteral("reconcile"),
                                 QStringLiteral("Confere cada caixa e dia com a sua redução Z (as notas da importação no "
                                                "Quorvane, as vendas que aguardam no Pelmora e as postas de lado) e mostra uma "
                                                "linha por caixa e dia; não grava nada. Padrão: os últimos sete dias, hoje "
                                                "incluído. Código de saída: 0 tudo confere; 1 uma diferença ou uma redução Z "
                                                "que falta.")};
    QCommandLineOption day{QStringLiteral("day"), QStringLiteral("Com --reconcile: só este dia."), QStringLiteral("DD/MM/AAAA")};
    QCommandLineOption from{QStringLiteral("from"), QStringLiteral("Com --reconcile: do dia (com --to)."),
                            QStringLiteral("DD/MM/AAAA")};
    QCommandLineOption to{QStringLiteral("to"), QStringLiteral("Com --reconcile: até o dia (com --from)."),
                          QStringLiteral("DD/MM/AAAA")};
    QCommandLineOption json{QStringLiteral("json"), QStringLiteral("Com --reconcile e --list-aside: a saída em JSON.")};
    QCommandLineOption putAside{QStringLiteral("put-aside"),
                                QStringLiteral("Põe de lado a venda (--coupon) ou as vendas do lote que aguardam no Pelmora por "
                                               "um erro que não será corrigido: as suas linhas saem do Pelmora e ficam guardadas "
                                               "no Quorvane, com o motivo (--reason), quem e quando. Uma venda que seria "
                                               "importada, já importada ou já de lado é recusada. 0 todas postas de lado, 1 "
                                               "alguma recusada."),
                                QStringLiteral("LOTE")};
    QCommandLineOption coupon{QStringLiteral("coupon"), QStringLiteral("Com --put-aside: o número do cupom."),
                              QStringLiteral("N")};
    QCommandLineOption reason{QStringLiteral("reason"), QStringLiteral("Com --put-aside: o motivo, obrigatório."),
                              QStringLiteral("TEXTO")};
    QCommandLineOption restore{QStringLiteral("restore"),
                               QStringLiteral("Devolve ao Pelmora, como estavam, as linhas da venda posta de lado com este "
                                              "registro, com a sua fila: o próximo ciclo a importa. O registro fica, marcado "
                                              "como restaurado."),
                               QStringLiteral("ID")};
    QCommandLineOption listAside{QStringLiteral("list-aside"), QStringLiteral("Lista as vendas postas de lado e termina.")};
    QCommandLineOption settings{QStringLiteral("settings"),
                                QStringLiteral("Arquivo de configuração a usar em vez do que fica ao lado do executável."),
                                QStringLiteral("PATH")};
    QCommandLineOption installSettings{QStringLiteral("install-settings"),
                                       QStringLiteral("Arquivo de configuração da instalação (padrão: $QP_INSTALL_SETTINGS, "
                                                      "senão /etc/quorpelmora/installation.ini)."),
                                       QStringLiteral("PATH")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Mostra a versão do programa.")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Mostra esta ajuda.")};

    // The parser takes copies of the options, so the Options object may be a temporary, as in
    // HelpText. A new member must also be added to this list, otherwise parsing refuses it as an
    // unknown option.
    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(QStringLiteral("QuorPelmora - Integrador Quorvane/Pelmora\n\n"
                                                        "Sem opções, o serviço é executado na sua janela."));
        // The help prints the options in the order of this list.
        parser.addOptions({headless, importOnce, exportList,  status,          configurePos, posHost,
                           posPort,  posUser,    posImportDb, posExportDb,     reconcile,    day,
                           from,     to,         json,        putAside,        coupon,       reason,
                           restore,  listAside,  settings,    installSettings, version,      help});
    }
};

// Converts the comma-separated value of --export into steps in the fixed order of kExportSteps,
// whatever order was typed. Case, surrounding spaces and repetitions do not matter: "barcodes,
// Groups,barcodes" gives groups, barcodes. One unknown name rejects the entire list, with the
// message in error and nullopt as the result.
std::optional<QStringList> exportSteps(const QString &list, QString *error)
{
    QStringList chosen;
    // Empty pieces are kept by the split, so "groups,,products", a trailing comma or an empty
    // value reaches the error branch instead of being ignored.
    const QStringList pieces = list.split(QLatin1Char(','));
    for (const QString &raw : pieces) {
        const QString piece = raw.trimmed().toLower();
        if (piece == QLatin1String("all")) {
            // Replaces what was collected so far with the complete list; names that follow are
            // already in it and add nothing. The loop goes on, so "all,foo" is still refused.
            chosen = kExportSteps;
        } else if (kExportSteps.contains(piece)) {
            if (!chosen.contains(piece))
                chosen << piece;
        } else {
            *error = QStringLiteral("--export: \"%1\" não é groups, products, barcodes, customers, "
                                    "salespersons nem all")
                         .arg(raw.trimmed());
            return std::nullopt;
        }
    }
    // Walking the master list rather than the typed one is what gives the fixed order.
    QStringList ordered;
    for (const QString &step : kExportSteps) {
        if (chosen.contains(step))
            ordered << step;
    }
    return ordered;
}

// Accepts whole numbers from 1 up to the limit of int. Empty text, a unit suffix such as "500ms",
// zero, a negative number or an overflowing one throws Error quoting the text as it was given.
int parseInterval(const QString &text)
{
    bool ok = false;
    const int ms = text.trimmed().toInt(&ok);
    // A failed conversion yields 0, but ok is tested as well so that the rule does not depend on
    // that.
    if (!ok || ms <= 0)
        throw Error(QStringLiteral("QP_TIMER_INTERVALS: \"%1\" não é um número positivo de milissegundos").arg(text));
    return ms;
}

// The options of the operator's commands, each with its command only.
bool operatorOptions(const QCommandLineParser &parser, const Options &o, CommandLine &cl, const QDate &today, QString &error)
{
    // Pairs each dependent option with the modes that accept it. With --list-aside, --json passes
    // but --day is refused. The pointers refer to members of o and are used only during this call.
    const QList<std::pair<const QCommandLineOption *, QList<RunMode>>> owners = {
        {&o.day, {RunMode::Reconcile}},   {&o.from, {RunMode::Reconcile}},
        {&o.to, {RunMode::Reconcile}},    {&o.json, {RunMode::Reconcile, RunMode::ListAside}},
        {&o.coupon, {RunMode::PutAside}}, {&o.reason, {RunMode::PutAside}}};
    for (const auto &[option, modes] : owners) {
        if (!parser.isSet(*option))
            continue;
        const QString name = QStringLiteral("--") + option->names().constFirst();
        if (!modes.contains(cl.mode)) {
            // The wording is tied to the table above: more than one owner means the --json text,
            // and a single owner other than Reconcile is reported as --put-aside. An option with
            // different owners needs its own wording here.
            error = name + (modes.size() > 1 ? QStringLiteral(" só vale com --reconcile ou --list-aside")
                                             : QStringLiteral(" só vale com --") + (modes.front() == RunMode::Reconcile
                                                                                        ? QStringLiteral("reconcile")
                                                                                        : QStringLiteral("put-aside")));
            return false;
        }
        // The parser would hand back only the last of several values, so a repeated option is
        // refused rather than silently dropping the earlier ones. Flags without a value, such as
        // --json, may be repeated harmlessly.
        if (!option->valueName().isEmpty() && parser.values(*option).size() > 1) {
            error = name + QStringLiteral(" informado mais de uma vez");
            return false;
        }
    }
    // Read after the loop, which has already refused --json in modes that do not use it.
    cl.json = parser.isSet(o.json);
    // Parses one date into target and, on failure, leaves a message with the text as typed. Dates
    // that do not exist in the calendar fail too: 31/02/2025 gives an invalid QDate.
    const auto date = [&](const QCommandLineOption &option, QDate &target) {
        const QString text = parser.value(option).trimmed();
        target = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
        if (!target.isValid())
            error =
                QStringLiteral("--%1: \"%2\" não é uma data DD/MM/AAAA").arg(option.names().constFirst(), parser.value(option));
        return target.isValid();
    };
    if (cl.mode == RunMode::Reconcile) {
        // A single day and a range are alternatives; without this test --day would win and the
        // range would be ignored.
        if (parser.isSet(o.day) && (parser.isSet(o.from) || parser.isSet(o.to))) {
            error = QStringLiteral("--day não pode ser usado com --from e --to");
            return false;
        }
        // Differs when exactly one end of the range is present, so past this point --from being
        // set implies that --to is set as well.
        if (parser.isSet(o.from) != parser.isSet(o.to)) {
            error = parser.isSet(o.from) ? QStringLiteral("--from precisa de --to") : QStringLiteral("--to precisa de --from");
            return false;
        }
        if (parser.isSet(o.day)) {
            if (!date(o.day, cl.from))
                return false;
            // A single day is stored as a range whose two ends are equal, so later code has only
            // one form to handle.
            cl.to = cl.from;
        } else if (parser.isSet(o.from)) {
            // The second date is parsed only if the first is valid, so the message names the first
            // bad one.
            if (!date(o.from, cl.from) || !date(o.to, cl.to))
                return false;
            // Equal dates are allowed and mean one day.
            if (cl.from > cl.to) {
                error = QStringLiteral("--from depois de --to");
                return false;
            }
        } else {
            // Both ends count, so going back six days gives seven: with today at 10/03/2025 the
            // range is 04/03/2025 to 10/03/2025.
            cl.from = today.addDays(-6);
            cl.to = today;
        }
    }
    if (cl.mode == RunMode::PutAside) {
        // The batch ID is kept exactly as typed, while the reason further down is trimmed.
        cl.batch = parser.value(o.putAside);
        // --put-aside selects the mode and carries a value at once, so it is not in the owners
        // table and its repetition is checked here.
        if (parser.values(o.putAside).size() > 1 || cl.batch.isEmpty()) {
            error = parser.values(o.putAside).size() > 1 ? QStringLiteral("--put-aside informado mais de uma vez")
                                                         : QStringLiteral("--put-aside precisa do ID do lote");
            return false;
        }
        if (parser.isSet(o.coupon)) {
            bool ok = false;
            // Parsed as 64 bits and then limited to the 32-bit range: 3000000000 converts without
            // error but is refused by the comparison with 2147483647. Zero is accepted as a coupon
            // number.
            const qint64 n = parser.value(o.coupon).trimmed().toLongLong(&ok);
            if (!ok || n < 0 || n > std::numeric_limits<qint32>::max()) {
                error = QStringLiteral("--coupon: \"%1\" não é um número de cupom").arg(parser.value(o.coupon));
                return false;
            }
            cl.coupon = n;
        }
        // An option that was not given yields an empty string, so a single test covers both a
        // missing --reason and one made only of spaces.
        cl.reason = parser.value(o.reason).trimmed();
        if (cl.reason.isEmpty()) {
            error = QStringLiteral("--put-aside precisa de --reason com o motivo");
            return false;
        }
    }
    if (cl.mode == RunMode::Restore) {
        bool ok = false;
        cl.asideId = parser.value(o.restore).trimmed().toLongLong(&ok);
        // A record number starts at 1 and must fit in 32 bits, unlike a coupon, for which 0
        // passes. Repeating --restore ends in this same message, which then shows the last value.
        if (parser.values(o.restore).size() > 1 || !ok || cl.asideId <= 0 || cl.asideId > std::numeric_limits<qint32>::max()) {
            error = QStringLiteral("--restore: \"%1\" não é o número de um registro (veja --list-aside)")
                        .arg(parser.value(o.restore));
            return false;
        }
    }
    return true;
}

} // namespace

// Expects the program name as the first argument, which is the form QCommandLineParser::parse
// reads and skips. The current day is a parameter, so the default --reconcile range depends on the
// caller and not on the clock. The checks run in a deliberate sequence: syntax, help and version,
// a single mode, the options of that mode, and the file paths last.
ParsedCommandLine ParseCommandLine(const QStringList &arguments, const QDate &today)
{
    QCommandLineParser parser;
    // Makes -status mean the same as --status. In the default mode of Qt a single dash would
    // introduce a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const Options o;
    o.addTo(parser);

    ParsedCommandLine result;
    // parse() reports a problem through its return value, whereas process() would print the
    // message and end the program itself.
    if (!parser.parse(arguments)) {
        result.error = QStringLiteral("Argumento inválido: ") + parser.errorText();
        return result;
    }
    // No mode takes free arguments, so a stray word, for instance after a space typed inside an
    // --export list, is an error.
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("Argumento inesperado: %1").arg(parser.positionalArguments().constFirst());
        return result;
    }

    CommandLine cl;
    // Counts the mode options found. Each block below overwrites cl.mode, so its value can be
    // relied on only after the count has been checked.
    int modes = 0;
    // Help returns before the conflict checks and takes precedence over --version, so --help works
    // together with otherwise incompatible modes. An unknown option or a stray argument has been
    // refused before this point.
    if (parser.isSet(o.help)) {
        cl.mode = RunMode::Help;
        result.commandLine = cl;
        return result;
    }
    if (parser.isSet(o.version)) {
        cl.mode = RunMode::Version;
        result.commandLine = cl;
        return result;
    }
    if (parser.isSet(o.headless)) {
        cl.mode = RunMode::Headless;
        ++modes;
    }
    if (parser.isSet(o.importOnce)) {
        cl.mode = RunMode::ImportOnce;
        ++modes;
    }
    if (parser.isSet(o.exportList)) {
        cl.mode = RunMode::Export;
        ++modes;
        if (parser.values(o.exportList).size() > 1) {
            result.error = QStringLiteral("--export informado mais de uma vez");
            return result;
        }
        // exportSteps writes its message directly into the result, so a failure needs nothing more
        // than the return. A bad list is therefore reported even if a second mode would also have
        // been refused below.
        const auto steps = exportSteps(parser.value(o.exportList), &result.error);
        if (!steps)
            return result;
        cl.exportSteps = *steps;
    }
    if (parser.isSet(o.status)) {
        cl.mode = RunMode::Status;
        ++modes;
    }
    if (parser.isSet(o.configurePos)) {
        cl.mode = RunMode::ConfigurePos;
        ++modes;
    }
    if (parser.isSet(o.reconcile)) {
        cl.mode = RunMode::Reconcile;
        ++modes;
    }
    if (parser.isSet(o.putAside)) {
        cl.mode = RunMode::PutAside;
        ++modes;
    }
    if (parser.isSet(o.restore)) {
        cl.mode = RunMode::Restore;
        ++modes;
    }
    if (parser.isSet(o.listAside)) {
        cl.mode = RunMode::ListAside;
        ++modes;
    }
    // Zero is allowed and leaves cl.mode at its initial value. A new mode needs its own block
    // above with the increment, and its name in this message.
    if (modes > 1) {
        result.error = QStringLiteral("--headless, --import-once, --export, --status, --configure-pos, --reconcile, --put-aside, "
                                      "--restore e --list-aside não podem ser usados juntos");
        return result;
    }
    // Has to follow the mode count: with two modes given, the ownership checks would be made
    // against whichever block ran last.
    if (!operatorOptions(parser, o, cl, today, result.error))
        return result;

    // The point-of-sale connection's options belong to --configure-pos alone.
    const QList<std::pair<const QCommandLineOption *, QString *>> posText = {{&o.posHost, &cl.pos.host},
                                                                             {&o.posUser, &cl.pos.user},
                                                                             {&o.posImportDb, &cl.pos.importDb},
                                                                             {&o.posExportDb, &cl.pos.exportDb}};
    // Runs for every mode, so that a connection option given without --configure-pos is refused
    // instead of ignored. This list includes the port, which also must not be repeated.
    for (const QCommandLineOption *option : {&o.posHost, &o.posPort, &o.posUser, &o.posImportDb, &o.posExportDb}) {
        const QString name = QStringLiteral("--") + option->names().constFirst();
        if (!parser.isSet(*option))
            continue;
        if (cl.mode != RunMode::ConfigurePos) {
            result.error = name + QStringLiteral(" só vale com --configure-pos");
            return result;
        }
        if (parser.values(*option).size() > 1) {
            result.error = name + QStringLiteral(" informado mais de uma vez");
            return result;
        }
    }
    if (cl.mode == RunMode::ConfigurePos) {
        // All four texts are mandatory. A missing option and a blank value both end up empty after
        // trimming and give the same message, naming the first one in list order.
        for (const auto &[option, target] : posText) {
            *target = parser.value(*option).trimmed();
            if (target->isEmpty()) {
                result.error = QStringLiteral("--configure-pos precisa de --") + option->names().constFirst();
                return result;
            }
        }
        // Without --pos-port the field keeps its initial value. A given port must be a whole
        // number within the range, so 0, 65536 and "abc" are all refused.
        if (parser.isSet(o.posPort)) {
            bool ok = false;
            cl.pos.port = parser.value(o.posPort).trimmed().toInt(&ok);
            if (!ok || cl.pos.port < 1 || cl.pos.port > 65535) {
                result.error = QStringLiteral("--pos-port: \"%1\" não é uma porta de 1 a 65535").arg(parser.value(o.posPort));
                return result;
            }
        }
    }

    // Validates one path option and stores its absolute form. An option that was not given counts
    // as success and leaves target untouched, which MakeServiceOptions later recognises as an
    // empty path. On failure the message goes to result.error and the caller only has to return.
    const auto pathOption = [&](const QCommandLineOption &option, bool mustExist, QString *target) {
        const QStringList values = parser.values(option);
        if (values.isEmpty())
            return true;
        const QString name = QStringLiteral("--") + option.names().constFirst();
        // An explicitly empty value, as from an unset shell variable in quotes, is refused;
        // otherwise it would look the same as an option not given.
        if (values.size() > 1 || values.constFirst().isEmpty()) {
            result.error = values.size() > 1 ? name + QStringLiteral(" informado mais de uma vez")
                                             : name + QStringLiteral(" precisa de um caminho");
            return false;
        }
        const QFileInfo info(values.constFirst());
        // A directory is refused, and so is a path whose parent directory is absent. With
        // mustExist the file itself has to be there; without it, a file yet to be created would
        // pass.
        if (info.isDir() || (mustExist && !info.isFile()) || !info.dir().exists()) {
            result.error = QStringLiteral("%1: arquivo inexistente: %2").arg(name, values.constFirst());
            return false;
        }
        *target = info.absoluteFilePath();
        return true;
    };
    if (!pathOption(o.settings, true, &cl.settingsPath) || !pathOption(o.installSettings, true, &cl.installSettingsPath))
        return result;

    // The command is stored only here and in the help and version exits, so every error return
    // carries a message and no half-filled command.
    result.commandLine = cl;
    return result;
}

// Creates its own parser, so the text can be produced without parsing any arguments first. The
// closing paragraphs cover what the option list cannot express, such as the files, environment
// variables and exit codes, and must be kept in line with the behaviour by hand.
QString HelpText()
{
    QCommandLineParser parser;
    Options().addTo(parser);
    QString text = parser.helpText();
    // Without an application object Qt cannot know the program's name yet.
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("QuorPelmora"));
    return text + QStringLiteral("\nO arquivo de configuração (INI) guarda a conexão com o ERP ([Conexao]), a notificação\n"
                                 "por email ([Email]) e se a integração começa ativa ([Servidor]). O arquivo de\n"
                                 "configuração da instalação guarda a conta de email de notificação, o endereço de\n"
                                 "suporte, a conta de atualização, os endereços web e a senha padrão do ERP; variáveis\n"
                                 "de ambiente (QP_MAIL_PASSWORD, QP_ERP_PASSWORD, ...) substituem suas chaves.\n"
                                 "Os arquivos de log (QuorPelmora_Log_aammdd.txt) ficam no diretório de trabalho.\n"
                                 "Um arquivo indicado com --settings precisa existir; um número que não é número\n"
                                 "(por exemplo [Conexao] Porta=abc) é recusado.\n\n"
                                 "Código de saída: 0 sucesso, 1 falha, 2 argumentos ou configuração inválidos.\n");
}

QString VersionText() { return QStringLiteral("QuorPelmora ") + qp::FileVersionString(); }

// Combines the parsed command with the environment. Paths from the command line take precedence
// over the default settings path, and the timer intervals come only from QP_TIMER_INTERVALS. It
// throws Error for a malformed interval list, so callers must be ready for an exception as well as
// for the error text of ParseCommandLine.
ServiceOptions MakeServiceOptions(const CommandLine &commandLine, const QProcessEnvironment &env,
                                  const QString &defaultSettingsPath)
{
    ServiceOptions options;
    options.settingsPath = commandLine.settingsPath.isEmpty() ? defaultSettingsPath : commandLine.settingsPath;
    // The check is skipped when neither the command line nor the caller supplied a path. Its
    // argument tells whether the user named the file explicitly or the default is in use.
    if (!options.settingsPath.isEmpty())
        Settings(options.settingsPath).check(!commandLine.settingsPath.isEmpty());
    const QString installPath = InstallSettings::ResolvePath(commandLine.installSettingsPath, env);
    // The file is optional only at its default place (the environment may supply everything).
    const bool required = installPath != InstallSettings::DefaultPath();
    options.install = InstallSettings::Load(installPath, env, required);

    const QString intervals = env.value(QStringLiteral("QP_TIMER_INTERVALS"));
    // An unset variable and an empty one are treated alike: the intervals keep their initial
    // values.
    if (!intervals.isEmpty()) {
        const QStringList parts = intervals.split(QLatin1Char(','));
        // Empty pieces count, so "1000,,500,60000" passes this test with four parts and is then
        // refused by parseInterval for the blank second one.
        if (parts.size() != 4)
            throw Error(
                QStringLiteral("QP_TIMER_INTERVALS deve ter quatro números: relógio,reconexão,reconexão_imediata,importação"));
        // The position decides the meaning: "1000,30000,500,60000" sets the clock to 1000 ms,
        // reconnection to 30000, the quick reconnection to 500 and import to 60000. The order must
        // match the one given in the message above.
        options.intervals.clockMs = parseInterval(parts[0]);
        options.intervals.reconnectMs = parseInterval(parts[1]);
        options.intervals.reconnectSoonMs = parseInterval(parts[2]);
        options.intervals.importMs = parseInterval(parts[3]);
    }
    return options;
}

} // namespace qp::app
