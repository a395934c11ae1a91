#!/usr/bin/env python3
"""Hostile peers for the network tests, each on its own port of 127.0.0.1.

Every server listens on a port the system chose for it (the socket stays
bound, so no other program can take it) and records what it was sent.
Prints one line "READY <json>" once each server answered a probe of its
own protocol, and stops when its standard input closes.

  proxy_a, proxy_b   HTTP proxies with Basic authentication (own user and
                     password each) that forward to the origin in the
                     request line
  responder_a        answers every request 401 with a Basic challenge
  responder_b        answers 401 with a Digest challenge
  responder_ok       answers an OCSP reply (tryLater)
  relay_proxy        an HTTP proxy without authentication that relays every
                     request to 127.0.0.1 with all its headers (also
                     Proxy-Authorization) and every answer back; other hosts
                     get 502
  responder_407      answers 407 with a Proxy-Authenticate challenge of its
                     own, and an OCSP reply once it is sent credentials
  slow_http          HTTP reply with a length, then one byte every 0.25 s
  slow_pem           a PEM block's first line, then one byte every 0.25 s
  silent_http        accepts, reads the request, answers nothing
  half_http          half of an HTTP reply without a length, then silence
  huge_ocsp          a 100 MB OCSP reply streamed
  header_burst       a 70 KB header in one burst
  header_digest      a 70 KB header with a Digest challenge (401 or 407 by
                     the path asked) and an OCSP reply behind it
  socks_cut          SOCKS 5: the reply cut short, then a close (the path
                     of the cut is chosen by the target port, see below)
  big_pem            a PEM reply growing to 4 MB without its END line
  ldap_slow          LDAP: bind answered, a search answered a byte at a time
  ldap_referral      LDAP: bind answered, every search a referral to
                     ldap_elsewhere (which answers like ldap_slow)
  ldap_huge          LDAP: bind answered, a 100 MB attribute value streamed
  ldap_silent        LDAP: accepts, answers nothing
  ldap_endless       LDAP: bind answered, every search answered by small
                     entries without end
  ldap_slow_bind     LDAP: the bind answered a byte at a time
  ldap_drip          LDAP: bind answered, a search answered one byte a second
  ldap_stall         LDAP: bind answered, half of a search's answer, then silence
  blackhole          a port whose connects never complete (its one-place
                     queue is kept full, later SYNs are dropped)
  slow_big_http      HTTP reply announcing 3 MiB, sent at 1 MiB/s
  drip_http          a 49-byte HTTP reply, one byte a second
  drip_pem           a PEM block, one byte a second
  trickle_crl        HTTP reply announcing a CRL of 7.5 MiB, one byte a second
  endless_crl        HTTP reply without length: a DER header announcing 1 GiB,
                     then zeros without end
  chunked_crl        the fixture's CRL (crl.der) in chunked transfer coding,
                     with a chunk extension and a trailer
  malformed_crl      by the path asked: /short the fixture's CRL, 100 bytes
                     short of its Content-Length, then a close; /status a
                     status code of 22 digits; /length a Content-Length of
                     10^12; /header an 8 MiB header line
  large_crl          a CRL of 60,000 entries (about 2 MB, large.der) with its
                     length, sent in pieces of many sizes
  proxy_realms       an HTTP proxy that answers every request 407 with a realm
                     of its own each time
  control            GET /log/<name> gives what <name> received (JSON)
"""
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from net_peers import guarded  # noqa: E402

HOST = "127.0.0.1"
CREDENTIALS = {"proxy_a": ("pa-user", "pa-secret-1"), "proxy_b": ("pb-user", "pb-secret-2"),
               "relay_proxy": ("relay-user", "relay-secret-3")}

logs = {}
log_lock = threading.Lock()
ports = {}


def record(name, text):
    with log_lock:
        logs.setdefault(name, []).append(text)


def listen(name, handler):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((HOST, 0))
    listener.listen(64)
    ports[name] = listener.getsockname()[1]

    def loop():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=guarded, args=(handler, conn), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()


