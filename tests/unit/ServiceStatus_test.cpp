// The verdict of the operator's picture: what counts as wrong, and when a service that
// runs and is connected has stopped importing.
#include "app/ServiceStatus.h"

#include <gtest/gtest.h>

#include <functional>

using qp::app::ServiceStatus;

namespace {

// The sale both tests below put aside. Its total is in ten-thousandths: 251234 is 25.1234 and is
// shown as 25,12. The batch name holds a real line break, so the list has to escape it to keep one
// sale on one line.
qp::import::VendaDeLado aside()
{
    qp::import::VendaDeLado v;
    v.id = 3;
    v.lote = "L\n2";
    v.cupom = "7";
    v.caixa = "ECF001";
    v.dia = QDate(2026, 12, 13);
    v.total = 251234;
    v.motivo = "venda de teste";
    v.usuario = "maria";
    v.em = QDateTime(QDate(2026, 12, 14), QTime(9, 30, 0));
    v.estado = u'L';
    return v;
}

TEST(ServiceStatusVerdict, WhatIsWrongAndWhenTheImportCountsAsStalled)
{
    const QDateTime agora(QDate(2026, 12, 14), QTime(13, 0, 0));
    // The deadline is in seconds, as the rows below feed it to addSecs. The argument 10000 puts it
    // 30 seconds above kCycleLimitSeconds, so rows near the limit are built from prazo and follow
    // a change of that constant.
    const int prazo = qp::app::CycleDeadline(10000);
    EXPECT_EQ(prazo, 30 + qp::app::kCycleLimitSeconds);

    // A running service, switched on, connected, whose last cycle just ended.
    const auto healthy = [&] {
        // Each call builds a new status, so what one row changes can't leak into the next. The
        // times hang on the fixed agora, not on the clock, which keeps the ages exact.
        ServiceStatus s;
        s.erpConnected = s.posImportConnected = s.posExportConnected = true;
        s.integrationOn = true;
        s.cycleDeadline = prazo;
        s.readySince = agora.addSecs(-3600);
        s.lastCycle = agora.addSecs(-5);
        return s;
    };
    // One row: muda spoils a healthy status, and problemas lists the complaints expected, in
    // order. An empty list means the verdict must be OK.
    struct Caso {
        const char *nome;
        std::function<void(ServiceStatus &)> muda;
        QStringList problemas;
    };
    const Caso casos[] = {
        {"healthy", [](ServiceStatus &) {}, {}},
        // Resolved on the record, and a day to look at: neither is wrong by itself.
        {"a sale aside and a day with a difference",
         [&](ServiceStatus &s) {
             // A sale put aside and a difference both appear in the text, yet neither may add a
             // problem; otherwise the verdict would stay on alert after the operator had dealt
             // with them.
             s.putAside = {aside()};
             s.differences = {
                 {"ECF001", QDate(2026, 12, 13), 100000, "Conciliação do caixa ECF001 de 13/12/2026: diferença de 10,00"}};
             s.reconciliations = s.differences;
         },
         {}},
        {"none running", [](ServiceStatus &s) { s.serviceRunning = false; }, {"nenhum serviço em execução"}},
        // Switched off the connections are closed on purpose: only the switch is wrong.
        {"switched off",
         [](ServiceStatus &s) {
             // All three connections are down here, yet problems() must give one entry, not four.
             s.integrationOn = false;
             s.erpConnected = s.posImportConnected = s.posExportConnected = false;
         },
         {"integração desativada"}},
        {"a connection down",
         [](ServiceStatus &s) {
             // With a connection down, reconnecting adds no entry of its own. The next row shows
             // that "reconectando" appears when all three connections are open.
             s.posExportConnected = false;
             s.reconnecting = true;
         },
         {"Pelmora exportação desconectado"}},
        {"reconnecting with all open", [](ServiceStatus &s) { s.reconnecting = true; }, {"reconectando"}},
        {"a sale waiting",
         [](ServiceStatus &s) {
             s.waiting = {{"L1", "Cupom 2", "Cliente: 999 não encontrado.", {}}};
         },
         {"1 aguardando por erro"}},
        {"a cycle just within the limit", [&](ServiceStatus &s) { s.lastCycle = agora.addSecs(-prazo); }, {}},
        {"no cycle for longer than the limit",
         [&](ServiceStatus &s) { s.lastCycle = agora.addSecs(-prazo - 1); },
         {"nenhum ciclo de importação terminou há 2 min"}},
        // A long cycle that keeps finishing sales is moving.
        {"a long cycle still finishing sales",
         [&](ServiceStatus &s) {
             // The cycle alone would be an hour late, but a sale finished 2 seconds ago, and that
             // later sign of life is the one measured against the limit.
             s.lastCycle = agora.addSecs(-3600);
             s.lastProgress = agora.addSecs(-2);
         },
         {}},
        // Just connected after a long outage: the time counts from the connection.
        {"connected a moment ago",
         [&](ServiceStatus &s) {
             // The last cycle is an hour old, but the service has been ready for only 3 seconds,
             // so it has not yet had its full deadline to finish one.
             s.lastCycle = agora.addSecs(-3600);
             s.readySince = agora.addSecs(-3);
         },
         {}},
        {"never a cycle since it could import",
         [&](ServiceStatus &s) {
             // An empty QDateTime means no cycle ended at all. The wait is then counted from
             // readySince: 600 seconds gives the 10 min of the message.
             s.lastCycle = {};
             s.readySince = agora.addSecs(-600);
         },
         {"nenhum ciclo de importação terminou há 10 min"}},
        {"not watched",
         [&](ServiceStatus &s) {
             // A deadline of 0 turns the stall check off, so even an hour without a cycle is no
             // problem.
             s.cycleDeadline = 0;
             s.lastCycle = agora.addSecs(-3600);
         },
         {}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        ServiceStatus s = healthy();
        c.muda(s);
        // The same agora goes to all three calls, so the list, the yes or no and the first line of
        // the text are checked against each other at one moment. Several problems would be joined
        // by "; " on that line.
        EXPECT_EQ(s.problems(agora), c.problemas);
        EXPECT_EQ(s.healthy(agora), c.problemas.isEmpty());
        const QString primeira = s.text(agora).section(u'\n', 0, 0);
        EXPECT_EQ(primeira, c.problemas.isEmpty() ? QStringLiteral("Situação: OK")
                                                  : QStringLiteral("Situação: ATENÇÃO - ") + c.problemas.join("; "));
    }
}

// A connection down shows where it goes and why, the cause only while it is down.
TEST(ServiceStatusVerdict, AConnectionDownShowsItsAddressAndCause)
{
    ServiceStatus s;
    s.integrationOn = true;
    s.erpConnected = true;
    s.erpAddress = "integra@erp.loja:3306/quorvane";
    // An old cause left on a connection that is open again. The expected ERP line ends right after
    // the address, which proves this text is not shown.
    s.erpFailure = "velha";
    s.posImportAddress = "pdv@10.0.0.5:1/pel_imp";
    s.posImportFailure = "O servidor 10.0.0.5:1 não respondeu; confira Servidor_Pelmora e Porta_Pelmora: Can't connect";
    const QString texto = s.text();
    EXPECT_TRUE(texto.contains("ERP (Quorvane): conectado (integra@erp.loja:3306/quorvane)\n")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("Pelmora importação: desconectado (pdv@10.0.0.5:1/pel_imp) - O servidor 10.0.0.5:1 não "
                               "respondeu; confira Servidor_Pelmora e Porta_Pelmora: Can't connect\n"))
        << texto.toStdString();
    // This connection has neither address nor cause, so the line must end at the state, with no
    // empty brackets or dangling dash.
    EXPECT_TRUE(texto.contains("Pelmora exportação: desconectado\n")) << texto.toStdString();

    // Whoever reads the status file must see the same picture as the service, so the text is
    // compared after a round trip through JSON.
    const ServiceStatus lido = ServiceStatus::fromJson(s.toJson());
    EXPECT_EQ(lido.text(), texto);
}

// Sales aside and days with a difference are listed apart from what waits, escaped, and
// survive the status file.
TEST(ServiceStatusVerdict, SalesAsideAndDaysWithADifferenceApart)
{
    ServiceStatus s;
    s.putAside = {aside()};
    // Differences use ten-thousandths too and carry a sign: -5000 is -0,50.
    s.differences = {{"ECF001", QDate(2026, 12, 13), -5000, "Conciliação do caixa ECF001 de 13/12/2026: diferença de -0,50"}};
    s.reconciliations = s.differences;
    const QString texto = s.text();
    // The expected batch is written with a backslash and an n, the escaped form of the line break
    // in aside(). The waiting count stays 0, as a sale put aside no longer waits.
    EXPECT_TRUE(texto.contains(
        "Aguardando por erro: 0\nPostas de lado: 1 (QuorPelmora --list-aside)\n  - Cupom 7 (lote L\\n2, caixa ECF001,"
        " dia 13/12/2026, 25,12) posta de lado por maria em 14/12 09:30:00: venda de teste (registro #3)\n"
        "Dias com diferença na conciliação com as reduções Z (últimos 7 dias): 1\n"
        "  - Conciliação do caixa ECF001 de 13/12/2026: diferença de -0,50"))
        << texto.toStdString();
    const ServiceStatus lido = ServiceStatus::fromJson(s.toJson());
    EXPECT_EQ(lido.text(), texto);
    // Equal text only covers what text() prints, so the list and the raw amount are checked on
    // their own.
    ASSERT_EQ(lido.reconciliations.size(), 1);
    EXPECT_EQ(lido.reconciliations.front().diferenca, -5000);
}

} // namespace
