#!/usr/bin/env python3
"""A recording SMTP server for the integration tests, on aiosmtpd.

Usage: smtp_server.py PORT OUTDIR USER PASSWORD [implicit|starttls CERT KEY]

Listens on 127.0.0.1:PORT, requires AUTH (PLAIN, LOGIN or CRAM-MD5) before
MAIL FROM, refuses any recipient whose address starts with "refuse", and
writes each accepted message as OUTDIR/N.eml (the data as received, after
the transparency dots are removed) with OUTDIR/N.json holding its envelope.
Each log-in attempt adds "MECHANISM tls" or "MECHANISM plain" to
OUTDIR/auth.log: whether the connection was encrypted when it came.

With "implicit" the server speaks TLS from the first byte; with "starttls"
it offers STARTTLS and requires it before anything else.
"""
import asyncio
import hmac
import json
import os
import secrets
import signal
import ssl
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def note_auth(server, outdir, mechanism):
    encrypted = server.transport is not None and server.transport.get_extra_info("ssl_object") is not None
    with open(os.path.join(outdir, "auth.log"), "a") as f:
        f.write("%s %s\n" % (mechanism, "tls" if encrypted else "plain"))


class RecordingHandler:
    def __init__(self, outdir, user, password):
        self.outdir = outdir
        self.user = user.encode()
        self.password = password.encode()
        self.count = 0

    async def auth_CRAM__MD5(self, server, args):
        challenge = ("<%s@quillmoor.test>" % secrets.token_hex(8)).encode()
        answer = await server.challenge_auth(challenge)
        note_auth(server, self.outdir, "CRAM-MD5")
        if not isinstance(answer, bytes) or b" " not in answer:
            return AuthResult(success=False, handled=False)
        user, digest = answer.rsplit(b" ", 1)
        expected = hmac.new(self.password, challenge, "md5").hexdigest().encode()
        ok = user == self.user and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False, auth_data=user)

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
    mode = sys.argv[5] if len(sys.argv) > 7 else ""

    def authenticator(server, session, envelope, mechanism, auth_data):
        note_auth(server, outdir, mechanism)
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == user.encode() and auth_data.password == password.encode())
        return AuthResult(success=ok, handled=False)

    tls = {}
    if mode:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[6], sys.argv[7])
        if mode == "implicit":
            tls = {"ssl_context": context}
        else:
            tls = {"tls_context": context, "require_starttls": True}
    controller = Controller(RecordingHandler(outdir, user, password), hostname="127.0.0.1", port=port,
                            authenticator=authenticator, auth_required=True,
                            auth_require_tls=False, ready_timeout=10, **tls)
    controller.start()
    print("READY", flush=True)
    # Nothing to flush: every message is on disk before it is acknowledged.
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    signal.pause()


if __name__ == "__main__":
    main()
