#!/usr/bin/env python3
"""Makes the block transform's four 4 MiB corpora from this machine's files.

    transform_corpora.py DIR [--size BYTES] [--prefix P]

DIR/text     licence and documentation text: /usr/share/common-licenses, then
             /usr/share/doc (gzip'd files unpacked), only files that are UTF-8
             with hardly any control bytes (compressed data inside is left out)
DIR/include  a tar of /usr/include
DIR/bin      a tar of the ELF executables of /usr/bin larger than 8 KiB
DIR/syslog   generated syslog lines (sshd, cron, kernel, systemd, nginx), seeded
Each is cut to 4194304 bytes (--size; bench/vlz_bench.sh makes them at
16 MiB, named P + text and so on with --prefix); bench/transform_sizing reads
them.
"""
import argparse
import glob
import gzip
import io
import os
import random
import sys
import tarfile

SIZE = 4194304


def text():
    out = bytearray()

    def add(data):
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            return
        if sum(1 for b in data if b < 9 or 13 < b < 32) > len(data) // 1000:
            return
        out.extend(data)

    for f in sorted(glob.glob("/usr/share/common-licenses/*")):
        if os.path.isfile(f):
            with open(f, "rb") as handle:
                add(handle.read())
    for root, dirs, files in sorted(os.walk("/usr/share/doc")):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                opener = gzip.open if name.endswith(".gz") else open
                with opener(path, "rb") as handle:
                    add(handle.read())
            except OSError:
                continue
        if len(out) >= SIZE:
            break
    return bytes(out[:SIZE])


def tar_of(paths):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for path in paths:
            if buffer.tell() > SIZE:
                break
            tar.add(path, arcname=path.lstrip("/"), recursive=False)
    return buffer.getvalue()[:SIZE]


def include():
    paths = []
    for root, dirs, files in os.walk("/usr/include"):
        dirs.sort()
        paths.extend(os.path.join(root, f) for f in sorted(files)
                     if os.path.isfile(os.path.join(root, f)))
    return tar_of(paths)


def executables():
    paths = []
    for path in sorted(glob.glob("/usr/bin/*")):
        if os.path.islink(path) or not os.path.isfile(path) or os.path.getsize(path) <= 8192:
            continue
        with open(path, "rb") as handle:
            if handle.read(4) == b"\x7fELF":
                paths.append(path)
    return tar_of(paths)


def syslog():
    r = random.Random(2026)
    hosts = ["web01", "web02", "db01", "cache03", "gw"]
    users = ["alice", "bob", "deploy", "www-data", "postgres"]
    services = ["apt-daily", "logrotate", "man-db", "fstrim", "phpsessionclean"]
    programs = [
        ("sshd", ["Accepted publickey for {u} from {ip} port {p} ssh2: ED25519 SHA256:{h}",
                  "Connection closed by {ip} port {p} [preauth]",
                  "pam_unix(sshd:session): session opened for user {u}(uid={uid}) by (uid=0)",
                  "Disconnected from user {u} {ip} port {p}"]),
        ("CRON", ["pam_unix(cron:session): session opened for user root(uid=0) by (uid=0)",
                  "({u}) CMD (/usr/local/bin/backup.sh --incremental --target /srv/backup/{u})"]),
        ("kernel", ["[UFW BLOCK] IN=eth0 OUT= MAC={mac} SRC={ip} DST=10.0.0.{d} LEN={len} "
                    "TOS=0x00 PREC=0x00 TTL={ttl} ID={id} PROTO=TCP SPT={p} DPT={dp} "
                    "WINDOW=1024 RES=0x00 SYN URGP=0",
                    "EXT4-fs (sda1): mounted filesystem with ordered data mode. Quota mode: none."]),
        ("systemd", ["Started Session {id} of User {u}.",
                     "Starting Daily apt download activities...",
                     "Finished Daily apt download activities.",
                     "{svc}.service: Deactivated successfully."]),
        ("nginx", ['{ip} - - "GET /api/v1/items/{id} HTTP/1.1" 200 {len} "-" '
                   '"Mozilla/5.0 (X11; Linux x86_64)"',
                   '{ip} - - "POST /login HTTP/1.1" 302 0 "https://example.org/" '
                   '"curl/7.88.1"']),
    ]
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    lines, size, t = [], 0, 0
    while size < SIZE:
        t += r.randint(0, 3)
        program, messages = r.choice(programs)
        message = r.choice(messages).format(
            u=r.choice(users),
            ip="%d.%d.%d.%d" % (r.randint(1, 223), r.randint(0, 255), r.randint(0, 255),
                                r.randint(1, 254)),
            p=r.randint(1024, 65535), h="".join(r.choice(alphabet) for _ in range(43)),
            uid=r.randint(1000, 1005), mac=":".join("%02x" % r.randint(0, 255) for _ in range(14)),
            d=r.randint(1, 20), len=r.randint(40, 1500), ttl=r.choice([64, 128, 245]),
            id=r.randint(1, 65535), dp=r.choice([22, 23, 80, 443, 3389, 8080]),
            svc=r.choice(services))
        line = "Dec %2d %02d:%02d:%02d %s %s[%d]: %s\n" % (
            1 + (t // 86400) % 28, (t // 3600) % 24, (t // 60) % 60, t % 60, r.choice(hosts),
            program, r.randint(300, 30000), message)
        lines.append(line)
        size += len(line)
    return "".join(lines).encode()[:SIZE]


def main():
    global SIZE
    parser = argparse.ArgumentParser(usage="transform_corpora.py DIR [--size BYTES] [--prefix P]")
    parser.add_argument("dir")
    parser.add_argument("--size", type=int, default=SIZE)
    parser.add_argument("--prefix", default="")
    args = parser.parse_args()
    SIZE = args.size
    os.makedirs(args.dir, exist_ok=True)
    for name, make in (("text", text), ("include", include), ("bin", executables),
                       ("syslog", syslog)):
        data = make()
        if len(data) < SIZE:
            sys.exit(f"transform_corpora.py: this system has only {len(data)} bytes for {name}")
        with open(os.path.join(args.dir, args.prefix + name), "wb") as handle:
            handle.write(data)


if __name__ == "__main__":
    main()
