"""The reference host (examples/host) against the real program and navmock.

Each case prepares a program folder the way the host guide does (TobrinErp
prepare, the program copied in), starts navmock when it needs the service,
and runs one exchange through the reference host, headless, on the test's
own session bus (tests/support/private-session).
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
EXAMPLES = os.path.join(SOURCE, "examples", "host")
BUILD = os.environ["ORVENTO_BINARY_DIR"]
sys.path.insert(0, EXAMPLES)

from orvento_host import OrventoError, run_exchange  # noqa: E402

JOB = "MUNKA-17"
INVOICE = "SZ-2026-0042"
TRANSACTION = "E2ETRANZAKCIO042"
MESSAGE = "Rendben, köszönjük."


def unused_port():
    """A loopback port where nothing listens."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class ReferenceHostTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="orvento-test-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.folder = os.path.join(self.scratch, "program")
        subprocess.run([os.path.join(BUILD, "tools/TobrinErp/TobrinErp"),
                        "prepare", self.folder],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(BUILD, "app/orvento"), self.folder)
        # Headless: the log goes to standard output and the run ends by
        # itself. The variables are the test process's own, which the
        # program inherits; nothing listens where it connects until navmock
        # is started.
        saved = dict(os.environ)

        def restore():
            os.environ.clear()
            os.environ.update(saved)
        self.addCleanup(restore)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            os.environ.pop(name, None)
        runtime = os.path.join(self.scratch, "runtime")
        os.mkdir(runtime, 0o700)
        os.environ.update({"XDG_RUNTIME_DIR": runtime,
                           "ORVENTO_HTTP_TIMEOUT": "5",
                           "ORVENTO_CONNECT_TO": f"127.0.0.1:{unused_port()}"})
        self.log = os.path.join(self.scratch, "output")

    def start_navmock(self, *options):
        port_file = os.path.join(self.scratch, "navmock.port")
        ca_file = os.path.join(self.scratch, "navmock-ca.pem")
        navmock = subprocess.Popen(
            [os.path.join(BUILD, "tools/navmock/navmock"), "--port-file",
             port_file, "--ca-file", ca_file, *options],
            stdout=subprocess.DEVNULL)
        self.addCleanup(navmock.wait)
        self.addCleanup(navmock.terminate)
        self.assertTrue(wait_until(lambda: os.path.exists(port_file), 10))
        with open(port_file) as port:
            os.environ["ORVENTO_CONNECT_TO"] = f"127.0.0.1:{port.read().strip()}"
        os.environ["SSL_CERT_FILE"] = ca_file

    def run_exchange(self, operation, **options):
        with open(self.log, "ab") as output:
            return run_exchange(self.folder, operation,
                                f"requests/{operation}_3.0.xml",
                                job_id=JOB, invoice_id=INVOICE,
                                message=MESSAGE, timeout=60, output=output,
                                **options)

    def printed(self):
        with open(self.log, encoding="utf-8", errors="replace") as output:
            return output.read()

    def test_success_closes_the_program(self):
        self.start_navmock("--transaction-id", TRANSACTION)
        report = self.run_exchange("manageInvoice")
        self.assertEqual(report, {
            "PrgParam1": JOB, "KommVegrehajtva": "OK",
            "VisszakapottAzonosito1": "manageInvoice",
            "VisszakapottErtek1": TRANSACTION,
            "VisszakapottAzonosito2": INVOICE, "VisszakapottErtek2": INVOICE,
            "VisszakapottHibauzenet": ""})
        # The reply was read, letters and all, and let the program close
        # before run_exchange returned.
        printed = self.printed()
        self.assertIn(f'\tA Tobrin progam válasza: "{MESSAGE}" \n', printed)
        self.assertTrue(printed.endswith(
            "\tFolyamat rendben. A program automatikus bezárása... \n"),
            printed)

    def test_error_answer_of_the_service(self):
        self.start_navmock("--scenario", "error-xml")
        report = self.run_exchange("manageInvoice")
        self.assertEqual(report, {
            "PrgParam1": JOB, "KommVegrehajtva": "ERROR",
            "VisszakapottAzonosito1": "manageInvoice",
            "VisszakapottErtek1":
                "Technikai_hiba_történt,_kérjük_próbálja_újra_később.",
            "VisszakapottAzonosito2": "5_parameter_hiba",
            "VisszakapottErtek2": "",
            "VisszakapottHibauzenet": "OPERATION_FAILED"})

    def test_service_not_reachable(self):
        # Nothing listens where the program connects. The last value says
        # why when there is no answer, and is left out here.
        report = self.run_exchange("queryTaxpayer")
        del report["VisszakapottHibauzenet"]
        self.assertEqual(report, {
            "PrgParam1": JOB, "KommVegrehajtva": "2_PARAMETER_HIBA",
            "VisszakapottAzonosito1": "queryTaxpayer",
            "VisszakapottErtek1": "4_parameter_hiba",
            "VisszakapottAzonosito2": "5_parameter_hiba",
            "VisszakapottErtek2": ""})

    def test_a_failed_start_raises_without_waiting_for_the_time_out(self):
        shutil.copy(os.path.join(SOURCE,
                                 "tests/fixtures/jet4/V2000_with-password.mdb"),
                    os.path.join(self.folder, "Tobdef32.dll"))
        started = time.monotonic()
        with self.assertRaisesRegex(OrventoError, "status 1 without a report"):
            self.run_exchange("queryTaxpayer")
        self.assertLess(time.monotonic() - started, 30)

    def test_command_line_refusing_to_let_the_program_close(self):
        self.start_navmock("--transaction-id", TRANSACTION)
        errors = os.path.join(self.scratch, "errors")
        with open(errors, "wb") as stderr:
            # A session of its own, so that the program it leaves open ends
            # with it.
            host = subprocess.Popen(
                [os.path.join(EXAMPLES, "orvento-host.py"), "--folder",
                 self.folder, "--job", "MUNKA 17", "--invoice", INVOICE,
                 "--refuse", "--message", "Nem zárható be.", "--timeout",
                 "60", "manageInvoice", "requests/manageInvoice_3.0.xml"],
                stdout=subprocess.PIPE, stderr=stderr, start_new_session=True)
        self.addCleanup(end_group, host.pid)
        printed, _ = host.communicate(timeout=90)
        self.assertEqual(host.returncode, 0)
        # The job id as the report carried it, its blank turned into '_',
        # which the reply echoes.
        self.assertEqual(printed.decode().splitlines(), [
            "PrgParam1=MUNKA_17", "KommVegrehajtva=OK",
            "VisszakapottAzonosito1=manageInvoice",
            f"VisszakapottErtek1={TRANSACTION}",
            f"VisszakapottAzonosito2={INVOICE}",
            f"VisszakapottErtek2={INVOICE}", "VisszakapottHibauzenet="])

        # The program's log, on the host's standard error: it read the
        # reply and stays open once its close timer has run.
        def log():
            with open(errors, encoding="utf-8", errors="replace") as text:
                return text.read()
        not_closed = ("\tA kommunikációs folyamat nem volt teljes egy hiba "
                      "miatt. (A program nem záródott be automatikusan.) \n")
        self.assertTrue(wait_until(lambda: not_closed in log(), 10), log())
        self.assertIn('\tA Tobrin progam válasza: "Nem zárható be." \n', log())
        self.assertNotIn("A program automatikus bezárása", log())


