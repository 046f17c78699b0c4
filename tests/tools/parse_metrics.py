"""Reads a Prometheus text exposition on standard input with the reference parser and prints its
samples as JSON lines: family name, family type, sample name, labels, value. A text the parser refuses
ends with status 1."""
import json
import sys

from prometheus_client.parser import text_string_to_metric_families


def main():
    text = sys.stdin.read()
    try:
        for family in text_string_to_metric_families(text):
            for s in family.samples:
                print(json.dumps([family.name, family.type, s.name, s.labels, s.value]))
    except Exception as e:  # the parser raises ValueError and others on a malformed text
        print(f"unparsable exposition: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
