/*
 * Probes and downloads one file over FTP with libcurl on a worker thread, reporting through events
 * queued to the loop's thread. A session asks for the file's size and date, fetches its signature
 * into memory, then sleeps until baixa or encerra decides whether the file itself is transferred.
 * Decision, descriptor and limit cross the threads under one mutex, while cancellation is an
 * atomic flag that the transfer loop and the progress callback both watch. Destruction raises the
 * flag, wakes the worker wherever it waits and joins it.
 */
#include "update/ClienteFtp.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace qp::update {
namespace {

void initCurl()
{
    // curl_global_init must have finished before other libcurl calls; call_once makes clients
    // starting at the same moment wait for the one run.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What went wrong, as the operator reads it; the library's own text follows it.
QString emPortugues(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("servidor não encontrado");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("não foi possível conectar ao servidor");
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("usuário ou senha de atualização recusados");
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("o servidor não aceita TLS (FTP sem criptografia só com [Update] PlainFtp=1)");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("o certificado do servidor não foi confirmado");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("falha na negociação TLS");
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("arquivo de certificados (CAFile) ilegível");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("o servidor não respondeu a tempo");
    case CURLE_REMOTE_ACCESS_DENIED:
        return QStringLiteral("acesso negado pelo servidor (pasta inexistente ou sem permissão)");
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
        return QStringLiteral("o servidor não abriu a conexão de dados");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("o arquivo chegou incompleto");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("a conexão com o servidor caiu");
    case CURLE_WRITE_ERROR:
        return QStringLiteral("não foi possível gravar o arquivo baixado");
    case CURLE_FILESIZE_EXCEEDED:
        return QStringLiteral("arquivo maior que o limite");
    case CURLE_FTP_COULDNT_RETR_FILE:
        return QStringLiteral("o servidor não entregou o arquivo");
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("memória insuficiente");
    default:
        return QStringLiteral("falha na transferência");
    }
}

} // namespace

// State of one session, used by both threads. The worker holds a plain pointer to it, so it may be
// freed only after the join in the destructor.
struct ClienteFtp::Private {
    // Leaves Aguardando once at most: whichever of baixa and encerra comes first wins, and later
    // calls change nothing.
    enum class Decisao { Aguardando, Baixar, Encerrar };
    // Tells grava where the incoming bytes go: dropped, appended to memoria or written to fd.
    enum class Destino { Nenhum, Memoria, Arquivo };

    ServidorFtp servidor;
    EventosFtp &eventos;
    // Read and written on the loop's thread only: the queued events check it first, so
    // that none reaches a client that is gone.
    std::shared_ptr<bool> vivo = std::make_shared<bool>(true);

    std::thread trabalhador;
    std::mutex mutex;
    std::condition_variable mudou;
    Decisao decisao = Decisao::Aguardando; // guarded by mutex
    int descritor = -1;                    // guarded by mutex: the worker's own duplicate
    qint64 limiteArquivo = 0;              // guarded by mutex
    std::atomic<bool> cancelado{false};
    CURLM *multi = nullptr; // the loop only ever calls curl_multi_wakeup on it

    // The worker's alone from here on.
    CURL *curl = nullptr;
    // libcurl keeps a pointer to this buffer, so it has to live as long as the handle.
    char erro[CURL_ERROR_SIZE] = {};
    QByteArray linhaParcial; // a reply split over two callbacks
    Destino destino = Destino::Nenhum;
    QByteArray memoria;
    int fd = -1;
    qint64 limite = 0;
    qint64 gravados = 0;
    bool excedeu = false;
    bool falhaGravacao = false;
    bool avisaProgresso = false;
    bool inicioAvisado = false;
    curl_off_t ultimoAviso = -1;
    // Atomic because both threads use these two: progresso sets them on the worker and the queued
    // event reads the count and lowers the flag on the loop's thread.
    std::atomic<qint64> recebidos{0};
    std::atomic<bool> progressoNaFila{false};

    Private(ServidorFtp s, EventosFtp &e) : servidor(std::move(s)), eventos(e) {}

    QString endereco() const { return servidor.host + u':' + QString::number(servidor.porta); }

