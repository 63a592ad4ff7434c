#include "update/ClienteFtp.h"

#include "base/Errors.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace qp::update {
namespace {

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

struct ClienteFtp::Private {
    ServidorFtp servidor;
    EventosFtp &eventos;
    CURL *curl = nullptr;
    QFile *saida = nullptr;
    bool inicioAvisado = false;
    curl_off_t ultimoAviso = -1;
    QByteArray linhaParcial; // a reply split over two callbacks
    char erro[CURL_ERROR_SIZE] = {};

    Private(ServidorFtp s, EventosFtp &e) : servidor(std::move(s)), eventos(e) {}

    static size_t grava(char *dados, size_t, size_t n, void *p)
    {
        auto *self = static_cast<Private *>(p);
        return self->saida->write(dados, static_cast<qint64>(n)) == static_cast<qint64>(n) ? n : 0;
    }

    static int progresso(void *p, curl_off_t total, curl_off_t recebidos, curl_off_t, curl_off_t)
    {
        auto *self = static_cast<Private *>(p);
        if (!self->inicioAvisado && (total > 0 || recebidos > 0)) {
            self->inicioAvisado = true;
            self->eventos.FtpClientWorkBegin(total);
        }
        if (self->inicioAvisado && recebidos != self->ultimoAviso) {
            self->ultimoAviso = recebidos;
            self->eventos.FtpClientWork(recebidos);
        }
        return 0;
    }

    // The server's replies are the status lines. What the client sends is never shown:
    // it carries the password.
    static int depura(CURL *, curl_infotype tipo, char *dados, size_t n, void *p)
    {
        if (tipo != CURLINFO_HEADER_IN)
            return 0;
        auto *self = static_cast<Private *>(p);
        self->linhaParcial.append(dados, static_cast<qsizetype>(n));
        qsizetype fim;
        while ((fim = self->linhaParcial.indexOf('\n')) >= 0) {
            const QByteArray linha = self->linhaParcial.left(fim).trimmed();
            self->linhaParcial.remove(0, fim + 1);
            if (!linha.isEmpty())
                self->eventos.FtpClientStatus(QString::fromUtf8(linha));
        }
        return 0;
    }

    QString endereco() const { return servidor.host + u':' + QString::number(servidor.porta); }

    void abre()
    {
        if (curl)
            return;
        initCurl();
        curl = curl_easy_init();
        if (!curl)
            throw Error(QStringLiteral("Não foi possível iniciar o cliente FTP."));
        const QByteArray usuario = servidor.usuario.toUtf8();
        const QByteArray senha = servidor.senha.toUtf8();
        curl_easy_setopt(curl, CURLOPT_USERNAME, usuario.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, senha.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(curl, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-"); // active mode, on the control connection's address
        curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
        if (!servidor.caFile.isEmpty()) {
            const QByteArray ca = QFile::encodeName(servidor.caFile);
            curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
        }
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(servidor.tempoConexaoSeg));
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(servidor.tempoRespostaSeg));
        curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(servidor.tempoRespostaSeg) * 1000L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(servidor.velocidadeMinima));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(servidor.tempoLentoSeg));
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, erro);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Private::grava);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Private::progresso);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Private::depura);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        eventos.FtpClientStatus(QStringLiteral("Conectando em ") + endereco() + QStringLiteral(" ..."));
    }
};

ClienteFtp::ClienteFtp(ServidorFtp servidor, EventosFtp &eventos)
    : d(std::make_unique<Private>(std::move(servidor), eventos))
{
}

ClienteFtp::~ClienteFtp() { desconecta(); }

ClienteFtp::Resultado ClienteFtp::baixa(const QString &pasta, const QString &nome, const QString &local)
{
    d->abre();
    const QString caminho = pasta + u'/' + nome;
    const QByteArray url = "ftp://" + QUrl::toAce(d->servidor.host) + ':' + QByteArray::number(d->servidor.porta) +
                           '/' + QUrl::toPercentEncoding(pasta) + '/' + QUrl::toPercentEncoding(nome);
    QFile saida(local);
    if (!saida.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Não foi possível gravar ") + local + QStringLiteral(": ") + saida.errorString());
    d->saida = &saida;
    d->inicioAvisado = false;
    d->ultimoAviso = -1;
    d->erro[0] = 0;
    curl_easy_setopt(d->curl, CURLOPT_URL, url.constData());
    const CURLcode rc = curl_easy_perform(d->curl);
    d->saida = nullptr;
    const bool gravado = saida.flush();
    saida.close();
    if (rc == CURLE_OK && gravado) {
        d->eventos.FtpClientAfterGet();
        return Resultado::Baixado;
    }
    QFile::remove(local);
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND)
        return Resultado::NaoEncontrado;
    QString texto = rc == CURLE_OK ? saida.errorString() : QString::fromUtf8(curl_easy_strerror(rc));
    if (d->erro[0] && rc != CURLE_OK)
        texto += QStringLiteral(" (") + QString::fromUtf8(d->erro).trimmed() + u')';
    throw Error(QStringLiteral("Erro baixando ") + caminho + QStringLiteral(" de ") + d->endereco() +
                QStringLiteral(": ") + texto);
}

void ClienteFtp::desconecta()
{
    if (!d->curl)
        return;
    curl_easy_cleanup(d->curl); // QUIT on a connection still open
    d->curl = nullptr;
    d->eventos.FtpClientStatus(QStringLiteral("Desconectado."));
}

} // namespace qp::update
