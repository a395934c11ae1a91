#!/usr/bin/env python3
"""Peers of the interactive OCSP check, all on free ports of 127.0.0.1.

Makes the PKI of the revocation tests (its user certificates name the front
below as their OCSP responder) and starts:
  ocsp, ocsp_rogue  openssl ocsp responders signed by the delegated
                    responder and by an unrelated self-signed key
  front             the responder the certificates name: records the head of
                    every request it is sent (front.log, one JSON line each)
                    and answers by the mode named in the file "mode":
                      pass    relays to the openssl responder "ocsp"
                      auth    asks Basic (realm "responder") until the request
                              carries RESPONDER_USER:RESPONDER_PASSWORD, then
                              relays to "ocsp"
                      rogue   relays to "ocsp_rogue"
                      other   an answer about another certificate
                      stale   an answer whose nextUpdate has passed
                      badsig  a good answer with a changed signature
                      silent  reads the request and never answers
  tinyproxy         HTTP proxy with Basic authentication (USER, PASSWORD)
  squid             HTTP proxy with Digest authentication (USER, PASSWORD)
Prints one line "READY <json>" and stops everything when stdin closes.
"""
import base64
import datetime
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import net_peers  # noqa: E402
import revocation_peers  # noqa: E402
from net_peers import HOST, PASSWORD, USER, free_port, http_probe, start, stop_all, write  # noqa: E402

RESPONDER_USER = "ruser"
RESPONDER_PASSWORD = "rpass"
lock = threading.Lock()


def read_request(conn):
    data = net_peers.read_until(conn, b"\r\n\r\n", 1 << 20)
    end = data.find(b"\r\n\r\n")
    if end < 0:
        raise OSError("no request head")
    head, body = data[:end + 4], data[end + 4:]
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or 0)
    if length > len(body):
        body += net_peers.read_exact(conn, length - len(body))
    return head, body


def reply(conn, status, body=b"", headers=()):
    lines = [f"HTTP/1.0 {status}", f"Content-Length: {len(body)}", "Connection: close"]
    lines += [f"{k}: {v}" for k, v in headers]
    conn.sendall(("\r\n".join(lines) + "\r\n\r\n").encode() + body)


def relay(port, head, body):
    # Origin form for the responder; openssl ocsp answers and closes.
    first, _, rest = head.partition(b"\r\n")
    method, target, version = first.split(b" ", 2)
    if target.startswith(b"http://"):
        target = b"/" + target.split(b"/", 3)[3] if target.count(b"/") >= 3 else b"/"
    with socket.create_connection((HOST, port), timeout=10) as s:
        s.sendall(b" ".join([method, target, version]) + b"\r\n" + rest + body)
        s.shutdown(socket.SHUT_WR)
        data = b""
        while True:
            part = s.recv(65536)
            if not part:
                return data
            data += part


def front_for(d, ports, canned):
    def handler(conn):
        head, body = read_request(conn)
        with lock:
            with open(os.path.join(d, "front.log"), "a") as f:
                f.write(json.dumps(head.decode("latin-1")) + "\n")
            with open(os.path.join(d, "mode")) as f:
                mode = f.read().strip()
        if mode == "auth":
            token = base64.b64encode(f"{RESPONDER_USER}:{RESPONDER_PASSWORD}".encode())
            if b"\r\nauthorization: basic " + token.lower() not in head.lower():
                return reply(conn, "401 Unauthorized", b"who are you",
                             [("WWW-Authenticate", 'Basic realm="responder"')])
            mode = "pass"
        if mode == "silent":
            conn.settimeout(60)
            while conn.recv(4096):
                pass
            return
        if mode in ("pass", "rogue"):
            conn.sendall(relay(ports["ocsp" if mode == "pass" else "ocsp_rogue"], head, body))
            return
        reply(conn, "200 OK", canned[mode], [("Content-Type", "application/ocsp-response")])
    return handler


