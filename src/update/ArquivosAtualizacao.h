#pragma once

#include <QString>

// File-system steps of an installation that must survive a power cut in order.
namespace qp::update {

// Something stands under the name (a file, a folder, a link even when dangling).
bool existeNome(const QString &caminho);
// A folder under the name, not a link to one.
bool ehPasta(const QString &caminho);

// The folder's entries (renames, links, removals) on disk. Throws qp::Error.
void sincronizaPasta(const QString &pasta);

// Removes whatever stands under the name, a folder with everything in it; links are
// removed, never followed. True when nothing is left.
bool removeCaminho(const QString &caminho);

// Makes the folder, readable by the service's user only. Throws qp::Error, also when the
// name is taken.
void criaPastaPrivada(const QString &pasta);

} // namespace qp::update
