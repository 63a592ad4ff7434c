#!/usr/bin/python3
"""A small FTP server for the update tests.

    ftp_server.py --root DIR --user U --password P [--tls CERT KEY] [--rate BYTES]

Serves DIR to the one user/password on 127.0.0.1 at a free port (active and
passive mode) and prints "PORT <n>" once it accepts connections. Each login is
also printed ("LOGIN <user>"), and each download asked for ("RETR <path>"), so
a test can tell whether a client came and what it fetched.

--tls: TLS required on the control and on the data connection (a client that
does not start TLS cannot log in; see DataTLS for the one adjustment). --rate: data sent at about that many bytes
per second.

The server ends when its standard input closes, so it never outlives the test
that started it.

Needs Debian's python3-pyftpdlib (and python3-openssl for --tls), which load
only in Debian's own interpreter.
"""

import argparse
import logging
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def reporting(base):
    class Handler(base):
        def on_login(self, username):
            print("LOGIN " + username, flush=True)

        def ftp_RETR(self, file):
            print("RETR " + self.fs.fs2ftp(file), flush=True)
            return super().ftp_RETR(file)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--rate", type=int, default=0)
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")

    if args.tls:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class DataTLS(TLS_DTPHandler):
            # Debian 12's libcurl starts TLS on a passive data connection as soon as it
            # opens, before the transfer command (as RFC 4217 allows); pyftpdlib 1.5
            # closes a data connection that speaks before its command. The handshake may
            # run; everything else is pyftpdlib's own.
            def readable(self):
                if self._ssl_accepting:
                    return True
                return super().readable()

        Handler = reporting(TLS_FTPHandler)
        Handler.certfile = args.tls[0]
        Handler.keyfile = args.tls[1]
        Handler.tls_control_required = True
        Handler.tls_data_required = True
        data = DataTLS
    else:
        Handler = reporting(FTPHandler)
        data = DTPHandler
    if args.rate:
        class Throttled(ThrottledDTPHandler, data):
            write_limit = args.rate

        data = Throttled
    Handler.dtp_handler = data
    Handler.authorizer = authorizer
    Handler.banner = "Servidor de atualizacao de teste"
    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]

    def watch_stdin():
        sys.stdin.read()
        server.close_all()

    threading.Thread(target=watch_stdin, daemon=True).start()
    print("PORT %d" % port, flush=True)
    try:
        server.serve_forever(timeout=0.2, handle_exit=False)
    except Exception:
        pass


if __name__ == "__main__":
    main()