    // Runs `f` on the loop's thread, unless the client has gone by then.
    void posta(std::function<void(Private &)> f)
    {
        // The lambda owns a share of vivo, so the flag can still be read after the client is
        // destroyed; self is touched only once the flag has proved true.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [vivo = vivo, self = this, f = std::move(f)] {
                if (*vivo)
                    f(*self);
            },
            Qt::QueuedConnection);
    }
    void status(const QString &texto)
    {
        posta([texto](Private &p) { p.eventos.FtpClientStatus(texto); });
    }
    void falha(FalhaFtp::Tipo tipo, const QString &mensagem)
    {
        posta([f = FalhaFtp{tipo, mensagem}](Private &p) { p.eventos.falhou(f); });
    }

    // libcurl's write callback. Returning less than n ends the transfer with CURLE_WRITE_ERROR,
    // and excedeu or falhaGravacao records which of the two reasons it was.
    static size_t grava(char *dados, size_t, size_t n, void *u)
    {
        auto *self = static_cast<Private *>(u);
        if (self->destino == Destino::Nenhum) // the size and date a probe reports as text
            return n;
        // Checked before anything of the block is stored. With a limit of 100 and 90 bytes
        // written, a block of 10 passes and one of 11 is refused whole. This holds even if the
        // server announced no size.
        if (self->gravados + static_cast<qint64>(n) > self->limite) {
            self->excedeu = true;
            return 0;
        }
        if (self->destino == Destino::Memoria) {
            self->memoria.append(dados, static_cast<qsizetype>(n));
        } else {
            // write may take only part of the block, so the loop goes on from feito until all of
            // it is out.
            size_t feito = 0;
            while (feito < n) {
                const ssize_t w = ::write(self->fd, dados + feito, n - feito);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    self->falhaGravacao = true;
                    return 0;
                }
                feito += static_cast<size_t>(w);
            }
        }
        self->gravados += static_cast<qint64>(n);
        return n;
    }

    // libcurl's progress callback, also called while no data moves. A nonzero return aborts the
    // transfer, which is how a cancellation takes effect inside curl_multi_perform.
    static int progresso(void *u, curl_off_t total, curl_off_t recebidos, curl_off_t, curl_off_t)
    {
        auto *self = static_cast<Private *>(u);
        if (self->cancelado.load())
            return 1;
        if (!self->avisaProgresso)
            return 0;
        // Announced once, as soon as a size is known or bytes have come. If the server gave no
        // size, total is 0 and the begin event carries 0.
        if (!self->inicioAvisado && (total > 0 || recebidos > 0)) {
            self->inicioAvisado = true;
            const qint64 tamanho = total;
            self->posta([tamanho](Private &p) { p.eventos.FtpClientWorkBegin(tamanho); });
        }
        if (self->inicioAvisado && recebidos != self->ultimoAviso) {
            self->ultimoAviso = recebidos;
            self->recebidos.store(recebidos);
            // One event in the queue at a time: it reads the latest count when it runs.
            if (!self->progressoNaFila.exchange(true)) {
                self->posta([](Private &p) {
                    // The flag is lowered before the count is read. In the opposite order, a count
                    // stored between the two steps would find the flag still raised, queue no
                    // event and might never be shown.
                    p.progressoNaFila.store(false);
                    p.eventos.FtpClientWork(p.recebidos.load());
                });
            }
        }
        return 0;
    }

    // The server's replies are the status lines. What the client sends is never shown:
    // it carries the password.
    static int depura(CURL *, curl_infotype tipo, char *dados, size_t n, void *u)
    {
        if (tipo != CURLINFO_HEADER_IN)
            return 0;
        auto *self = static_cast<Private *>(u);
        self->linhaParcial.append(dados, static_cast<qsizetype>(n));
        qsizetype fim;
        // Only complete lines are shown; the rest waits for the next call. "220 Wel" followed by
        // "come\r\n" gives the single line "220 Welcome", as trimmed drops the carriage return.
        while ((fim = self->linhaParcial.indexOf('\n')) >= 0) {
            const QByteArray linha = self->linhaParcial.left(fim).trimmed();
            self->linhaParcial.remove(0, fim + 1);
            if (!linha.isEmpty())
                self->status(QString::fromUtf8(linha));
        }
        return 0;
    }

    // The folder is encoded together with its slashes: "/pub" becomes "%2Fpub", which in an FTP
    // URL means from the root and not from the login folder. Encoding also keeps a '#' or '?' in a
    // name from being parsed as URL syntax.
    QByteArray url(const QString &pasta, const QString &nome) const
    {
        return "ftp://" + QUrl::toAce(servidor.host) + ':' + QByteArray::number(servidor.porta) + '/' +
               QUrl::toPercentEncoding(pasta) + '/' + QUrl::toPercentEncoding(nome);
    }

    // Sets what all transfers of the session share; executa sets what differs between them. False
    // only when libcurl gives no handle.
    bool configura()
    {
        curl = curl_easy_init();
        if (!curl)
            return false;
        // libcurl copies string options, so these local byte arrays may go out of scope
        // afterwards.
        const QByteArray usuario = servidor.usuario.toUtf8();
        const QByteArray senha = servidor.senha.toUtf8();
        curl_easy_setopt(curl, CURLOPT_USERNAME, usuario.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, senha.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(curl, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
        // Binary transfer: converting line ends would change the bytes and the digest with them.
        curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
        // Two complete set-ups. Without TLS the server connects back for the data; with TLS,
        // encryption is required on both connections, and a server that declines it ends the
        // transfer with CURLE_USE_SSL_FAILED.
        if (servidor.ftpSemTls) {
            curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
            curl_easy_setopt(curl, CURLOPT_FTPPORT, "-"); // active mode, on the control connection's address
        } else {
            // Passive mode: this libcurl never starts TLS on an active-mode data connection.
            curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
            // The value 2 demands that the certificate names this host, besides the chain check
            // above.
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        }
        // When empty, libcurl's default certificates stay in use.
        if (!servidor.caFile.isEmpty()) {
            const QByteArray ca = QFile::encodeName(servidor.caFile);
            curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
        }
        // Each limit covers a different wait: connecting, a reply on the control connection, the
        // server's connection back in active mode (in milliseconds, so 30 seconds become 30000),
        // and a transfer that stays below velocidadeMinima bytes per second for tempoLentoSeg
        // seconds.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(servidor.tempoConexaoSeg));
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(servidor.tempoRespostaSeg));
        curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(servidor.tempoRespostaSeg) * 1000L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(servidor.velocidadeMinima));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(servidor.tempoLentoSeg));
        // Keeps libcurl from using signals for its timeouts, which does not suit a program with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, erro);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Private::grava);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        // The progress callback runs only with this at 0; without it a cancellation would not be
        // noticed inside a transfer.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Private::progresso);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Private::depura);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
        // The debug callback, and with it the status lines, works only in verbose mode.
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        return true;
    }

    // One transfer, on a connection of its own that closes at its end while this handle
    // still runs it: the goodbye to the server is under the cancellation too, and no
    // connection is left for anyone to close later (and wait for the server there).
    CURLcode executa(const QByteArray &endereco, Destino d, qint64 limiteBytes)
    {
        // Counters, flags and error text start afresh, so that a message never reports something
        // left from the previous transfer.
        destino = d;
        memoria.clear();
        limite = limiteBytes;
        gravados = 0;
        excedeu = false;
        falhaGravacao = false;
        erro[0] = 0;
        curl_easy_setopt(curl, CURLOPT_URL, endereco.constData());
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
        // A probe fetches no body but asks for the date; the other transfers must switch both
        // back, since the handle keeps its options.
        curl_easy_setopt(curl, CURLOPT_NOBODY, d == Destino::Nenhum ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_FILETIME, d == Destino::Nenhum ? 1L : 0L);
        // Refuses at once a file whose announced size is too large, with 0 meaning no limit;
        // grava's count covers sizes the server does not announce.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(d == Destino::Nenhum ? 0 : limiteBytes));
        if (curl_multi_add_handle(multi, curl) != CURLM_OK)
            return CURLE_FAILED_INIT;
        CURLcode rc = CURLE_OK;
        for (bool fim = false; !fim;) {
            if (cancelado.load()) {
                rc = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int ativos = 0;
            if (curl_multi_perform(multi, &ativos) != CURLM_OK) {
                rc = CURLE_FAILED_INIT;
                break;
            }
            int restantes = 0;
            // The transfer's own result comes only through these messages; curl_multi_perform
            // reports just the state of the multi handle.
            while (CURLMsg *m = curl_multi_info_read(multi, &restantes)) {
                if (m->msg == CURLMSG_DONE) {
                    rc = m->data.result;
                    fim = true;
                }
            }
            // Sleeps until a socket is ready, a timeout of libcurl is due or one second has
            // passed. The destructor's curl_multi_wakeup ends it early, and the next round sees
            // the flag.
            if (!fim)
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Reached after a cancellation or failure too: a handle still inside the multi could not
        // be added again for the next transfer.
        curl_multi_remove_handle(multi, curl);
        // The limit enforced in grava surfaces as a write error; renaming it gives the same code
        // as a refusal by announced size.
        if (rc == CURLE_WRITE_ERROR && excedeu)
            rc = CURLE_FILESIZE_EXCEEDED;
        return rc;
    }

    QString mensagem(CURLcode rc, const QString &caminho, qint64 limiteBytes) const
    {
        QString texto = emPortugues(rc);
        if (rc == CURLE_FILESIZE_EXCEEDED)
            texto = QStringLiteral("arquivo maior que o limite de %1 bytes").arg(limiteBytes);
        // A write error that grava did not cause must not blame the disk. CURLE_FAILED_INIT has no
        // case in emPortugues and so yields the general text.
        if (rc == CURLE_WRITE_ERROR && !falhaGravacao)
            texto = emPortugues(CURLE_FAILED_INIT);
        // The error buffer holds the more specific text, but libcurl may leave it empty.
        const QString biblioteca = erro[0] ? QString::fromUtf8(erro).trimmed() : QString::fromUtf8(curl_easy_strerror(rc));
        return QStringLiteral("Erro baixando ") + caminho + QStringLiteral(" de ") + endereco() + QStringLiteral(": ") + texto +
               QStringLiteral(" - ") + biblioteca;
    }

    void fecha()
    {
        // The handle goes first, since its callbacks may use fd until it is gone.
        if (curl)
            curl_easy_cleanup(curl);
        curl = nullptr;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // The whole conversation, on the worker. It may return at any step because trabalha closes
    // everything afterwards, and once cancelled it returns without a report.
    void sessao(const QString &pasta, const QString &arquivo, const QString &assinatura)
    {
        status(QStringLiteral("Conectando em ") + endereco() + QStringLiteral(" ..."));
        if (!configura()) {
            falha(FalhaFtp::Tipo::Erro, QStringLiteral("Não foi possível iniciar o cliente FTP."));
            return;
        }
        const QString caminhoArquivo = pasta + u'/' + arquivo;
        CURLcode rc = executa(url(pasta, arquivo), Destino::Nenhum, 0);
        if (cancelado.load())
            return;
        // A missing file has its own failure type, so the receiver can tell it from a transfer
        // that went wrong.
        if (rc == CURLE_REMOTE_FILE_NOT_FOUND) {
            falha(FalhaFtp::Tipo::NaoEncontrado,
                  arquivo + QStringLiteral(" não encontrado em ") + pasta + QStringLiteral(" no servidor ") + servidor.host);
            return;
        }
        if (rc != CURLE_OK) {
            falha(FalhaFtp::Tipo::Erro, mensagem(rc, caminhoArquivo, 0));
            return;
        }
        SondagemFtp s;
        // Both stay or become -1 when the server does not tell them. They are read here because
        // the next transfer on this handle replaces them.
        curl_off_t tamanho = -1;
        curl_off_t data = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &tamanho);
        curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &data);
        s.tamanho = tamanho;
        s.data = data;

        rc = executa(url(pasta, assinatura), Destino::Memoria, kLimiteAssinatura);
        if (cancelado.load())
            return;
        // A missing signature is no failure: the probe is reported without one, and the receiver
        // decides. Any other error ends the session.
        if (rc == CURLE_OK) {
            s.temAssinatura = true;
            s.assinatura = memoria;
        } else if (rc != CURLE_REMOTE_FILE_NOT_FOUND) {
            falha(FalhaFtp::Tipo::Erro, mensagem(rc, pasta + u'/' + assinatura, kLimiteAssinatura));
            return;
        }
        posta([s](Private &p) { p.eventos.sondado(s); });

        qint64 limiteBytes = 0;
        {
            std::unique_lock lock(mutex);
            // The condition is tested before sleeping, so a decision made earlier is not missed.
            // No connection is open meanwhile, as each transfer closes its own, so the server
            // cannot time out during a long wait.
            mudou.wait(lock, [this] { return decisao != Decisao::Aguardando || cancelado.load(); });
            if (decisao != Decisao::Baixar || cancelado.load())
                return;
            // Ownership passes to the worker: fecha closes fd, and the -1 keeps the destructor
            // from closing the same number again.
            fd = descritor;
            descritor = -1;
            limiteBytes = limiteArquivo;
        }
        // Only this transfer reports progress; the probe and the signature stay silent.
        avisaProgresso = true;
        rc = executa(url(pasta, arquivo), Destino::Arquivo, limiteBytes);
        avisaProgresso = false;
        if (cancelado.load())
            return;
        if (rc == CURLE_OK)
            posta([](Private &p) { p.eventos.FtpClientAfterGet(); });
        else if (rc == CURLE_FILESIZE_EXCEEDED)
            falha(FalhaFtp::Tipo::GrandeDemais, mensagem(rc, caminhoArquivo, limiteBytes));
        else
            falha(FalhaFtp::Tipo::Erro, mensagem(rc, caminhoArquivo, limiteBytes));
    }

    void trabalha(const QString &pasta, const QString &arquivo, const QString &assinatura)
    {
        sessao(pasta, arquivo, assinatura);
        // Read before fecha, which resets curl to null. It tells that a handle was made, not that
        // the server was reached.
        const bool conectado = curl != nullptr;
        fecha();
        if (conectado && !cancelado.load())
            status(QStringLiteral("Desconectado."));
    }
};

