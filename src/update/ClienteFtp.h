#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace qp::update {

// The update server: the ERP's host, the update account, and how long a silent server may
// hold a transfer before it is given up.
struct ServidorFtp {
    QString host;
    int porta = 21;
    QString usuario;
    QString senha;  // a secret: never logged
    QString caFile; // CA certificates (PEM) that vouch for the server; empty: the system's
    // Plain FTP in active mode, only when the installation asks for it; otherwise TLS on
    // the control and the data connection, passive mode (EPSV, then PASV), certificate
    // verified, and no login at all with a server that does not speak TLS.
    bool ftpSemTls = false;
    int tempoConexaoSeg = 30;  // to open the connection
    int tempoRespostaSeg = 60; // for each reply of the server, and for it to open the data connection
    int tempoLentoSeg = 60;    // a transfer slower than velocidadeMinima for this long ends
    int velocidadeMinima = 1;  // bytes per second
};

// What the server says of the archive before it is fetched: its size and modification
// time as the server reports them (-1 when it does not), and its signature file.
struct SondagemFtp {
    qint64 tamanho = -1;
    qint64 data = -1; // seconds since the epoch
    bool temAssinatura = false;
    QByteArray assinatura;
};

// A transfer that did not end well, in the operator's words (with the transfer library's
// own text after them).
struct FalhaFtp {
    enum class Tipo { Erro, NaoEncontrado, GrandeDemais };
    Tipo tipo = Tipo::Erro;
    QString mensagem;
};

// What the client tells while it works, always on the thread that made it, from the
// event loop (never from inside the transfer).
class EventosFtp {
public:
    virtual ~EventosFtp() = default;
    virtual void FtpClientStatus(const QString &texto) = 0; // a status line
    virtual void FtpClientWorkBegin(qint64 tamanho) = 0;    // the archive's download starts
    virtual void FtpClientWork(qint64 recebidos) = 0;       // bytes so far
    virtual void FtpClientAfterGet() = 0;                   // the archive's download ended well
    virtual void sondado(const SondagemFtp &sondagem) = 0;  // size, date and signature known
    virtual void falhou(const FalhaFtp &falha) = 0;         // the session ended in failure
};

// The FTP side of one check of the self-update over libcurl (IPv4, binary transfers, the
// server's replies as status lines), run by a worker thread that only moves bytes: into
// memory for the signature and into a descriptor of the staging folder for the archive.
// The event loop never waits for the network; the events come back to it as queued calls.
//
// inicia() asks the archive's size and date and fetches its signature (at most
// kLimiteAssinatura bytes), then reports sondado() and waits; the caller answers baixa()
// or encerra(). Any failure ends it with falhou(). Each transfer has a connection (and a
// login) of its own, closed at its end: none is ever left open while the caller decides.
class ClienteFtp {
public:
    static constexpr qint64 kLimiteAssinatura = 1024;

    ClienteFtp(ServidorFtp servidor, EventosFtp &eventos);
    // Stops at once (a transfer under way is abandoned, its connection dropped; within a
    // second when libcurl is waiting for a reply) and sends no event after.
    ~ClienteFtp();
    ClienteFtp(const ClienteFtp &) = delete;
    ClienteFtp &operator=(const ClienteFtp &) = delete;

    void inicia(const QString &pasta, const QString &arquivo, const QString &assinatura);
    // After sondado(): the archive into `destino` (the client writes through its own
    // duplicate of the descriptor), at most `limite` bytes; FtpClientAfterGet() or falhou().
    void baixa(int destino, qint64 limite);
    // After sondado(): no download; the session ends ("Desconectado.").
    void encerra();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace qp::update
