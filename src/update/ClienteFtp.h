#pragma once

#include <QString>
#include <memory>

namespace qp::update {

// The update server: the ERP's host, the update account, and how long a silent server may
// hold the service before the transfer is given up.
struct ServidorFtp {
    QString host;
    int porta = 21;
    QString usuario;
    QString senha;  // a secret: never logged
    QString caFile; // CA certificates (PEM) for a server that offers TLS; empty: the system's
    int tempoConexaoSeg = 30;   // to open the connection
    int tempoRespostaSeg = 60;  // for each reply of the server, and for it to open the data connection
    int tempoLentoSeg = 60;     // a transfer slower than velocidadeMinima for this long ends
    int velocidadeMinima = 1;   // bytes per second
};

// What the client tells while it works (the FTP client's events).
class EventosFtp {
public:
    virtual ~EventosFtp() = default;
    virtual void FtpClientStatus(const QString &texto) = 0;       // a status line
    virtual void FtpClientWorkBegin(qint64 tamanho) = 0;          // a download starts
    virtual void FtpClientWork(qint64 recebidos) = 0;             // bytes so far
    virtual void FtpClientAfterGet() = 0;                         // a download ended well
};

// An FTP client over libcurl: IPv4, active mode, binary transfers, TLS on the control and
// data connections whenever the server offers it (plain FTP otherwise), the server's
// replies as status lines. One connection serves every download until the client goes.
class ClienteFtp {
public:
    ClienteFtp(ServidorFtp servidor, EventosFtp &eventos);
    ~ClienteFtp();
    ClienteFtp(const ClienteFtp &) = delete;
    ClienteFtp &operator=(const ClienteFtp &) = delete;

    enum class Resultado { Baixado, NaoEncontrado };

    // Downloads `pasta`/`nome` into `local`, replacing it, never resuming. NaoEncontrado
    // when the folder exists but the file does not (the local file is then removed).
    // Any other failure (no connection, login refused, missing folder, a stall) throws
    // qp::Error and removes the local file.
    Resultado baixa(const QString &pasta, const QString &nome, const QString &local);

    // Ends the connection ("Desconectado." as a status line when there was one).
    void desconecta();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace qp::update
