"""SMTP servers with implicit TLS on 127.0.0.1 for the SMTP client tests.

--mode aiosmtpd runs a real aiosmtpd server with AUTH PLAIN; the other modes run a small
scripted server that misbehaves in one chosen way. Prints "READY <port>" once listening.
Received messages, recipients offered and raw client bytes are written under --out."""
import argparse
import asyncio
import base64
import json
import os
import socket
import ssl
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--mode", required=True)
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--out", required=True)
parser.add_argument("--password", default="mot de passe é")
args = parser.parse_args()

USER = b"plenora@mairie.test"
PASSWORD = args.password.encode("utf-8")


def context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    return ctx


def append(name, data):
    with open(os.path.join(args.out, name), "ab") as f:
        f.write(data)


def run_aiosmtpd():
    from aiosmtpd.smtp import SMTP, AuthResult

    class Handler:
        count = 0

        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            append("rcpt.log", address.encode("utf-8") + b"\n")
            if address in ("", "<>"):
                return "501 5.1.3 Adresse vide"
            if address.startswith("refuse"):
                return "550 5.1.1 Destinataire inconnu"
            if address.startswith("plein"):
                return "452 4.2.2 Boite pleine"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            if envelope.mail_from.startswith("lent"):
                return "451 4.3.0 Reessayez plus tard"
            if envelope.mail_from.startswith("rejet"):
                return "554 5.6.0 Message refuse"
            Handler.count += 1
            append("msg-%d.eml" % Handler.count, envelope.original_content)
            append("msg-%d.json" % Handler.count, json.dumps(
                {"from": envelope.mail_from, "to": envelope.rcpt_tos}).encode("utf-8"))
            return "250 2.0.0 Recu"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "PLAIN" and auth_data.login == USER
              and auth_data.password == PASSWORD)
        return AuthResult(success=ok, handled=False)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    factory = lambda: SMTP(Handler(), hostname="mail.test", authenticator=authenticator,
                           auth_require_tls=False)
    server = loop.run_until_complete(
        loop.create_server(factory, "127.0.0.1", 0, ssl=context()))
    print("READY", server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


def send(conn, text):
    conn.sendall(text.encode("utf-8"))


def read_line(conn, buffer):
    while b"\n" not in buffer[0]:
        data = conn.recv(65536)
        if not data:
            return None
        append("raw.bin", data)
        buffer[0] += data
    line, _, buffer[0] = buffer[0].partition(b"\n")
    return line + b"\n"


message_lock = threading.Lock()
message_count = [0]


def keep_message(data):
    """Writes one accepted message as the next "msg-N.eml"."""
    with message_lock:
        message_count[0] += 1
        append("msg-%d.eml" % message_count[0], data)


def trickle(conn, text):
    """Sends the text one byte every 200 ms, then holds the connection until the client goes."""
    try:
        for byte in text:
            conn.sendall(bytes([byte]))
            time.sleep(0.2)
        while conn.recv(65536):
            pass
    except OSError:
        pass


def endless(conn, piece):
    """Sends the piece until the client goes away."""
    try:
        while True:
            conn.sendall(piece)
    except OSError:
        pass


def scripted_session(conn, mode):
    buffer = [b""]
    if mode == "silent":
        while conn.recv(65536):
            pass
        return
    if mode == "endless-greeting":
        endless(conn, b"220 " + b"x" * 1000)
        return
    if mode == "trickle-greeting":
        trickle(conn, b"220 " + b"x" * 1000 + b"\r\n")
        return
    if mode == "greeting-refused":
        send(conn, "554 5.3.2 Pas de service ici\r\n")
    elif mode == "multiline":
        send(conn, "220-mail.test bienvenue\r\n220-deuxième ligne\r\n220 prêt\r\n")
    else:
        send(conn, "220 mail.test prêt\r\n")
    while True:
        line = read_line(conn, buffer)
        if line is None:
            return
        verb = line.split(b" ")[0].strip().upper()
        if verb == b"QUIT":
            if mode == "no-quit-reply":
                while conn.recv(65536):
                    pass
                return
            send(conn, "221 au revoir\r\n")
            return
        if mode == "greeting-refused":
            send(conn, "503 5.5.1 séquence invalide\r\n")
        elif verb == b"EHLO":
            if mode == "drop-after-ehlo":
                return
            if mode == "ehlo-421":
                send(conn, "421 4.7.0 Trop de connexions\r\n")
                return
            if mode == "odd-codes":
                send(conn, "250\r\n")
                continue
            if mode == "endless-ehlo":
                endless(conn, b"250-" + b"x" * 1000 + b"\r\n")
                return
            send(conn, "".join("250-extension %d\r\n" % i for i in range(10)) + "250 SIZE 1000000\r\n")
        elif verb == b"AUTH":
            if mode == "echo-auth":
                sent = line.split(b" ")[2].strip()
                secret = base64.b64decode(sent).split(b"\0")[2].decode("utf-8")
                send(conn, "535 5.7.8 refusé pour %s (%s)\r\n" % (secret, sent.decode("ascii")))
                continue
            send(conn, "2x5 code étrange\r\n" if mode == "odd-codes" else "235 2.7.0 ok\r\n")
        elif verb == b"MAIL":
            address = line[len(b"MAIL FROM:<"):line.rfind(b">")]
            if len(address) > 40:
                send(conn, "553 5.1.7 adresse trop longue\r\n")
            else:
                send(conn, "250 2.1.0 ok\r\n")
        elif verb == b"RCPT":
            send(conn, "250 2.1.5 ok\r\n")
        elif verb == b"DATA":
            send(conn, "354 allez-y\r\n")
            message = b""
            while True:
                data_line = read_line(conn, buffer)
                if data_line is None:
                    return
                if data_line == b".\r\n":
                    break
                message += data_line[1:] if data_line.startswith(b"..") else data_line
            keep_message(message)
            send(conn, "250 2.0.0 reçu\r\n")
        else:
            send(conn, "500 5.5.2 commande inconnue\r\n")


def run_scripted(mode):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("READY", listener.getsockname()[1], flush=True)
    ctx = context()
    held = []

    def serve(raw):
        if mode == "no-tls":
            held.append(raw)          # accepted, but never a handshake
            return
        try:
            conn = ctx.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            append("handshake.log", b"refused\n")
            raw.close()
            return
        try:
            scripted_session(conn, mode)
        except (ssl.SSLError, OSError):
            pass
        finally:
            conn.close()

    while True:
        raw, _ = listener.accept()
        threading.Thread(target=serve, args=(raw,), daemon=True).start()


if __name__ == "__main__":
    if args.mode == "aiosmtpd":
        run_aiosmtpd()
    else:
        run_scripted(args.mode)
