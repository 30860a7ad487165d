#!/usr/bin/env python3
"""Large-answer benchmark: a queryTransactionStatus whose answer is 130 MB
(100 processing results, each with a 1.3 MB original request), from
orvento's process start to the report at the host stand-in, minus the 400 ms
start timer, beside its floor: curl posting the same request to the same NAV
stand-in and saving the answer to a file. Also the program's peak memory,
beside that of an ordinary run whose answer is a few kilobytes.

Then the answers shaped to cost a reader time or memory (navmock's
many-attributes, empty-elements and long-message scenarios): the time to the
report and the peak memory of each.

Run inside a session bus, after a build:
    dbus-run-session -- python3 bench/large-answer/run.py [--pairs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "whole-run"))
from run import NAVMOCK, ORVENTO, TOBRINERP, HOST, run_measured, run_to_report, wait_for  # noqa


def start_navmock(folder, name, scenario):
    port_file = os.path.join(folder, name + ".port")
    ca_file = os.path.join(folder, name + ".pem")
    process = subprocess.Popen([NAVMOCK, "--port", "0", "--port-file", port_file, "--ca-file",
                                ca_file, "--scenario", scenario],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(port_file) and open(port_file).read().strip())
    return process, open(port_file).read().strip(), ca_file


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=5)
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="orvento-bench-")
    subprocess.run([TOBRINERP, "prepare", folder], check=True, stdout=subprocess.DEVNULL)
    shutil.copy(ORVENTO, os.path.join(folder, "orvento"))
    large, large_port, large_ca = start_navmock(folder, "large", "large-status")
    small, small_port, small_ca = start_navmock(folder, "small", "ok")
    host_log = open(os.path.join(folder, "TobrinErp.err"), "w+")
    tobrin = subprocess.Popen([TOBRINERP], stdout=subprocess.DEVNULL, stderr=host_log)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        pristine = open(os.path.join(folder, "requests", "queryTransactionStatus_3.0.xml"),
                        "rb").read()
        request = os.path.join(folder, "requests", "status.xml")
        answer = os.path.join(folder, "requests", "status_NAV_valasz.xml")
        floor_answer = os.path.join(folder, "floor.xml")
        curl = ["curl", "-s", "-o", floor_answer, "--http1.1", "--tlsv1.2", "--tls-max", "1.2",
                "--cacert", large_ca, "--connect-to", f"{HOST}:443:127.0.0.1:{large_port}",
                "-u", "orventoteszt01:Titkos-Jelszo-2026",
                "-H", "Content-Type: application/xml", "-H", "Accept: application/xml",
                "-H", "Accept-Encoding: identity", "-H", "Expect:",
                "--data-binary", "@" + request,
                f"https://{HOST}/invoiceService/v3/queryTransactionStatus"]

        def env_for(port, ca):
            env = dict(os.environ, SSL_CERT_FILE=ca, ORVENTO_CONNECT_TO=f"127.0.0.1:{port}")
            for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
                env.pop(name, None)
            return env

        def one_run(port, ca):
            with open(request, "wb") as out:
                out.write(pristine)
            return run_to_report(folder, ["BENCH", "queryTransactionStatus", request, "SZLA-1"],
                                 env_for(port, ca), host_log)

        programs, floors, peaks, small_peaks = [], [], [], []
        for _ in range(args.pairs):
            elapsed, peak = one_run(large_port, large_ca)
            programs.append(elapsed)
            peaks.append(peak)
            size = os.path.getsize(answer)
            posted, _ = run_measured(curl, **quiet)
            floors.append(posted)
            if os.path.getsize(floor_answer) != size:
                raise SystemExit("the stored answer and curl's differ in size")
            _, small_peak = one_run(small_port, small_ca)
            small_peaks.append(small_peak)

        median = statistics.median
        program, floor = median(programs), median(floors)
        print(f"answer {size} bytes, {args.pairs} pairs")
        print(f"  orvento start to report, less the start timer: median {program:7.1f} ms "
              f"(min {min(programs):.1f}, max {max(programs):.1f})")
        print(f"  floor (curl post, answer saved to a file):     median {floor:7.1f} ms "
              f"(min {min(floors):.1f}, max {max(floors):.1f})")
        print(f"  ratio {program / floor:.2f}")
        print(f"  orvento peak memory: median {median(peaks):.1f} MB (max {max(peaks):.1f}); "
              f"a run with a small answer: {median(small_peaks):.1f} MB; "
              f"over it {median(peaks) - median(small_peaks):.1f} MB")

        for scenario in ("many-attributes", "empty-elements", "long-message"):
            hostile, port, ca = start_navmock(folder, scenario, scenario)
            try:
                results = [one_run(port, ca) for _ in range(args.pairs)]
            finally:
                hostile.terminate()
                hostile.wait()
            times = [t for t, _ in results]
            memory = [m for _, m in results]
            print(f"{scenario}: start to report, less the start timer: median "
                  f"{median(times):.1f} ms (max {max(times):.1f}); peak memory median "
                  f"{median(memory):.1f} MB, over the small answer's "
                  f"{median(memory) - median(small_peaks):.1f} MB")
    finally:
        tobrin.terminate()
        large.terminate()
        small.terminate()
        for process in (tobrin, large, small):
            process.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
