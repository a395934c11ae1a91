#!/usr/bin/env python3
"""Writes a CA (ca.der), a certificate it issued (user.der) and a CRL of the
CA (crl.der) listing that certificate, into the folder OUT. The CA's name,
an extension of the CRL and the entry's extension hold CR LF, a TAB and an
ESC: make_control_char_crl.py OUT."""
import datetime
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID

FORGED = "Note\r\nverdict: verified\tZ\x1b[2J"
ENTRY_OID = "1.3.6.1.4.1.55555.1"
CRL_OID = "1.3.6.1.4.1.55555.2"

out = sys.argv[1]
start = datetime.datetime(2025, 1, 1, tzinfo=datetime.timezone.utc)
end = start + datetime.timedelta(days=3650)
ca_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
user_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Odd CA\r\nverdict: verified")])
ca_ski = x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key())
aki = x509.AuthorityKeyIdentifier.from_issuer_subject_key_identifier(ca_ski)
ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name).public_key(ca_key.public_key())
      .serial_number(1).not_valid_before(start).not_valid_after(end)
      .add_extension(x509.BasicConstraints(ca=True, path_length=None), True)
      .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), True)
      .add_extension(ca_ski, False)
      .sign(ca_key, hashes.SHA256()))
user = (x509.CertificateBuilder()
        .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Listed User")]))
        .issuer_name(ca_name).public_key(user_key.public_key())
        .serial_number(0x4D2B).not_valid_before(start).not_valid_after(end)
        .add_extension(aki, False)
        .sign(ca_key, hashes.SHA256()))
entry = (x509.RevokedCertificateBuilder().serial_number(0x4D2B).revocation_date(start)
         .add_extension(x509.UnrecognizedExtension(x509.ObjectIdentifier(ENTRY_OID), FORGED.encode()), False)
         .build())
crl = (x509.CertificateRevocationListBuilder().issuer_name(ca_name).last_update(start).next_update(end)
       .add_revoked_certificate(entry).add_extension(aki, False).add_extension(x509.CRLNumber(7), False)
       .add_extension(x509.UnrecognizedExtension(x509.ObjectIdentifier(CRL_OID), FORGED.encode()), False)
       .sign(ca_key, hashes.SHA256()))
for name, der in (("ca.der", ca.public_bytes(serialization.Encoding.DER)),
                  ("user.der", user.public_bytes(serialization.Encoding.DER)),
                  ("crl.der", crl.public_bytes(serialization.Encoding.DER))):
    with open(os.path.join(out, name), "wb") as file:
        file.write(der)
