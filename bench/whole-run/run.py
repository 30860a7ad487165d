#!/usr/bin/env python3
"""Whole-run benchmark: time from orvento's process start to the report
arriving at the host stand-in, minus the 400 ms start timer, beside its floor
measured in the same run; and the program's peak memory.

Two requests: the host stand-in's manageInvoice request (about 2 KB) and the
same request with its invoice data grown to 10 MB (the service's limit). The
floor of each is curl posting the same signed file with the same headers to
the same NAV stand-in, plus `openssl dgst -sha3-512` over the hashed invoice
text (operation code and data). Program and floor run in pairs, one after the
other, so that a busy moment of a shared machine falls on both.

With --check, also the checkRequest operation (the checks before sending,
nothing sent) over the service's three-invoice manageInvoice sample, in the
form a host writes it: start to report, less the start timer.

Run inside a session bus, after a build:
    dbus-run-session -- python3 bench/whole-run/run.py [--pairs N] [--size 2k|10m|both|none]
                                                       [--check]
"""
import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("ORVENTO_BUILD_DIR", os.path.join(ROOT, "build"))
ORVENTO = os.path.join(BUILD, "app", "orvento")
TOBRINERP = os.path.join(BUILD, "tools", "TobrinErp", "TobrinErp")
NAVMOCK = os.path.join(BUILD, "tools", "navmock", "navmock")
HOST = "api.onlineszamla.nav.gov.hu"
START_TIMER_MS = 400
LARGE_INVOICE_BYTES = 10 * 1000 * 1000
BASE64 = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def wait_for(predicate, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.01)
    return False


def run_measured(argv, **kwargs):
    """Runs a process to its end; returns (wall ms, peak resident MB)."""
    started = time.monotonic_ns()
    process = subprocess.Popen(argv, **kwargs)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed_ms = (time.monotonic_ns() - started) / 1e6
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{argv[0]} ended with status {process.returncode}")
    return elapsed_ms, usage.ru_maxrss / 1024


