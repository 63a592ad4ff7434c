#!/usr/bin/python3
"""A small SMTP server for the mail tests.

    smtp_server.py --mode plain|starttls|implicit --user U --password P --out DIR
                   [--cert FILE --key FILE]

Listens on 127.0.0.1 at a free port and prints "PORT <n>" once it accepts
connections. Only the one user/password may log in (LOGIN or PLAIN), and a mail
is only accepted after a login; each login tried becomes DIR/auth-<n>.json (the
user, whether the password was the right one, whether the connection was
encrypted). Each accepted mail becomes DIR/mail-<n>.json:
the envelope, whether the connection was encrypted, the raw message, and the
message as a mail client decodes it (headers, addresses, body). The server ends
when its standard input closes, so it never outlives the test that started it.

Needs Debian's python3-aiosmtpd, which loads only in Debian's own interpreter.
"""

import argparse
import base64
import email
import email.policy
import json
import logging
import os
import ssl
import sys
import threading
import warnings

from email.headerregistry import AddressHeader, HeaderRegistry

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


# The read-receipt header holds addresses too; decode it as a mail client would.
HEADERS = HeaderRegistry()
HEADERS.map_to_type("disposition-notification-to", AddressHeader)
POLICY = email.policy.default.clone(header_factory=HEADERS)


class FreePortController(Controller):
    """Binds port 0 and learns the port the system chose before the start check."""

    def _trigger_server(self):
        self.port = self.server.sockets[0].getsockname()[1]
        super()._trigger_server()


def write_record(out_dir, name, record):
    # Written aside and renamed, so a reader never sees half a file.
    tmp = os.path.join(out_dir, "." + name + ".tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(record, f, ensure_ascii=False)
    os.rename(tmp, os.path.join(out_dir, name))


class Authenticator:
    def __init__(self, user, password, out_dir):
        self.user = user.encode()
        self.password = password.encode()
        self.out_dir = out_dir
        self.count = 0
        self.lock = threading.Lock()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        login = isinstance(auth_data, LoginPassword)
        ok = login and auth_data.login == self.user and auth_data.password == self.password
        with self.lock:
            self.count += 1
            name = "auth-%03d.json" % self.count
        # Recorded before the client hears the answer.
        write_record(self.out_dir, name, {
            "mechanism": mechanism,
            "user": auth_data.login.decode("utf-8", "replace") if login else None,
            "password_matches": bool(ok),
            "tls": server.transport.get_extra_info("ssl_object") is not None,
        })
        return AuthResult(success=ok, handled=False)


class MailWriter:
    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=POLICY)
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "authenticated": bool(session.authenticated),
            "raw": base64.b64encode(raw).decode("ascii"),
            "headers": {k.lower(): str(v) for k, v in msg.items()},
            "from": addresses(msg, "From"),
            "to": addresses(msg, "To"),
            "disposition_notification_to": addresses(msg, "Disposition-Notification-To"),
            "content_type": msg.get_content_type(),
            "charset": msg.get_content_charset(),
            "body": msg.get_content() if not msg.is_multipart() else None,
        }
        with self.lock:
            self.count += 1
            name = "mail-%03d.json" % self.count
        write_record(self.out_dir, name, record)
        return "250 OK"


def addresses(msg, header):
    value = msg[header]
    if value is None:
        return []
    return [{"name": a.display_name, "address": a.addr_spec} for a in value.addresses]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", choices=["plain", "starttls", "implicit"], required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()

    # Plain login without TLS is what the plain test wants; keep the server quiet about it.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)

    tls = None
    if args.mode != "plain":
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)

    options = dict(
        hostname="127.0.0.1",
        port=0,
        server_hostname="localhost",
        authenticator=Authenticator(args.user, args.password, args.out),
        auth_required=True,
    )
    if args.mode == "plain":
        options.update(auth_require_tls=False)
    elif args.mode == "starttls":
        # No login and no mail before STARTTLS: a client that skips it fails.
        options.update(tls_context=tls, require_starttls=True, auth_require_tls=True)
    else:
        # The whole connection is TLS; the server's STARTTLS bookkeeping does not see it.
        options.update(ssl_context=tls, auth_require_tls=False)

    controller = FreePortController(MailWriter(args.out), **options)
    controller.start()
    print("PORT %d" % controller.port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
