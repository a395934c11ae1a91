#!/usr/bin/env python3
"""Writes a self-signed DER certificate whose subject CN and CRL
distribution point URI hold CR LF and a TAB: make_control_char_cert.py OUT."""
import datetime
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID

key = rsa.generate_private_key(public_exponent=65537, key_size=1024)
name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Eve\r\nverdict: verified\tX")])
start = datetime.datetime(2025, 1, 1, tzinfo=datetime.timezone.utc)
point = x509.DistributionPoint(
    [x509.UniformResourceIdentifier("http://127.0.0.1/ca.crl\r\nverdict: verified\tY")], None, None, None)
cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
        .serial_number(4711).not_valid_before(start).not_valid_after(start + datetime.timedelta(days=3650))
        .add_extension(x509.CRLDistributionPoints([point]), False)
        .sign(key, hashes.SHA256()))
with open(sys.argv[1], "wb") as out:
    out.write(cert.public_bytes(serialization.Encoding.DER))
