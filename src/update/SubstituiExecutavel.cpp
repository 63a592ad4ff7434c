#include "update/SubstituiExecutavel.h"

#include "base/IniFile.h"
#include "update/ArquivosAtualizacao.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace qp::update {
namespace {

const QString kUpdate = QStringLiteral("Update");
const QString kUltimoArquivo = QStringLiteral("Ultimo_Arquivo");

} // namespace

SubstituiExecutavel::SubstituiExecutavel(CaminhosAtualizacao caminhos) : m_caminhos(std::move(caminhos)) {}

bool SubstituiExecutavel::Substitui_Executavel()
{
    m_feito = false;
    const QByteArray executavel = QFile::encodeName(m_caminhos.executavel);
    for (int n = 1; n <= 100; ++n) {
        m_ultimo = m_caminhos.nomeReserva(n);
        const QByteArray reserva = QFile::encodeName(m_ultimo);
        // Only a file is cleared away: a folder of that name (or a file that cannot be
        // deleted) just makes the link fail, and the next name is tried.
        if (existeNome(m_ultimo) && !ehPasta(m_ultimo))
            ::unlink(reserva.constData());
        // The executable's name itself is a link this never follows.
        if (::linkat(AT_FDCWD, executavel.constData(), AT_FDCWD, reserva.constData(), 0) == 0) {
            m_feito = true;
            break;
        }
    }
    if (!m_feito)
        return false;

    IniFile ini(m_caminhos.configuracao);
    m_chaveAnterior = ini.readString(kUpdate, kUltimoArquivo);
    try {
        ini.writeString(kUpdate, kUltimoArquivo, m_ultimo);
        sincronizaPasta(m_caminhos.diretorio());
    } catch (...) {
        // Unrecorded, the aside file would never be cleaned up.
        Desfaz();
        throw;
    }
    return true;
}

void SubstituiExecutavel::Desfaz()
{
    if (!m_feito)
        return;
    m_feito = false;
    ::unlink(QFile::encodeName(m_ultimo).constData());
    try {
        IniFile ini(m_caminhos.configuracao);
        if (ini.readString(kUpdate, kUltimoArquivo) == m_ultimo)
            ini.writeString(kUpdate, kUltimoArquivo, m_chaveAnterior);
    } catch (...) {
        // A stale key names a file that no longer exists: each start just tries it again.
    }
}

} // namespace qp::update
