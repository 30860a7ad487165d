#!/usr/bin/python3
"""Runs one Orvento exchange as the host does and prints the report.

    orvento-host.py [options] OPERATION REQUEST.xml

The seven report values go to standard output as name=value lines; the
program's own output (its log, when it runs without a display) goes to
standard error. Exit status 0 when a report came, 1 when none did.
"""

import argparse
import sys

from orvento_host import OrventoError, run_exchange


def main():
    parser = argparse.ArgumentParser(
        description="Runs one Orvento exchange as the host does and prints "
        "the report's seven values.")
    parser.add_argument("operation", metavar="OPERATION",
                        help="manageInvoice, tokenExchange, queryTaxpayer, ...")
    parser.add_argument("request", metavar="REQUEST.xml",
                        help="the request file (relative: in the program "
                        "folder)")
    parser.add_argument("--folder", default=".",
                        help="the program folder, which holds orvento "
                        "(default: the current folder)")
    parser.add_argument("--job", default="1", help="the job id (default 1)")
    parser.add_argument("--invoice", default="",
                        help="the invoice id the answer hands back")
    parser.add_argument("--refuse", action="store_true",
                        help="reply that the program may not close")
    parser.add_argument("--message",
                        default="A feladat feldolgozása rendben megtörtént.",
                        help="the reply's message, which the program logs")
    parser.add_argument("--timeout", type=float, default=180.0,
                        help="seconds to wait for the report (default 180)")
    args = parser.parse_args()

    try:
        report = run_exchange(args.folder, args.operation, args.request,
                              job_id=args.job, invoice_id=args.invoice,
                              allow_close=not args.refuse,
                              message=args.message, timeout=args.timeout,
                              output=sys.stderr)
    except OrventoError as failure:
        print(f"orvento-host: {failure}", file=sys.stderr)
        return 1
    for name, value in report.items():
        print(f"{name}={value}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
