/*
 * Holds one process-wide intake pointer, read and replaced atomically; it is never deleted here.
 */
#include "cms/CertificateIntakeIfc.h"

#include <atomic>

namespace {
std::atomic<CertificateIntakeIfc*> gIntake{nullptr};
}

CertificateIntakeIfc* certificateIntake() noexcept { return gIntake.load(); }
void setCertificateIntake(CertificateIntakeIfc* intake) noexcept { gIntake.store(intake); }
