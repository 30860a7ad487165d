"""A reference host for Orvento: one exchange, the way the host program runs it.

Copy this module into your host. `run_exchange` serves the host's side of
the DDE conversation on the D-Bus session bus, starts `orvento` with the four
parameters, waits for its report, answers it and returns the report's seven
values:

    from orvento_host import run_exchange
    report = run_exchange("/opt/tobrin", "manageInvoice",
                          "requests/manageInvoice_3.0.xml", job_id="MUNKA-17",
                          invoice_id="SZ-2026-0042")
    if report["KommVegrehajtva"] == "OK":
        transaction_id = report["VisszakapottErtek1"]

Needs Debian's python3-dbus and python3-gi. docs/host-integration.md is the
reference for the parameters, the report values and the D-Bus contract.
"""

import locale
import os
import subprocess
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

TOPIC = "DdeServerConvNAVSzamla"
INTERFACE = "dde.Conversation"
REPORT_NAMES = ("PrgParam1", "KommVegrehajtva", "VisszakapottAzonosito1",
                "VisszakapottErtek1", "VisszakapottAzonosito2",
                "VisszakapottErtek2", "VisszakapottHibauzenet")


class OrventoError(Exception):
    """The run gave no report: no session bus, the program failed to start,
    or the time ran out."""


def code_page():
    """The character set of the locale, which Orvento's texts are in too
    (Python takes LC_CTYPE from the environment when it starts; the plain C
    locale counts as UTF-8)."""
    name = locale.nl_langinfo(locale.CODESET)
    return "utf-8" if name in ("ANSI_X3.4-1968", "ASCII") else name


def report_values(block, encoding):
    """The name=value lines of a report block (CF_TEXT: the text up to its
    first zero byte, lines ended by CR LF), as a dictionary."""
    text = bytes(block).split(b"\0", 1)[0].decode(encoding, errors="replace")
    values = {}
    for line in text.splitlines():
        name, equals, value = line.partition("=")
        if equals and name not in values:
            values[name] = value
    return values


def reply_block(job_id, message, allow_close, encoding):
    """The reply: the job id as the report carried it, a message that
    Orvento logs, and whether it may close; then one zero byte."""
    text = (f"PrgParam1={job_id}\r\nPrgUzenet={message}\r\n"
            f"PrgBezarodhat={'1' if allow_close else '0'}\r\n")
    return text.encode(encoding, errors="replace") + b"\0"


class _Conversation(dbus.service.Object):
    """The object /dde of the host's DDE service: it takes the report."""

    def __init__(self, bus, on_report):
        super().__init__(bus, "/dde")
        self._on_report = on_report

    @staticmethod
    def _serves(topic):
        return topic.isascii() and topic.lower() == TOPIC.lower()

    @dbus.service.method(INTERFACE, in_signature="s", out_signature="b")
    def Connect(self, topic):
        return self._serves(topic)

    @dbus.service.method(INTERFACE, in_signature="say", out_signature="b",
                         byte_arrays=True)
    def Execute(self, topic, data):
        if not self._serves(topic):
            return False
        self._on_report(bytes(data))
        return True

    @dbus.service.method(INTERFACE, in_signature="ss", out_signature="ay",
                         byte_arrays=True)
    def Request(self, topic, item):
        return dbus.ByteArray(b"\0")  # the host fills no item


def run_exchange(program_folder, operation, request, job_id="1",
                 invoice_id="", allow_close=True,
                 message="A feladat feldolgozása rendben megtörtént.",
                 timeout=180.0, output=None):
    """Runs `orvento` from `program_folder` once and returns its report as a
    dictionary of the seven values.

    `request` is the request file (a relative path is taken in the program
    folder). The reply lets the program close when `allow_close` is true,
    and then the call returns once it has ended; otherwise it stays open
    with its log. `output` is where the program's standard output (its log
    when headless) goes, as for subprocess. Raises OrventoError when no
    report comes: the program ended without one (a start-up failure), or
    `timeout` seconds passed (longer than the program's own 120 s bound on
    the exchange), and then the program is ended; and when there is no
    session bus.
    """
    DBusGMainLoop(set_as_default=True)
    try:
        bus = dbus.SessionBus()
    except dbus.DBusException as failure:
        raise OrventoError("no session bus (start one with dbus-run-session): "
                           f"{failure.get_dbus_message()}") from failure
    encoding = code_page()
    loop = GLib.MainLoop()
    blocks = []

    def take_report(block):
        blocks.append(block)
        loop.quit()

    # The object first, then the name: Orvento finds the host by its name
    # and may call it at once.
    conversation = _Conversation(bus, take_report)
    name = f"dde.tobrin.p{os.getpid()}"
    watch_id = None
    try:
        if (bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
                != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER):
            raise OrventoError(f"the bus name {name} is taken")
        program = subprocess.Popen(
            [os.path.join(program_folder, "orvento"), job_id, operation,
             request, invoice_id],
            stdin=subprocess.DEVNULL, stdout=output)
        deadline = time.monotonic() + timeout

        def watch():
            if program.poll() is not None or time.monotonic() > deadline:
                loop.quit()
            return True

        watch_id = GLib.timeout_add(100, watch)
        loop.run()
        if not blocks:
            if program.poll() is not None:
                raise OrventoError(f"orvento ended with status "
                                   f"{program.returncode} without a report")
            program.terminate()
            program.wait()
            raise OrventoError(f"no report from orvento in {timeout:g} s")

        report = report_values(blocks[0], encoding)
        # The reply goes to the instance this host started and names the job
        # as the report did (Orvento turns blanks in it into '_').
        reply = reply_block(report.get("PrgParam1", ""), message, allow_close,
                            encoding)
        try:
            orvento = bus.get_object(f"dde.orvento.p{program.pid}", "/dde",
                                     introspect=False)
            orvento.Execute(TOPIC, dbus.ByteArray(reply),
                            dbus_interface=INTERFACE)
        except dbus.DBusException:
            pass  # the program has ended already: the report still stands
        if allow_close:
            try:
                program.wait(max(deadline - time.monotonic(), 5))
            except subprocess.TimeoutExpired:
                pass  # its window is still open
        return {key: report.get(key, "") for key in REPORT_NAMES}
    finally:
        if watch_id is not None:
            GLib.source_remove(watch_id)
        bus.release_name(name)
        conversation.remove_from_connection()
