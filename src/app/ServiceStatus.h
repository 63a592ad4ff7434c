#pragma once

#include "import/SalesImport.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace qp::app {

// What an operator needs to know about a running service without reading its log: are the
// databases connected, is the import keeping up, when did it last run, what waits and why.
// The service keeps one up to date; the window, the headless output, `--status` and the
// service manager show it.
struct ServiceStatus {
    bool erpConectado = false;
    bool pdvImportaConectado = false;
    bool pdvExportaConectado = false;
    bool integracaoAtiva = false;
    bool reconectando = false;

    int lotesNaFila = -1; // -1: not read yet
    QDateTime loteMaisAntigo;
    QDateTime ultimoCiclo; // the last completed import cycle
    double duracaoUltimoCiclo = 0; // seconds
    bool filaComOutroImportador = false;

    int vendasImportadas = 0;   // since start
    int reducoesImportadas = 0; // since start
    int erros = 0;              // reports and handled exceptions since start
    QList<import::Pendencia> pendencias;

    bool exportando = false;
    int pid = 0;
    QDateTime atualizadoEm;

    bool conectado() const { return erpConectado && pdvImportaConectado && pdvExportaConectado; }
    // All well: connected (not reconnecting) and nothing waits because of an error.
    bool saudavel() const { return conectado() && !reconectando && pendencias.isEmpty(); }

    // One line, for the status bar, the tray's tooltip and the service manager.
    QString resumo(const QDateTime &agora = QDateTime::currentDateTime()) const;
    // The whole status, one fact per line, for `--status` and the headless output.
    QString texto(const QDateTime &agora = QDateTime::currentDateTime()) const;

    // What changes the operator's picture (connections, the switch, what waits), not the
    // figures that move with every cycle: the headless output shows a new line only then.
    QString chave() const;

    QJsonObject toJson() const;
    static ServiceStatus fromJson(const QJsonObject &json);
};

// Where a running service keeps its status for `--status`: beside its settings file.
QString StatusFilePath(const QString &settingsPath);

// The status a running service left in its file; empty when there is no file or the
// process that wrote it is gone.
std::optional<ServiceStatus> ReadRunningStatus(const QString &path);

// A running service rewrites its status at least every minute (clock tick); one older
// than this is a service that has stopped working.
constexpr qint64 kStatusStaleSeconds = 180;

// "2 min", "3 h 05 min", "4 d 02 h": how long ago, as an operator reads it.
QString Duracao(qint64 segundos);

} // namespace qp::app
