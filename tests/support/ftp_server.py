#!/usr/bin/python3
"""A small FTP server for tests, on one loopback address and a free port.

Prints "ftp: ready PORT" once it listens. One user with the given login and password,
rooted at --root; --read-only takes away the right to store; --perm gives pyftpdlib's own
permission letters instead (e.g. "ew": an upload-only account); --stall-after N stops reading
a stored file after N bytes and never answers again (a server that hangs mid-transfer).
The password comes from the environment (FTP_TEST_PASSWORD), never the command line.
--exit-with-parent PID ends it with the process that started it (PID), even one that was killed.
"""
import argparse
import ctypes
import os
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def end_with_parent(parent):
    """A server left behind by a killed test would keep its address. The kernel sends SIGHUP when
    the thread that started us ends; the process itself is gone once we have another parent."""
    def on_hangup(_signum, _frame):
        if os.getppid() != parent:
            sys.exit(0)  # the serving loop cleans up on SystemExit

    signal.signal(signal.SIGHUP, on_hangup)
    pr_set_pdeathsig = 1
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(pr_set_pdeathsig, int(signal.SIGHUP), 0, 0, 0) != 0:
        sys.exit("prctl: " + os.strerror(ctypes.get_errno()))
    if os.getppid() != parent:  # gone before the line above
        sys.exit("the process that started it (%d) is gone" % parent)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="kamera")
    parser.add_argument("--read-only", action="store_true")
    parser.add_argument("--perm", default="")
    parser.add_argument("--stall-after", type=int, default=-1)
    parser.add_argument("--exit-with-parent", type=int, default=0, metavar="PID")
    args = parser.parse_args()
    if not args.address.startswith("127."):
        sys.exit("loopback addresses only")
    if args.exit_with_parent:
        end_with_parent(args.exit_with_parent)

    authorizer = DummyAuthorizer()
    perm = args.perm or ("elr" if args.read_only else "elradfmw")
    authorizer.add_user(args.user, os.environ.get("FTP_TEST_PASSWORD", ""), args.root, perm=perm)

    stalled = []  # kept so their sockets stay open

    class StallingDTP(DTPHandler):
        def handle_read(self):
            super().handle_read()
            if self.tot_bytes_received >= args.stall_after and self not in stalled:
                # Off the event loop, socket open: nothing more is read or answered.
                self.del_channel()
                stalled.append(self)

        handle_read_event = handle_read  # the loop calls this name

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.passive_ports = None
    Handler.timeout = 60
    # Answer a refused login at once, not after the usual delay.
    Handler.auth_failed_timeout = 0.05
    if args.stall_after >= 0:
        Handler.dtp_handler = StallingDTP

    server = FTPServer((args.address, 0), Handler)
    print("ftp: ready %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(timeout=0.2, blocking=True, handle_exit=True)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.WARNING)
    main()
