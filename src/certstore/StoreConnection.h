#pragma once
// Installs the store and the crypto primitives behind the narrow
// interfaces of the certificate model, the software certificates and the
// PKCS#7 code.
void connectCertStore();