def read_head(conn, limit=1 << 20):
    data = b""
    while b"\r\n\r\n" not in data:
        part = conn.recv(65536)
        if not part:
            return data, b""
        data += part
        if len(data) > limit:
            break
    head, _, rest = data.partition(b"\r\n\r\n")
    return head, rest


def read_request(conn):
    head, rest = read_head(conn)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    while len(rest) < length:
        part = conn.recv(65536)
        if not part:
            break
        rest += part
    return head, rest


def reply(conn, status, body=b"", headers=()):
    text = "HTTP/1.0 %s\r\n" % status
    for k, v in headers:
        text += "%s: %s\r\n" % (k, v)
    text += "Content-Length: %d\r\n\r\n" % len(body)
    conn.sendall(text.encode() + body)


def hold(conn, seconds=60):
    conn.settimeout(seconds)
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


# ---- HTTP parties ------------------------------------------------------------------

def proxy_for(name):
    user, password = CREDENTIALS[name]
    token = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
    realm = name + "-realm"

    def handler(conn):
        head, body = read_request(conn)
        if not head:
            return
        record(name, head.decode(errors="replace"))
        lines = head.split(b"\r\n")
        method, target, _ = lines[0].decode().split(" ", 2)
        if method == "GET" and target == "/probe":
            return reply(conn, "200 OK", b"proxy")
        given = None
        for line in lines[1:]:
            if line.lower().startswith(b"proxy-authorization:"):
                given = line.split(b":", 1)[1].strip().decode()
        if given != "Basic " + token:
            return reply(conn, "407 Proxy Authentication Required", b"who are you",
                         [("Proxy-Authenticate", 'Basic realm="%s"' % realm)])
        # Forwarded in origin form without the proxy's own headers.
        rest = target.split("://", 1)[1]
        authority, _, path = rest.partition("/")
        host, _, port = authority.partition(":")
        upstream = socket.create_connection((host, int(port or 80)), timeout=10)
        out = [("%s /%s HTTP/1.0" % (method, path)).encode()]
        out += [line for line in lines[1:] if not line.lower().startswith((b"proxy-authorization:",
                                                                          b"proxy-connection:"))]
        upstream.sendall(b"\r\n".join(out) + b"\r\n\r\n" + body)
        while True:
            part = upstream.recv(65536)
            if not part:
                break
            conn.sendall(part)
        upstream.close()
    return handler


def responder_basic(conn):
    head, _ = read_request(conn)
    record("responder_a", head.decode(errors="replace"))
    reply(conn, "401 Unauthorized", b"no", [("WWW-Authenticate", 'Basic realm="responder-a"')])


def responder_digest(conn):
    head, _ = read_request(conn)
    record("responder_b", head.decode(errors="replace"))
    reply(conn, "401 Unauthorized", b"no",
          [("WWW-Authenticate", 'Digest realm="responder-b", nonce="n0nce", qop="auth", algorithm=MD5')])


def responder_ok(conn):
    head, _ = read_request(conn)
    record("responder_ok", head.decode(errors="replace"))
    reply(conn, "200 OK", bytes.fromhex("30030a0103"), [("Content-Type", "application/ocsp-response")])


def relay_proxy(conn):
    head, body = read_request(conn)
    if not head:
        return
    record("relay_proxy", head.decode(errors="replace"))
    lines = head.split(b"\r\n")
    method, target, _ = lines[0].decode().split(" ", 2)
    if method == "GET" and target == "/probe":
        return reply(conn, "200 OK", b"relay")
    authority, _, path = target.split("://", 1)[-1].partition("/")
    host, _, port = authority.partition(":")
    if host != HOST:
        return reply(conn, "502 Bad Gateway", b"unreachable")
    upstream = socket.create_connection((host, int(port or 80)), timeout=10)
    upstream.sendall(b"\r\n".join([("%s /%s HTTP/1.0" % (method, path)).encode()] + lines[1:]) + b"\r\n\r\n" + body)
    while True:
        part = upstream.recv(65536)
        if not part:
            break
        conn.sendall(part)
    upstream.close()