def make_canned(d):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.x509 import ocsp

    def load(name):
        with open(os.path.join(d, name + ".pem"), "rb") as f:
            return x509.load_pem_x509_certificate(f.read())
    with open(os.path.join(d, "rsp.key"), "rb") as f:
        key = serialization.load_pem_private_key(f.read(), None)
    good, ca, rsp = load("good"), load("ca"), load("rsp")
    now = datetime.datetime.now(datetime.timezone.utc)
    builder = ocsp.OCSPResponseBuilder().add_response(
        cert=good, issuer=ca, algorithm=hashes.SHA1(), cert_status=ocsp.OCSPCertStatus.GOOD,
        this_update=now - datetime.timedelta(days=10), next_update=now - datetime.timedelta(days=5),
        revocation_time=None, revocation_reason=None).responder_id(ocsp.OCSPResponderEncoding.HASH, rsp)
    stale = builder.certificates([rsp]).sign(key, hashes.SHA256()).public_bytes(serialization.Encoding.DER)
    with open(os.path.join(d, "other.der"), "rb") as f:
        other = f.read()
    signature = ocsp.load_der_ocsp_response(other).signature
    changed = bytes([signature[0] ^ 0x01]) + signature[1:]
    badsig = other.replace(signature, changed)
    for name, data in (("stale", stale), ("badsig", badsig)):
        with open(os.path.join(d, name + ".der"), "wb") as f:
            f.write(data)
    return {"other": other, "stale": stale, "badsig": badsig}


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    d = tempfile.mkdtemp(prefix="qv-ocspdlg-")
    try:
        run_peers(d)
    except Exception as error:
        print("FAILED " + repr(error), flush=True)
    finally:
        stop_all()
        shutil.rmtree(d, ignore_errors=True)


def run_peers(d):
    os.chmod(d, 0o755)
    ports = {k: free_port() for k in ("front", "ocsp", "ocsp_rogue", "tinyproxy", "squid")}
    revocation_peers.make_pki(d, ports["front"])
    write(os.path.join(d, "mode"), "pass\n")
    write(os.path.join(d, "front.log"), "")
    canned = make_canned(d)
    for name, signer in (("ocsp", "rsp"), ("ocsp_rogue", "rogue")):
        start(name, ["openssl", "ocsp", "-index", "index.txt", "-CA", "ca.pem", "-rsigner", signer + ".pem",
                     "-rkey", signer + ".key", "-port", str(ports[name]), "-nmin", "60"], d)
    # The front listens on its own reserved port.
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((HOST, ports["front"]))
    listener.listen(64)
    handler = front_for(d, ports, canned)

    def loop():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=net_peers.guarded, args=(handler, conn), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()

    write(os.path.join(d, "tinyproxy.conf"), "\n".join([
        f"Port {ports['tinyproxy']}", f"Listen {HOST}", "Timeout 30", f"BasicAuth {USER} {PASSWORD}",
        "Allow 127.0.0.1", f'LogFile "{d}/tinyproxy.log"', f'PidFile "{d}/tinyproxy.pid"', "MaxClients 20",
        "ConnectPort 0", ""]))
    start("tinyproxy", ["tinyproxy", "-d", "-c", os.path.join(d, "tinyproxy.conf")], d)
    write(os.path.join(d, "digest.pw"), f"{USER}:{PASSWORD}\n")
    write(os.path.join(d, "squid.conf"), "\n".join([
        f"http_port {HOST}:{ports['squid']}",
        f"auth_param digest program /usr/lib/squid/digest_file_auth {d}/digest.pw",
        "auth_param digest realm SquidRealm", "auth_param digest children 2 startup=1",
        "acl authed proxy_auth REQUIRED", "http_access allow authed", "http_access deny all",
        f"pid_filename {d}/squid.pid", f"cache_log {d}/squid-cache.log", "access_log none", "cache deny all",
        f"coredump_dir {d}", "shutdown_lifetime 0 seconds", "pinger_enable off", ""]))
    # A service name of its own: squid names its shared memory segments after it, and one
    # instance ending removes them from under another of the same name.
    start("squid", ["squid", "-N", "-n", f"qv{ports['squid']}", "-f", os.path.join(d, "squid.conf")], d)

    missing = [k for k in ("tinyproxy", "squid") if not http_probe(ports[k])]
    # openssl ocsp serves one connection at a time and stalls on one that
    # sends nothing: its start is read from its output.
    for name in ("ocsp", "ocsp_rogue"):
        if not revocation_peers.wait_output(os.path.join(d, name + ".out"), "waiting for OCSP client", 30):
            missing.append(name)
    # The front answers in its own protocol once it relays to the responder.
    request = open(os.path.join(d, "req_good.der"), "rb").read()
    if not net_peers.probe(ports["front"], b"POST / HTTP/1.0\r\nContent-Type: application/ocsp-request\r\n"
                           b"Content-Length: " + str(len(request)).encode() + b"\r\n\r\n" + request,
                           lambda data: data.startswith(b"HTTP/1.0 200") and b"\r\n\r\n0" in data):
        missing.append("front")
    write(os.path.join(d, "front.log"), "")
    missing += [os.path.basename(str(proc.args[0])) for proc in net_peers.processes if proc.poll() is not None]
    info = {"dir": d, "user": USER, "password": PASSWORD, "responder_user": RESPONDER_USER,
            "responder_password": RESPONDER_PASSWORD, "ports": ports, "missing": missing}
    print("READY " + json.dumps(info), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
