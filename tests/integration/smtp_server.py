#!/usr/bin/env python3
"""A recording SMTP server for the integration tests, on aiosmtpd.

Usage: smtp_server.py PORT OUTDIR USER PASSWORD

Listens on 127.0.0.1:PORT, requires AUTH (PLAIN or LOGIN, no TLS) before
MAIL FROM, refuses any recipient whose address starts with "refuse", and
writes each accepted message as OUTDIR/N.eml (the data as received, after
the transparency dots are removed) with OUTDIR/N.json holding its envelope.
"""
import asyncio
import json
import os
import signal
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class RecordingHandler:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("refuse"):
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, str(self.count))
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content or b"")
        with open(base + ".json.tmp", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "login": (session.login_data or b"").decode("latin-1")
                       if isinstance(session.login_data, bytes) else str(session.login_data)}, f)
        # The JSON file appears last and whole: a reader that sees it may
        # read both.
        os.rename(base + ".eml.tmp", base + ".eml")
        os.rename(base + ".json.tmp", base + ".json")
        return "250 Message accepted for delivery"


def main():
    # Plain-text AUTH is what the client under test speaks; say so once here
    # instead of in every test log.
    warnings.simplefilter("ignore")
    port, outdir, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == user.encode() and auth_data.password == password.encode())
        return AuthResult(success=ok, handled=False)

    controller = Controller(RecordingHandler(outdir), hostname="127.0.0.1", port=port,
                            authenticator=authenticator, auth_required=True,
                            auth_require_tls=False, ready_timeout=10)
    controller.start()
    print("READY", flush=True)
    # Nothing to flush: every message is on disk before it is acknowledged.
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    signal.pause()


if __name__ == "__main__":
    main()