def responder_407(conn):
    head, _ = read_request(conn)
    record("responder_407", head.decode(errors="replace"))
    if b"authorization:" in head.lower():
        return reply(conn, "200 OK", bytes.fromhex("30030a0103"), [("Content-Type", "application/ocsp-response")])
    reply(conn, "407 Proxy Authentication Required", b"no",
          [("Proxy-Authenticate", 'Basic realm="relayed"')])


def drip(conn, data, pause=0.25):
    for i in range(len(data)):
        conn.sendall(data[i:i + 1])
        time.sleep(pause)


def slow_http(conn):
    read_head(conn)
    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 400\r\n\r\n")
    drip(conn, b"\x30" * 400)


def slow_pem(conn):
    read_head(conn)
    conn.sendall(b"-----BEGIN PRIVACY-ENHANCED MESSAGE-----\r\n")
    drip(conn, b"A" * 400)


def silent_http(conn):
    read_head(conn)
    hold(conn)


def half_http(conn):
    read_head(conn)
    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhalf of it")
    hold(conn)


def huge_ocsp(conn):
    read_request(conn)
    size = 100 * 1024 * 1024
    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % (size + 6) + b"\x30\x84" + size.to_bytes(4, "big"))
    block = bytes(1 << 20)
    for _ in range(100):
        conn.sendall(block)
    hold(conn, 10)


def header_burst(conn):
    read_head(conn)
    filler = "".join("X-Filler-%05d: %s\r\n" % (i, "f" * 60) for i in range(1000))
    conn.sendall(("HTTP/1.0 200 OK\r\n" + filler + "Content-Length: 5\r\n\r\n").encode() +
                 bytes.fromhex("30030a0103"))
    hold(conn, 10)


def header_digest(conn):
    head, _ = read_request(conn)
    record("header_digest", head.decode(errors="replace"))
    proxy = b"/proxy" in head.split(b"\r\n")[0]
    filler = "".join("X-Filler-%05d: %s\r\n" % (i, "f" * 60) for i in range(1000))
    name = "Proxy-Authenticate" if proxy else "WWW-Authenticate"
    status = "407 Proxy Authentication Required" if proxy else "401 Unauthorized"
    challenge = '%s: Digest realm="burst", nonce="n0nce", qop="auth", algorithm=MD5\r\n' % name
    conn.sendall(("HTTP/1.0 %s\r\n" % status + challenge + filler + "Content-Length: 5\r\n\r\n").encode() +
                 bytes.fromhex("30030a0103"))
    hold(conn, 10)


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            return None
        data += part
    return data


def socks_cut(conn):
    """Greeting answered "no authentication"; the connect reply is cut after
    5 of its 10 bytes, or after 3 when bit 1 of the target port is set. Odd
    ports close at once after the bytes, even ports after a pause, so that
    the close comes as an event of its own."""
    greeting = recv_exact(conn, 2)
    if greeting is None:
        return
    methods = recv_exact(conn, greeting[1])
    if methods is None:
        return
    record("socks_cut", "greeting")
    conn.sendall(b"\x05\x00")
    request = recv_exact(conn, 4)
    if request is None:
        return
    if request[3] == 1:
        rest = recv_exact(conn, 6)
    elif request[3] == 3:
        n = recv_exact(conn, 1)
        rest = n + recv_exact(conn, n[0] + 2)
    else:
        return
    port = int.from_bytes(rest[-2:], "big")
    record("socks_cut", "connect %d" % port)
    cut = {0: 5, 1: 3}[(port // 2) % 2]
    conn.sendall(b"\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50"[:cut])
    if port % 2 == 0:
        time.sleep(0.2)
    conn.shutdown(socket.SHUT_RDWR)


def slow_big_http(conn):
    read_head(conn)
    size = 3 * 1024 * 1024
    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % size + b"\x30\x84" + (size - 6).to_bytes(4, "big"))
    block = bytes(64 * 1024)
    sent = 6
    while sent < size:
        part = block[:size - sent]
        conn.sendall(part)
        sent += len(part)
        time.sleep(1 / 16)
    hold(conn, 10)


def drip_http(conn):
    read_head(conn)
    body = b"\x30\x0a" + bytes(10)
    head = b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body)
    drip(conn, (head + body)[:49].ljust(49, b"\x00"), 1.0)