def run_to_report(folder, parameters, env, host_log):
    """Runs orvento in `folder` with the host's four parameters; returns (ms
    from its start to the report's arrival at the host stand-in, less the
    start timer; its peak resident MB)."""
    host_log.seek(0)
    seen = len(re.findall(r"report received at monotonic (\d+) us", host_log.read()))
    start_us = time.monotonic_ns() // 1000
    _, peak = run_measured([os.path.join(folder, "orvento"), *parameters], env=env, cwd=folder,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    host_log.seek(0)
    arrivals = re.findall(r"report received at monotonic (\d+) us", host_log.read())
    if len(arrivals) <= seen:
        raise SystemExit("the host stand-in received no report")
    return (int(arrivals[-1]) - start_us) / 1000 - START_TIMER_MS, peak


def large_request(pristine):
    """The request with its invoice data replaced by 10 MB of Base64 text."""
    data = bytes(BASE64[(i * 7 + i // 64) % 64] for i in range(4096))
    data = (data * (LARGE_INVOICE_BYTES // len(data) + 1))[:LARGE_INVOICE_BYTES]
    request, count = re.subn(rb"<invoiceData>[^<]*</invoiceData>",
                             b"<invoiceData>" + data + b"</invoiceData>", pristine, count=1)
    if count != 1:
        raise SystemExit("the prepared request has no invoiceData element")
    return request


def hashed_text(request):
    """Operation code and data of the first invoice: the text the index hash covers."""
    code = re.search(rb"<invoiceOperation>([A-Z]+)</invoiceOperation>", request).group(1)
    data = re.search(rb"<invoiceData>([^<]*)</invoiceData>", request).group(1)
    return code + data


def measure(label, request_bytes, folder, env, ca_file, port, host_log, pairs):
    request = os.path.join(folder, "requests", "bench.xml")
    invoice = os.path.join(folder, "invoice.txt")
    with open(invoice, "wb") as out:
        out.write(hashed_text(request_bytes))
    curl = ["curl", "-s", "-o", "/dev/null", "--http1.1", "--tlsv1.2", "--tls-max", "1.2",
            "--cacert", ca_file, "--connect-to", f"{HOST}:443:127.0.0.1:{port}",
            "-u", "orventoteszt01:Titkos-Jelszo-2026",
            "-H", "Content-Type: application/xml", "-H", "Accept: application/xml",
            "-H", "User-Agent: Mozilla/3.0 (compatible; Indy Library)",
            "-H", "Accept-Encoding: identity", "-H", "Expect:",
            "--data-binary", "@" + request, f"https://{HOST}/invoiceService/v3/manageInvoice"]
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    programs, floors, peaks = [], [], []
    for _ in range(pairs):
        with open(request, "wb") as out:
            out.write(request_bytes)
        elapsed, peak = run_to_report(folder, ["BENCH", "manageInvoice", request, "SZLA-1"], env,
                                      host_log)
        programs.append(elapsed)
        peaks.append(peak)

        # The floor, over the request as the program signed it.
        posted, _ = run_measured(curl, **quiet)
        hashed, _ = run_measured(["openssl", "dgst", "-sha3-512", invoice], **quiet)
        floors.append(posted + hashed)

    median = statistics.median
    program, floor = median(programs), median(floors)
    print(f"{label}: request {len(request_bytes)} bytes, {pairs} pairs")
    print(f"  orvento start to report, less the start timer: median {program:7.1f} ms "
          f"(min {min(programs):.1f}, max {max(programs):.1f})")
    print(f"  floor (curl post + openssl dgst -sha3-512):    median {floor:7.1f} ms "
          f"(min {min(floors):.1f}, max {max(floors):.1f})")
    print(f"  ratio {program / floor:.2f}, over the floor {program - floor:.1f} ms")
    print(f"  orvento peak memory: median {median(peaks):.1f} MB (max {max(peaks):.1f})")


def host_form(request, signing_key, now):
    """The request stamped `now`, its signature element holding the unhashed
    text (request id, time stamp as yyyyMMddHHmmss, signing key)."""
    stamp = now.strftime("%Y-%m-%dT%H:%M:%S.000Z").encode()
    request = re.sub(rb"(<(?:\w+:)?timestamp>)[^<]*", lambda m: m.group(1) + stamp, request,
                     count=1)
    request_id = re.search(rb"<(?:\w+:)?requestId>([^<]*)", request).group(1)
    text = request_id + now.strftime("%Y%m%d%H%M%S").encode() + signing_key
    return re.sub(rb"(<(?:\w+:)?requestSignature[^>]*>)[^<]*", lambda m: m.group(1) + text,
                  request, count=1)


def measure_check(folder, env, host_log, pairs):
    sample = os.path.join(ROOT, "tests", "fixtures", "schemas", "api", "manageInvoice.xml")
    settings = open(os.path.join(folder, "Tobrin.zip"), "rb").read()
    signing_key = re.search(rb"NAVOnlineXMLalairokulcs=([^\r\n]*)", settings).group(1)
    request = os.path.join(folder, "requests", "check.xml")
    runs, peaks = [], []
    for _ in range(pairs):
        with open(request, "wb") as out:
            out.write(host_form(open(sample, "rb").read(), signing_key,
                                datetime.datetime.now(datetime.timezone.utc)))
        elapsed, peak = run_to_report(folder, ["BENCH", "checkRequest", request, "SZLA-1"], env,
                                      host_log)
        runs.append(elapsed)
        peaks.append(peak)
    median = statistics.median
    print(f"checkRequest of the three-invoice sample ({os.path.getsize(sample)} bytes), "
          f"{pairs} runs")
    print(f"  orvento start to report, less the start timer: median {median(runs):7.1f} ms "
          f"(min {min(runs):.1f}, max {max(runs):.1f})")
    print(f"  orvento peak memory: median {median(peaks):.1f} MB (max {max(peaks):.1f})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--size", choices=("2k", "10m", "both", "none"), default="both")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="orvento-bench-")
    subprocess.run([TOBRINERP, "prepare", folder], check=True, stdout=subprocess.DEVNULL)
    shutil.copy(ORVENTO, os.path.join(folder, "orvento"))
    port_file = os.path.join(folder, "port")
    ca_file = os.path.join(folder, "ca.pem")
    navmock = subprocess.Popen([NAVMOCK, "--port", "0", "--port-file", port_file,
                                "--ca-file", ca_file], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    host_log = open(os.path.join(folder, "TobrinErp.err"), "w+")
    tobrin = subprocess.Popen([TOBRINERP], stdout=subprocess.DEVNULL, stderr=host_log)
    try:
        wait_for(lambda: os.path.exists(port_file) and open(port_file).read().strip())
        port = open(port_file).read().strip()
        env = dict(os.environ, SSL_CERT_FILE=ca_file, ORVENTO_CONNECT_TO=f"127.0.0.1:{port}")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        time.sleep(0.5)

        pristine = open(os.path.join(folder, "requests", "manageInvoice_3.0.xml"), "rb").read()
        if args.size in ("2k", "both"):
            measure("2 KB", pristine, folder, env, ca_file, port, host_log, args.pairs)
        if args.size in ("10m", "both"):
            measure("10 MB", large_request(pristine), folder, env, ca_file, port, host_log,
                    args.pairs)
        if args.check:
            measure_check(folder, env, host_log, args.pairs)
    finally:
        tobrin.terminate()
        navmock.terminate()
        tobrin.wait()
        navmock.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