class GuideTest(unittest.TestCase):
    """The host guide's first section, run as it is written there."""

    def test_a_program_folder_from_nothing(self):
        with open(os.path.join(SOURCE, "docs/host-integration.md"),
                  encoding="utf-8") as guide:
            text = guide.read()
        marker = "<!-- example: a program folder from nothing -->\n```sh\n"
        self.assertIn(marker, text)
        start = text.index(marker) + len(marker)
        script = text[start:text.index("```", start)]

        scratch = tempfile.TemporaryDirectory(prefix="orvento-test-")
        self.addCleanup(scratch.cleanup)
        # A clone as the guide has it: built into build/.
        clone = os.path.join(scratch.name, "clone")
        os.mkdir(clone)
        os.symlink(BUILD, os.path.join(clone, "build"))
        os.symlink(os.path.join(SOURCE, "examples"),
                   os.path.join(clone, "examples"))
        environment = dict(os.environ, HOME=os.path.join(scratch.name, "home"),
                           XDG_RUNTIME_DIR=os.path.join(scratch.name, "run"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                     "SSL_CERT_FILE", "ORVENTO_CONNECT_TO"):
            environment.pop(name, None)
        os.mkdir(environment["HOME"])
        os.mkdir(environment["XDG_RUNTIME_DIR"], 0o700)

        shell = subprocess.Popen(
            ["bash", "-euo", "pipefail", "-c", script], cwd=clone,
            env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True)
        self.addCleanup(end_group, shell.pid)
        printed, errors = shell.communicate(timeout=120)
        self.assertEqual(shell.returncode, 0, errors.decode())
        lines = printed.decode().splitlines()
        for line in ("PrgParam1=MUNKA-17", "KommVegrehajtva=OK",
                     "VisszakapottAzonosito1=manageInvoice",
                     "VisszakapottAzonosito2=SZ-2026-0042",
                     "VisszakapottErtek2=SZ-2026-0042",
                     "VisszakapottHibauzenet="):
            self.assertIn(line, lines, printed.decode() + errors.decode())
        # The settings database that the guide's jetdb wrote led the program
        # to the local database (its log comes on standard error).
        folder = os.path.join(environment["HOME"], "tobrin")
        self.assertIn(f"\tA {folder}/mintaceg_2026.mdb adatbázis megnyitva. \n",
                      errors.decode())


def end_group(group):
    try:
        os.killpg(group, signal.SIGTERM)
    except ProcessLookupError:
        pass


if __name__ == "__main__":
    unittest.main()