def drip_pem(conn):
    read_head(conn)
    drip(conn, b"-----BEGIN PRIVACY-ENHANCED MESSAGE-----\r\n" + b"A" * 40, 1.0)


def trickle_crl(conn):
    read_head(conn)
    size = 7 * 1024 * 1024 + 512 * 1024
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size + b"\x30\x84" + (size - 6).to_bytes(4, "big"))
    drip(conn, bytes(60), 1.0)


def endless_crl(conn):
    read_head(conn)
    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/pkix-crl\r\n\r\n\x30\x84\x40\x00\x00\x00")
    block = bytes(1 << 20)
    for _ in range(2048):
        conn.sendall(block)


chunked_body = {}


def chunked_crl(conn):
    read_head(conn)
    crl = chunked_body["crl"]
    out = b"HTTP/1.1 200 OK\r\nContent-Type: application/pkix-crl\r\nTransfer-Encoding: chunked\r\n\r\n"
    step = 0
    at = 0
    while at < len(crl):
        step = step * 2 + 1
        part = crl[at:at + step]
        out += b"%x%s\r\n" % (len(part), b";piece=%d" % step if step == 3 else b"") + part + b"\r\n"
        at += len(part)
    out += b"0\r\nX-Trailer: end\r\n\r\n"
    conn.sendall(out)
    hold(conn, 10)


def malformed_crl(conn):
    head, _ = read_head(conn)
    path = head.split(b" ")[1] if head.count(b" ") >= 2 else b""
    crl = chunked_body["crl"]
    if path == b"/short":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % (len(crl) + 100) + crl)
        conn.shutdown(socket.SHUT_WR)
    elif path == b"/status":
        conn.sendall(b"HTTP/1.1 2000000000000000000000 OK\r\nContent-Length: 3\r\n\r\nabc")
    elif path == b"/length":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % 10 ** 12 + bytes(1 << 20))
    elif path == b"/header":
        conn.sendall(b"HTTP/1.1 200 OK\r\nX-A: " + b"a" * (8 << 20) + b"\r\nContent-Length: 3\r\n\r\nabc")
    hold(conn, 10)


def large_crl(conn):
    read_head(conn)
    crl = chunked_body["large"]
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/pkix-crl\r\nContent-Length: %d\r\n\r\n" % len(crl))
    # Pieces that end anywhere in an entry.
    at, step = 0, 1
    while at < len(crl):
        step = step * 3 % 65537 or 1
        conn.sendall(crl[at:at + step])
        at += step
    hold(conn, 10)


realm_count = [0]


def proxy_realms(conn):
    head, _ = read_request(conn)
    if not head:
        return
    record("proxy_realms", head.decode(errors="replace"))
    if head.startswith(b"GET /probe "):
        return reply(conn, "200 OK", b"realms")
    with log_lock:
        realm_count[0] += 1
        realm = "realm-%d" % realm_count[0]
    reply(conn, "407 Proxy Authentication Required", b"who are you",
          [("Proxy-Authenticate", 'Basic realm="%s"' % realm)])


def blackhole():
    """A listener that never accepts, its queue filled by one connection."""
    listener = socket.socket()
    listener.bind((HOST, 0))
    listener.listen(0)
    ports["blackhole"] = listener.getsockname()[1]
    filler = socket.create_connection((HOST, ports["blackhole"]), timeout=5)
    return listener, filler


def big_pem(conn):
    read_head(conn)
    conn.sendall(b"-----BEGIN PRIVACY-ENHANCED MESSAGE-----\r\n")
    line = b" " + b"Q" * 62 + b"\r\n"
    block = line * 1024
    for _ in range(64):
        conn.sendall(block)
    hold(conn, 10)


# ---- LDAP ---------------------------------------------------------------------------

def ber_length(n):
    if n < 0x80:
        return bytes([n])
    octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(octets)]) + octets


def tlv(tag, body):
    return bytes([tag]) + ber_length(len(body)) + body


def ldap_message(msgid, op):
    return tlv(0x30, tlv(0x02, bytes([msgid])) + op)


