"""Masks what differs between any two runs of the same build, so that two builds' runs can be diffed.

Masked: the temporary folder, the build folder (the program path is echoed), the process id, the
port, dates and times (also in log file names), HTTP Date headers, trace identifiers, the elapsed
times of the request logs, and the file:line part of call-stack frames. Frame function names, their
order and which frames are listed are kept: a move of sources may change paths and line numbers,
never those.

One order is normalised: a listener writes its listening line on its own task, which the start
sequence does not wait for, so the line may come before or after the other start-up lines. It is put
first (it is always among the start-up lines, which begin the console and the server log).
"""
import os
import re

TIME_PATTERNS = [
    re.compile(r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d{3})?"),  # structured logger
    re.compile(r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}"),  # line logger
]
DATE_HEADER = re.compile(r"^Date: .*$", re.M | re.I)
TRACE_ID = re.compile(r"\b[0-9a-f]{32}\b")
# Request logs: the elapsed time follows the quoted request line (seconds or microseconds).
ELAPSED = re.compile(r'(HTTP/\d\.\d") \d+\.\d{3},')
# A frame's location line under its numbered function line: four spaces in a logging call's listing,
# eight in an error's own record.
FRAME_LOCATION = re.compile(r"^( {4}| {8})(?! )\S.*:\d+$")
FRAME_NAME = re.compile(r"^( {3})?\d+(\.|\)\.) +\S")
FILE_NAME_DATE = re.compile(r"\d{4}-?\d{2}-?\d{2}")


def mask_frames(text):
    lines = text.split("\n")
    for i in range(1, len(lines)):
        if FRAME_LOCATION.match(lines[i]) and FRAME_NAME.match(lines[i - 1]):
            indent = FRAME_LOCATION.match(lines[i]).group(1)
            lines[i] = indent + "<file:line>"
    return "\n".join(lines)


LISTENING_LINE = "server started listening on ["


def hoist_listening_lines(text):
    lines = text.split("\n")
    listening = [line for line in lines if LISTENING_LINE in line]
    return "\n".join(listening + [line for line in lines if LISTENING_LINE not in line])


def mask_text(text, context):
    if context.get("tmp"):
        text = text.replace(context["tmp"], "<TMP>")
    if context.get("build"):
        text = text.replace(context["build"], "<BUILD>")
    for pattern in TIME_PATTERNS:
        text = pattern.sub("<TIME>", text)
    text = DATE_HEADER.sub("Date: <DATE>", text)
    text = TRACE_ID.sub("<TRACE-ID>", text)
    text = ELAPSED.sub(r"\1 <ELAPSED>,", text)
    # Only where they are written, so that an equal number elsewhere (a status, a size) stays.
    if context.get("pid"):
        pid = context["pid"]
        text = re.sub(rf"pid\[{pid}\]", "pid[<PID>]", text)
        text = re.sub(rf"(^|(?<= )){pid}(?=: )", "<PID>", text, flags=re.M)
    if context.get("port"):
        text = re.sub(rf"(?<=:){context['port']}\b", "<PORT>", text)
    return hoist_listening_lines(mask_frames(text))


def mask_name(rel):
    return FILE_NAME_DATE.sub("<DATE>", rel)


def mask_tree(raw, masked, context):
    for folder, _, files in os.walk(raw):
        for name in files:
            src = os.path.join(folder, name)
            rel = os.path.relpath(src, raw)
            dest = os.path.join(masked, mask_name(rel))
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            with open(src, "rb") as f:
                text = f.read().decode("utf-8", "surrogateescape")
            text = mask_text(text, context)
            if rel == "files.txt":
                text = mask_name(text)
            with open(dest, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(text)
