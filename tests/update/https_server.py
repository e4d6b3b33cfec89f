#!/usr/bin/python3
"""HTTPS test server for the update check, on a loopback address.

Makes its own test CA and a server certificate for --address (with --untrusted the server
certificate is signed by a second CA that is not written out), writes the trusted CA to
<certs>/ca.pem, serves the files under --root and prints "ready PORT".

For a served file P: P.status holds another status code to send with it; P.stall makes the
reply announce more bytes than P holds, send P and then send nothing more. Every request's
path is appended to <certs>/requests.log.
"""
import argparse
import datetime
import http.server
import ipaddress
import os
import shutil
import ssl
import sys
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID


def make_ca(name):
    key = ec.generate_private_key(ec.SECP256R1())
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                         crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
            .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
            .sign(key, hashes.SHA256()))
    return key, cert


def make_server_cert(ca_key, ca_cert, address):
    key = ec.generate_private_key(ec.SECP256R1())
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, address)]))
            .issuer_name(ca_cert.subject).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address(address))]),
                           critical=False)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), critical=False)
            .sign(ca_key, hashes.SHA256()))
    return key, cert


def pem_cert(cert):
    return cert.public_bytes(serialization.Encoding.PEM)


def pem_key(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--certs", required=True)
    parser.add_argument("--untrusted", action="store_true")
    parser.add_argument("--lifetime", type=float, default=900)
    parser.add_argument("--ignore-stdin", action="store_true", help="run for --lifetime whatever stdin does")
    args = parser.parse_args()

    trusted_key, trusted_cert = make_ca("Kavrel test CA")
    signer_key, signer_cert = (make_ca("Someone else's CA") if args.untrusted else (trusted_key, trusted_cert))
    server_key, server_cert = make_server_cert(signer_key, signer_cert, args.address)
    with open(os.path.join(args.certs, "ca.pem"), "wb") as f:
        f.write(pem_cert(trusted_cert))
    chain = os.path.join(args.certs, "server-chain.pem")
    key_file = os.path.join(args.certs, "server-key.pem")
    with open(chain, "wb") as f:
        f.write(pem_cert(server_cert))
    with open(key_file, "wb") as f:
        f.write(pem_key(server_key))
    log_path = os.path.join(args.certs, "requests.log")
    log_lock = threading.Lock()
    root = os.path.realpath(args.root)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            with log_lock, open(log_path, "a") as log:
                log.write(self.path + "\n")
            path = os.path.realpath(os.path.join(root, self.path.split("?")[0].lstrip("/")))
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                body = b"<html><body>404 Not Found</body></html>"
                self.send_response(404)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            status = 200
            if os.path.exists(path + ".status"):
                with open(path + ".status") as f:
                    status = int(f.read().strip())
            size = os.path.getsize(path)
            stall = os.path.exists(path + ".stall")
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size + (1 << 20) if stall else size))
            self.end_headers()
            with open(path, "rb") as f:
                shutil.copyfileobj(f, self.wfile, 65536)
            self.wfile.flush()
            if stall:
                # Keep the connection open and silent until the client gives up.
                self.close_connection = True
                deadline = time.monotonic() + args.lifetime
                while time.monotonic() < deadline:
                    time.sleep(0.2)

    server = http.server.ThreadingHTTPServer((args.address, 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(chain, key_file)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    # The test's end closes our stdin: leave with it.
    if not args.ignore_stdin:
        threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    print("ready", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
