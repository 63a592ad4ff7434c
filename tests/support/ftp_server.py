#!/usr/bin/python3
"""A small FTP server for the update tests.

    ftp_server.py --root DIR --user U --password P

Serves DIR to the one user/password on 127.0.0.1 at a free port (active and
passive mode) and prints "PORT <n>" once it accepts connections. Each login
is also printed ("LOGIN <user>"), so a test can tell whether a client came.
The server ends when its standard input closes, so it never outlives the test
that started it.

Needs Debian's python3-pyftpdlib, which loads only in Debian's own interpreter.
"""

import argparse
import logging
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class Handler(FTPHandler):
    def on_login(self, username):
        print("LOGIN " + username, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")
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