def ldap_result(code, tag, referral=None):
    body = tlv(0x0A, bytes([code])) + tlv(0x04, b"") + tlv(0x04, b"")
    if referral:
        body += tlv(0xA3, tlv(0x04, referral.encode()))
    return tlv(tag, body)


def read_ldap(conn):
    """One LDAP message: (message id, operation tag), or None at the end."""
    head = b""
    while len(head) < 2:
        part = conn.recv(2 - len(head))
        if not part:
            return None
        head += part
    n = head[1]
    if n & 0x80:
        extra = b""
        while len(extra) < (n & 0x7F):
            part = conn.recv((n & 0x7F) - len(extra))
            if not part:
                return None
            extra += part
        n = int.from_bytes(extra, "big")
    body = b""
    while len(body) < n:
        part = conn.recv(n - len(body))
        if not part:
            return None
        body += part
    msgid = body[2]  # INTEGER of one octet (the client's ids stay small here)
    return msgid, body[3]


def ldap_server(name, on_search):
    def handler(conn):
        while True:
            message = read_ldap(conn)
            if message is None:
                return
            msgid, op = message
            if op == 0x60:  # bind
                record(name, "bind")
                conn.sendall(ldap_message(msgid, ldap_result(0, 0x61)))
            elif op == 0x63:  # search
                record(name, "search")
                on_search(conn, msgid)
            elif op == 0x42:  # unbind
                return
    return handler


def slow_search(conn, msgid):
    value = b"\x30" * 200
    attr = tlv(0x30, tlv(0x04, b"certificateRevocationList;binary") + tlv(0x31, tlv(0x04, value)))
    entry = tlv(0x64, tlv(0x04, b"o=slow") + tlv(0x30, attr))
    drip(conn, ldap_message(msgid, entry))


def drip_search(conn, msgid):
    value = b"\x30" * 200
    attr = tlv(0x30, tlv(0x04, b"certificateRevocationList;binary") + tlv(0x31, tlv(0x04, value)))
    drip(conn, ldap_message(msgid, tlv(0x64, tlv(0x04, b"o=drip") + tlv(0x30, attr))), 1.0)