ClienteFtp::ClienteFtp(ServidorFtp servidor, EventosFtp &eventos) : d(std::make_unique<Private>(std::move(servidor), eventos)) {}

ClienteFtp::~ClienteFtp()
{
    *d->vivo = false;
    {
        // Raising the flag under the mutex keeps it from falling between the worker's test of the
        // condition and its sleep, where the notification would be lost and the join would hang.
        const std::lock_guard lock(d->mutex);
        d->cancelado.store(true);
        // A duplicate left by baixa that the worker has not taken yet is still this side's to
        // close.
        if (d->descritor >= 0)
            ::close(d->descritor);
        d->descritor = -1;
    }
    d->mudou.notify_all();
    if (d->trabalhador.joinable()) {
        // The worker may be asleep in curl_multi_poll instead of on the condition, so both are
        // woken before the join.
        curl_multi_wakeup(d->multi);
        d->trabalhador.join();
    }
    // Only after the join: the worker uses the multi until its end and has cleaned up its own
    // handle by then.
    if (d->multi)
        curl_multi_cleanup(d->multi);
}

void ClienteFtp::inicia(const QString &pasta, const QString &arquivo, const QString &assinatura)
{
    // The thread stays joinable after its session ends, so a client serves one session and later
    // calls do nothing.
    if (d->trabalhador.joinable())
        return;
    initCurl();
    // Created before the thread starts, so the pointer is set for the worker and for a destructor
    // that has to wake it.
    d->multi = curl_multi_init();
    d->trabalhador = std::thread([p = d.get(), pasta, arquivo, assinatura] { p->trabalha(pasta, arquivo, assinatura); });
}

void ClienteFtp::baixa(int destino, qint64 limite)
{
    {
        const std::lock_guard lock(d->mutex);
        if (d->decisao != Private::Decisao::Aguardando)
            return;
        // The duplicate lets the caller close its own descriptor at any time. Both share one file
        // offset, so writing starts where destino stands.
        d->descritor = ::fcntl(destino, F_DUPFD_CLOEXEC, 0);
        d->limiteArquivo = limite;
        d->decisao = Private::Decisao::Baixar;
    }
    d->mudou.notify_all();
}

// Ends a session that waits for the decision, or will once the probe is done. After baixa it has
// no effect; a running download stops early only through the destructor.
void ClienteFtp::encerra()
{
    {
        const std::lock_guard lock(d->mutex);
        if (d->decisao == Private::Decisao::Aguardando)
            d->decisao = Private::Decisao::Encerrar;
    }
    d->mudou.notify_all();
}

} // namespace qp::update
