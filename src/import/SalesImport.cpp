#include "import/SalesImport.h"

#include "db/Databases.h"
#include "log/ActivityLog.h"

namespace qp::import {

struct SalesImport::Private {
    db::Databases &databases;
    log::ActivityLog &log;
    int buildNumber;
};

SalesImport::SalesImport(db::Databases &databases, log::ActivityLog &log, int buildNumber)
    : d(std::make_unique<Private>(Private{databases, log, buildNumber}))
{
}

SalesImport::~SalesImport() = default;

CycleReport SalesImport::Processa_Validacoes() { return {}; }

} // namespace qp::import
