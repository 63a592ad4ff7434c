#include "update/SubstituiExecutavel.h"

#include "base/IniFile.h"

#include <QFile>
#include <QFileInfo>

namespace qp::update {
namespace {

const QString kUpdate = QStringLiteral("Update");
const QString kUltimoArquivo = QStringLiteral("Ultimo_Arquivo");

} // namespace

SubstituiExecutavel::SubstituiExecutavel(CaminhosAtualizacao caminhos) : m_caminhos(std::move(caminhos)) {}

bool SubstituiExecutavel::Substitui_Executavel()
{
    m_movido = false;
    for (int n = 1; n <= 100; ++n) {
        m_ultimo = m_caminhos.nomeReserva(n);
        // Only a file is cleared away: a directory of that name (or one that cannot be
        // deleted) just makes the rename fail, and the next name is tried.
        const QFileInfo existente(m_ultimo);
        if (existente.exists() || existente.isSymLink())
            QFile::remove(m_ultimo);
        if (QFile::rename(m_caminhos.executavel, m_ultimo)) {
            m_movido = true;
            break;
        }
    }
    if (!m_movido)
        return false;

    IniFile ini(m_caminhos.configuracao);
    m_chaveAnterior = ini.readString(kUpdate, kUltimoArquivo);
    try {
        ini.writeString(kUpdate, kUltimoArquivo, m_ultimo);
    } catch (...) {
        // Unrecorded, the aside file would never be cleaned up: the old state comes back.
        Restaura_Executavel();
        throw;
    }
    return true;
}

bool SubstituiExecutavel::Restaura_Executavel()
{
    if (!m_movido)
        return true;
    // Whatever the failed installation left under the executable's name goes first.
    if (QFileInfo::exists(m_caminhos.executavel) || QFileInfo(m_caminhos.executavel).isSymLink())
        QFile::remove(m_caminhos.executavel);
    if (!QFile::rename(m_ultimo, m_caminhos.executavel))
        return false;
    m_movido = false;
    try {
        IniFile ini(m_caminhos.configuracao);
        if (ini.readString(kUpdate, kUltimoArquivo) == m_ultimo)
            ini.writeString(kUpdate, kUltimoArquivo, m_chaveAnterior);
    } catch (...) {
        // The executable is back, which is what counts; a stale key only names a file
        // that no longer exists.
    }
    return true;
}

} // namespace qp::update