def stall_search(conn, msgid):
    value = b"\x30" * 4000
    attr = tlv(0x30, tlv(0x04, b"certificateRevocationList;binary") + tlv(0x31, tlv(0x04, value)))
    answer = ldap_message(msgid, tlv(0x64, tlv(0x04, b"o=stall") + tlv(0x30, attr)))
    conn.sendall(answer[:len(answer) // 2])
    time.sleep(60)


def referral_search(conn, msgid):
    url = "ldap://%s:%d/o=elsewhere" % (HOST, ports["ldap_elsewhere"])
    conn.sendall(ldap_message(msgid, ldap_result(10, 0x65, url)))


def huge_search(conn, msgid):
    size = 100 * 1024 * 1024
    attr_name = tlv(0x04, b"certificateRevocationList;binary")
    value_head = b"\x04\x84" + size.to_bytes(4, "big")
    set_len = len(value_head) + size
    attr_len = len(attr_name) + 2 + 4 + set_len
    dn = tlv(0x04, b"o=huge")
    attrs_len = 2 + 4 + attr_len
    entry_len = len(dn) + 2 + 4 + attrs_len
    msg_body = tlv(0x02, bytes([msgid]))
    msg_len = len(msg_body) + 2 + 4 + entry_len
    head = (b"\x30\x84" + msg_len.to_bytes(4, "big") + msg_body + b"\x64\x84" + entry_len.to_bytes(4, "big") + dn +
            b"\x30\x84" + attrs_len.to_bytes(4, "big") + b"\x30\x84" + attr_len.to_bytes(4, "big") + attr_name +
            b"\x31\x84" + set_len.to_bytes(4, "big") + value_head)
    conn.sendall(head)
    block = bytes(1 << 20)
    try:
        for _ in range(100):
            conn.sendall(block)
    except OSError:
        return
    conn.sendall(ldap_message(msgid, ldap_result(0, 0x65)))


def endless_search(conn, msgid):
    def entry(i):
        attrs = b"".join(tlv(0x30, tlv(0x04, name) + tlv(0x31, tlv(0x04, value)))
                         for name, value in ((b"cn", b"Entry %d" % i), (b"mail", b"e%d@example.test" % i)))
        return ldap_message(msgid, tlv(0x64, tlv(0x04, b"cn=Entry %d,o=endless" % i) + tlv(0x30, attrs)))
    i = 0
    try:
        while True:
            conn.sendall(b"".join(entry(i + k) for k in range(200)))
            i += 200
    except OSError:
        return


def ldap_slow_bind(conn):
    while True:
        message = read_ldap(conn)
        if message is None:
            return
        msgid, op = message
        if op == 0x60:
            record("ldap_slow_bind", "bind")
            drip(conn, ldap_message(msgid, ldap_result(0, 0x61)), 0.5)
        elif op == 0x42:
            return


def ldap_silent(conn):
    record("ldap_silent", "connect")
    hold(conn)


# ---- control ------------------------------------------------------------------------

def control(conn):
    head, _ = read_request(conn)
    target = head.split(b" ")[1].decode()
    if target.startswith("/log/"):
        with log_lock:
            body = json.dumps(logs.get(target[5:], [])).encode()
        return reply(conn, "200 OK", body)
    if target.startswith("/clear"):
        with log_lock:
            logs.clear()
        return reply(conn, "200 OK", b"cleared")
    return reply(conn, "404 Not Found")


# ---- probes: each server answers its own protocol before READY --------------------

def probe_http(port, request, expect, deadline):
    while time.time() < deadline:
        try:
            with socket.create_connection((HOST, port), timeout=2) as s:
                s.sendall(request)
                data = b""
                while expect not in data:
                    part = s.recv(4096)
                    if not part:
                        break
                    data += part
                if expect in data:
                    return True
        except OSError:
            pass
    return False


def probe_ldap(port, deadline):
    bind = ldap_message(1, tlv(0x60, tlv(0x02, b"\x03") + tlv(0x04, b"") + tlv(0x80, b"")))
    while time.time() < deadline:
        try:
            with socket.create_connection((HOST, port), timeout=2) as s:
                s.sendall(bind)
                answer = s.recv(64)
                s.sendall(ldap_message(2, tlv(0x42, b"")))
                if answer[:1] == b"\x30" and b"\x61" in answer:
                    return True
        except OSError:
            pass
    return False


def main():
    d = tempfile.mkdtemp(prefix="qv-hostile-")
    try:
        # A self-signed certificate without a responder address: the checks
        # go to the configured responder.
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:1024", "-nodes", "-subj", "/CN=Hostile Test",
                        "-keyout", "self.key", "-out", "self.der", "-outform", "DER", "-days", "30"], cwd=d,
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A CRL of that certificate, served in chunks.
        with open(os.path.join(d, "ca.cnf"), "w") as f:
            f.write("[ca]\ndefault_ca = own\n[own]\ndatabase = index.txt\ncrlnumber = crlnumber\n"
                    "default_md = sha256\ndefault_crl_days = 30\n")
        open(os.path.join(d, "index.txt"), "w").close()
        with open(os.path.join(d, "crlnumber"), "w") as f:
            f.write("1000\n")
        quiet = dict(cwd=d, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["openssl", "x509", "-inform", "DER", "-in", "self.der", "-out", "self.pem"], **quiet)
        subprocess.run(["openssl", "ca", "-gencrl", "-config", "ca.cnf", "-keyfile", "self.key", "-cert", "self.pem",
                        "-out", "crl.pem"], **quiet)
        subprocess.run(["openssl", "crl", "-in", "crl.pem", "-outform", "DER", "-out", "crl.der"], **quiet)
        with open(os.path.join(d, "crl.der"), "rb") as f:
            chunked_body["crl"] = f.read()
        # A large CRL of the same CA: serials of 1 to 20 octets, every third
        # entry with a reason code.
        with open(os.path.join(d, "large.cnf"), "w") as f:
            f.write("[ca]\ndefault_ca = own\n[own]\ndatabase = large.txt\ncrlnumber = crlnumber\n"
                    "default_md = sha256\ndefault_crl_days = 30\n")
        seen = set()
        with open(os.path.join(d, "large.txt"), "w") as f:
            value = 1
            while len(seen) < 60000:
                value = (value * 6364136223846793005 + 1442695040888963407) % (1 << 64)
                octets = 1 + value % 20
                serial = ((value << 64 | value * 31) % (1 << (8 * octets - 1))) | 1
                if serial in seen:
                    continue
                seen.add(serial)
                reason = ",keyCompromise" if len(seen) % 3 == 0 else ""
                f.write("R\t301231000000Z\t250101000000Z%s\t%0*X\tunknown\t/CN=x\n" % (reason, 2 * octets, serial))
        subprocess.run(["openssl", "ca", "-gencrl", "-config", "large.cnf", "-keyfile", "self.key", "-cert", "self.pem",
                        "-out", "large.pem"], **quiet)
        subprocess.run(["openssl", "crl", "-in", "large.pem", "-outform", "DER", "-out", "large.der"], **quiet)
        with open(os.path.join(d, "large.der"), "rb") as f:
            chunked_body["large"] = f.read()
        for name in ("proxy_a", "proxy_b"):
            listen(name, proxy_for(name))
        listen("responder_a", responder_basic)
        listen("responder_b", responder_digest)
        listen("responder_ok", responder_ok)
        listen("large_crl", large_crl)
        listen("malformed_crl", malformed_crl)
        listen("relay_proxy", relay_proxy)
        listen("responder_407", responder_407)
        listen("slow_http", slow_http)
        listen("slow_pem", slow_pem)
        listen("silent_http", silent_http)
        listen("half_http", half_http)
        listen("huge_ocsp", huge_ocsp)
        listen("header_burst", header_burst)
        listen("big_pem", big_pem)
        listen("header_digest", header_digest)
        listen("socks_cut", socks_cut)
        listen("ldap_slow", ldap_server("ldap_slow", slow_search))
        listen("ldap_referral", ldap_server("ldap_referral", referral_search))
        listen("ldap_elsewhere", ldap_server("ldap_elsewhere", slow_search))
        listen("ldap_huge", ldap_server("ldap_huge", huge_search))
        listen("ldap_silent", ldap_silent)
        listen("ldap_endless", ldap_server("ldap_endless", endless_search))
        listen("ldap_slow_bind", ldap_slow_bind)
        listen("ldap_drip", ldap_server("ldap_drip", drip_search))
        listen("ldap_stall", ldap_server("ldap_stall", stall_search))
        listen("slow_big_http", slow_big_http)
        listen("drip_http", drip_http)
        listen("drip_pem", drip_pem)
        listen("trickle_crl", trickle_crl)
        listen("endless_crl", endless_crl)
        listen("chunked_crl", chunked_crl)
        listen("proxy_realms", proxy_realms)
        held = blackhole()  # noqa: F841 (kept open until the end)
        listen("control", control)
        deadline = time.time() + 30
        missing = []
        get = b"GET /probe HTTP/1.0\r\n\r\n"
        for name, expect in (("proxy_a", b"proxy"), ("proxy_b", b"proxy"), ("relay_proxy", b"relay"),
                             ("responder_407", b"407"), ("responder_a", b"401"),
                             ("responder_b", b"401"), ("responder_ok", b"200"), ("control", b"404"),
                             ("proxy_realms", b"realms")):
            if not probe_http(ports[name], get, expect, deadline):
                missing.append(name)
        for name in ("ldap_slow", "ldap_referral", "ldap_elsewhere", "ldap_huge", "ldap_endless", "ldap_drip",
                     "ldap_stall"):
            if not probe_ldap(ports[name], deadline):
                missing.append(name)
        with log_lock:
            logs.clear()
        info = {"dir": d, "ports": ports, "missing": missing}
        for name, (user, password) in CREDENTIALS.items():
            info[name + "_user"] = user
            info[name + "_password"] = password
        print("READY " + json.dumps(info), flush=True)
        sys.stdin.read()
    finally:
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
