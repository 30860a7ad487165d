#!/usr/bin/env python3
"""Whole-run benchmark: time from orvento's process start to the report
arriving at the host stand-in, minus the 400 ms start timer, beside the floor
of curl posting the same signed request to the same NAV stand-in; and the
program's peak memory.

Run inside a session bus, after a build:
    dbus-run-session -- python3 bench/whole-run/run.py [--runs N]
"""
import argparse
import os
import re
import resource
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


def wait_for(predicate, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.01)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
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

        request = os.path.join(folder, "requests", "manageInvoice_3.0.xml")
        pristine = open(request, "rb").read()
        overheads, seen = [], 0
        for _ in range(args.runs):
            open(request, "wb").write(pristine)
            start_us = time.monotonic_ns() // 1000
            subprocess.run([os.path.join(folder, "orvento"), "BENCH", "manageInvoice",
                            request, "SZLA-1"], env=env, cwd=folder,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=90)
            host_log.seek(0)
            arrivals = re.findall(r"report received at monotonic (\d+) us", host_log.read())
            if len(arrivals) <= seen:
                raise SystemExit("the host stand-in received no report")
            seen = len(arrivals)
            overheads.append((int(arrivals[-1]) - start_us) / 1000 - START_TIMER_MS)
        peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss

        # The floor: curl posting the signed request with the same headers.
        floors = []
        for _ in range(args.runs):
            started = time.monotonic()
            subprocess.run(["curl", "-s", "-o", "/dev/null", "--http1.1", "--tlsv1.2",
                            "--tls-max", "1.2", "--cacert", ca_file,
                            "--connect-to", f"{HOST}:443:127.0.0.1:{port}",
                            "-u", "orventoteszt01:Titkos-Jelszo-2026",
                            "-H", "Content-Type: application/xml", "-H", "Accept: application/xml",
                            "-H", "User-Agent: Mozilla/3.0 (compatible; Indy Library)",
                            "-H", "Accept-Encoding: identity", "-H", "Expect:",
                            "--data-binary", "@" + request,
                            f"https://{HOST}/invoiceService/v3/manageInvoice"], check=True)
            floors.append((time.monotonic() - started) * 1000)

        median = statistics.median
        print(f"request size: {len(pristine)} bytes, runs: {args.runs}")
        print(f"orvento start to report, minus the start timer: median {median(overheads):.1f} ms "
              f"(min {min(overheads):.1f}, max {max(overheads):.1f})")
        print(f"curl floor (process start to answer):           median {median(floors):.1f} ms "
              f"(min {min(floors):.1f}, max {max(floors):.1f})")
        print(f"program's own overhead beyond the floor:        {median(overheads) - median(floors):.1f} ms")
        print(f"peak memory of the largest child (orvento or curl): {peak_kb / 1024:.1f} MB")
    finally:
        tobrin.terminate()
        navmock.terminate()
        tobrin.wait()
        navmock.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
