#pragma once
// Installs the store and the crypto primitives behind the narrow
// interfaces of the certificate model and the software certificates.
void connectCertStore();
