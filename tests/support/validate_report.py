#!/usr/bin/env python3
"""Checks --json reports against the report's JSON Schema.

    validate_report.py [--def NAME] SCHEMA [REPORT]

Reads REPORT (or standard input): one JSON document per non-empty line, each a
report, or with --def NAME the schema's definition NAME (logLine: a line of
--log FILE). Prints
each violation on standard error and exits 1 when any report breaks the schema,
2 when a line is not JSON at all, 0 when every report is valid.
"""
import json
import sys

import jsonschema


def main(argv):
    definition = None
    if len(argv) > 2 and argv[1] == "--def":
        definition = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    if definition is not None:
        if definition not in schema.get("$defs", {}):
            print(f"no definition {definition}", file=sys.stderr)
            return 2
        schema = {"$schema": schema["$schema"], "$defs": schema["$defs"],
                  "$ref": f"#/$defs/{definition}"}
    validator = jsonschema.Draft202012Validator(schema)
    source = open(argv[2], encoding="utf-8") if len(argv) == 3 else sys.stdin
    with source:
        lines = [l for l in source.read().splitlines() if l.strip()]
    if not lines:
        print("no report", file=sys.stderr)
        return 2
    status = 0
    for n, line in enumerate(lines, 1):
        try:
            report = json.loads(line)
        except json.JSONDecodeError as e:
            print(f"report {n}: not JSON: {e}", file=sys.stderr)
            return 2
        for error in sorted(validator.iter_errors(report), key=lambda e: list(e.path)):
            where = "/".join(str(p) for p in error.path) or "(top)"
            print(f"report {n}: {where}: {error.message}", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
